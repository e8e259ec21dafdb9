// The box pair test beside Box2D's, on the same generated pairs: the pair path as
// the contact search runs it (two volume polygons built from entity and box, then
// the test) against SetAsBox twice and b2CollidePolygons, and each test alone on
// shapes built beforehand. Target: game / Box2D <= 0.9 on each kind of pair.
//
// Two orders of the pairs: the same 512 pairs walked back to back (PairPath,
// Test), and 1024 pairs each tested once per round in an order shuffled afresh
// before every round, as a game meets them (Shuffled): a branch predictor cannot
// learn that order.
//
// Run with repetitions and random interleaving (scripts/bench.sh does): the
// ratios at the end are taken from the medians, CPU time beside wall time.
// Before timing, both sides' contacts are compared on every pair, and the game's
// manifolds against the frozen copy of its earlier path, bit for bit.
#include "korvel.h"
#include "box_pair_reference.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <math.h>
#include <map>
#include <random>
#include <stdio.h>
#include <string>
#include <vector>

enum PairKind
{
    PairKind_Aligned,   // overlapping, both unrotated
    PairKind_Rotated,   // overlapping, both at random angles
    PairKind_Separated, // at random angles, bounding disks overlapping, a gap between the boxes
    PairKindCount,
};
static const char *PairKindNames[PairKindCount] = {"aligned", "rotated", "separated"};

enum
{
    PairsPerKind = 512, // a power of two: the loops wrap with a mask
    ShuffledPairsPerKind = 1024,
};

struct BoxPair
{
    Entity EntityA, EntityB;
    CollisionVolume VolumeA, VolumeB;
};

// Each side's shapes built once, for timing the tests alone.
struct PrebuiltPair
{
    Polygon PolygonA, PolygonB;
    PolygonLanes LanesA, LanesB; // as the batch builds them for its test pass
    b2PolygonShape ShapeA, ShapeB;
    b2Transform TransformA, TransformB;
};

struct PairSet
{
    std::vector<BoxPair> Pairs;
    std::vector<VolumePair> VolumePairs; // the same, as the contact search hands them on
    std::vector<PrebuiltPair> Prebuilt;
};
static PairSet Sets[PairKindCount];
static PairSet ShuffledSets[PairKindCount];

// Overlap of two boxes along the four axes of their faces, in double precision
// and independent of either side: the smallest one, negative when separated.
static double SmallestOverlap(V2 PA, V2 DimA, double AngleA, V2 PB, V2 DimB, double AngleB)
{
    double Axes[4][2] = {{cos(AngleA), sin(AngleA)},
                         {-sin(AngleA), cos(AngleA)},
                         {cos(AngleB), sin(AngleB)},
                         {-sin(AngleB), cos(AngleB)}};
    double Smallest = 1e30;
    for (auto &Axis : Axes)
    {
        auto Reach = [&](V2 Dim, double Angle) {
            double C = cos(Angle), S = sin(Angle);
            double Ux = C * Axis[0] + S * Axis[1];  // the box's x axis along Axis
            double Uy = -S * Axis[0] + C * Axis[1]; // its y axis
            return 0.5 * Dim.x * fabs(Ux) + 0.5 * Dim.y * fabs(Uy);
        };
        double Distance = fabs(((double)PB.x - PA.x) * Axis[0] + ((double)PB.y - PA.y) * Axis[1]);
        double Overlap = Reach(DimA, AngleA) + Reach(DimB, AngleB) - Distance;
        Smallest = Overlap < Smallest ? Overlap : Smallest;
    }
    return Smallest;
}

static void SetBox(Entity *E, CollisionVolume *Volume, V2 P, V2 Dim, f32 Angle)
{
    *E = Entity{};
    *Volume = CollisionVolume{};
    // The angle and the position split between entity and box, as the game's
    // entities carry them.
    E->P = P - V2{0.1f, -0.05f};
    E->Orientation = Angle - 0.25f;
    E->Volumes = Volume;
    Volume->Offset = V2{0.1f, -0.05f};
    Volume->Rotation = 0.25f;
    Volume->Dim = Dim;
}

static b2Transform Box2DTransform(const Entity *E, const CollisionVolume *Volume)
{
    V2 P = E->P + Volume->Offset;
    return b2Transform(b2Vec2(P.x, P.y), b2Rot(E->Orientation + Volume->Rotation));
}

// No skin: both sides then report contacts for exactly the overlapping boxes.
static void Box2DBox(b2PolygonShape *Shape, const CollisionVolume *Volume)
{
    Shape->SetAsBox(Volume->Dim.x * 0.5f, Volume->Dim.y * 0.5f);
    Shape->m_radius = 0;
}

static void GeneratePairs(PairSet *KindSets, int Count, u32 Seed)
{
    std::mt19937 Rng(Seed);
    auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
    for (int Kind = 0; Kind < PairKindCount; ++Kind)
    {
        PairSet &Set = KindSets[Kind];
        Set.Pairs.resize(Count);
        Set.Prebuilt.resize(Count);
        for (int N = 0; N < Count;)
        {
            V2 DimA = {Uniform(0.2f, 2), Uniform(0.2f, 2)};
            V2 DimB = {Uniform(0.2f, 2), Uniform(0.2f, 2)};
            V2 PA = {Uniform(-20, 20), Uniform(0, 15)};
            f32 AngleA = Kind == PairKind_Aligned ? 0 : Uniform(-3.1f, 3.1f);
            f32 AngleB = Kind == PairKind_Aligned ? 0 : Uniform(-3.1f, 3.1f);
            f32 Reach = 0.5f * (Length(DimA) + Length(DimB));
            f32 Direction = Uniform(-3.1416f, 3.1416f);
            V2 PB = PA + V2{cosf(Direction), sinf(Direction)} * Uniform(0, Reach);
            double Overlap = SmallestOverlap(PA, DimA, AngleA, PB, DimB, AngleB);
            bool Wanted = Kind == PairKind_Separated ? Overlap < -1e-3 : Overlap > 1e-3;
            if (!Wanted)
            {
                continue;
            }
            BoxPair &Pair = Set.Pairs[N];
            SetBox(&Pair.EntityA, &Pair.VolumeA, PA, DimA, AngleA);
            SetBox(&Pair.EntityB, &Pair.VolumeB, PB, DimB, AngleB);
            // The aligned pairs stay exactly unrotated.
            if (Kind == PairKind_Aligned)
            {
                Pair.EntityA.Orientation = Pair.EntityB.Orientation = 0;
                Pair.VolumeA.Rotation = Pair.VolumeB.Rotation = 0;
            }
            Pair.EntityA.Volumes = &Pair.VolumeA;
            Pair.EntityB.Volumes = &Pair.VolumeB;

            PrebuiltPair &Built = Set.Prebuilt[N];
            Built.PolygonA = VolumePolygon(&Pair.EntityA, &Pair.VolumeA);
            Built.PolygonB = VolumePolygon(&Pair.EntityB, &Pair.VolumeB);
            SetPolygonLanes(&Built.LanesA, &Built.PolygonA);
            SetPolygonLanes(&Built.LanesB, &Built.PolygonB);
            Box2DBox(&Built.ShapeA, &Pair.VolumeA);
            Box2DBox(&Built.ShapeB, &Pair.VolumeB);
            Built.TransformA = Box2DTransform(&Pair.EntityA, &Pair.VolumeA);
            Built.TransformB = Box2DTransform(&Pair.EntityB, &Pair.VolumeB);
            ++N;
        }
    }
    // The vectors are sized once: the entities' volume pointers stay valid.
    for (int Kind = 0; Kind < PairKindCount; ++Kind)
    {
        PairSet &Set = KindSets[Kind];
        for (BoxPair &Pair : Set.Pairs)
        {
            Pair.EntityA.Volumes = &Pair.VolumeA;
            Pair.EntityB.Volumes = &Pair.VolumeB;
            Set.VolumePairs.push_back(VolumePair{&Pair.EntityA, &Pair.VolumeA, &Pair.EntityB, &Pair.VolumeB});
        }
    }
}

//
// The two sides
//

// The contact search tests volume pairs in batches of VolumePairBatchSize (all
// polygons, then all tests, counted in the timed blocks once per batch): both
// sides get the same batch of pairs per timed iteration.
static void GamePairPath(Manifold *Results, const VolumePair *Pairs)
{
    TestVolumePairs(Results, Pairs, VolumePairBatchSize);
}

static inline int Box2DPairPath(b2Manifold *M, const BoxPair &Pair)
{
    b2Transform TransformA = Box2DTransform(&Pair.EntityA, &Pair.VolumeA);
    b2Transform TransformB = Box2DTransform(&Pair.EntityB, &Pair.VolumeB);
    b2PolygonShape A, B;
    Box2DBox(&A, &Pair.VolumeA);
    Box2DBox(&B, &Pair.VolumeB);
    b2CollidePolygons(M, &A, TransformA, &B, TransformB);
    return M->pointCount;
}

//
// Agreement: contact count, and the depth (the mean over the contact points).
//

#define DepthTolerance 1e-4f // absolute, for boxes of 0.2 to 2 units

// The depth is compared where both take the same polygon's face as the
// reference. The choice differs on purpose where the two depths are close: the
// game keeps A unless B is more than about 4 % shallower, Box2D takes B as soon
// as it is 0.0005 shallower; those pairs are counted and shown apart.
static bool CheckAgreement(const PairSet *KindSets, u32 Count)
{
    bool Agree = true;
    for (int Kind = 0; Kind < PairKindCount; ++Kind)
    {
        const PairSet &Set = KindSets[Kind];
        u32 SameCount = 0, WithContacts = 0, OtherReference = 0;
        f32 WorstDepth = 0, WorstOtherReference = 0;
        for (u32 Batch = 0; Batch < Count; Batch += VolumePairBatchSize)
        {
            Manifold Game[VolumePairBatchSize];
            GamePairPath(Game, &Set.VolumePairs[Batch]);
            for (u32 K = 0; K < VolumePairBatchSize; ++K)
            {
                const PrebuiltPair &Built = Set.Prebuilt[Batch + K];
                const Manifold &M = Game[K];
                b2Manifold B2;
                b2CollidePolygons(&B2, &Built.ShapeA, Built.TransformA, &Built.ShapeB, Built.TransformB);
                if ((int)M.ContactCount != B2.pointCount)
                {
                    continue;
                }
                ++SameCount;
                if (M.ContactCount == 0)
                {
                    continue;
                }
                ++WithContacts;
                b2WorldManifold World;
                World.Initialize(&B2, Built.TransformA, 0, Built.TransformB, 0);
                f32 Box2DDepth = 0;
                for (int I = 0; I < B2.pointCount; ++I)
                {
                    Box2DDepth -= World.separations[I];
                }
                Box2DDepth /= (f32)B2.pointCount;
                f32 Difference = fabsf(M.Penetration - Box2DDepth);

                u32 Face;
                f32 PenetrationA = FindAxisLeastPenetration(&Face, &Built.PolygonA, &Built.PolygonB);
                f32 PenetrationB = FindAxisLeastPenetration(&Face, &Built.PolygonB, &Built.PolygonA);
                bool GameTakesA = PenetrationA >= 0.95f * PenetrationB + 0.01f * PenetrationA;
                bool Box2DTakesA = B2.type == b2Manifold::e_faceA;
                if (GameTakesA != Box2DTakesA)
                {
                    ++OtherReference;
                    WorstOtherReference = Difference > WorstOtherReference ? Difference : WorstOtherReference;
                    continue;
                }
                WorstDepth = Difference > WorstDepth ? Difference : WorstDepth;
            }
        }
        bool KindAgrees = SameCount == Count && WorstDepth <= DepthTolerance &&
                          (Kind == PairKind_Separated ? WithContacts == 0 : WithContacts == Count);
        printf("agreement %-9s: contact counts equal on %u of %u pairs (%u with contacts); same reference face on "
               "%u, largest depth difference %.2g (tolerance %.0g): %s; other reference face on %u (depths up to "
               "%.2g apart)\n",
               PairKindNames[Kind], SameCount, Count, WithContacts, WithContacts - OtherReference,
               WorstDepth, DepthTolerance, KindAgrees ? "ok" : "DIFFERENT", OtherReference, WorstOtherReference);
        Agree = Agree && KindAgrees;
    }
    return Agree;
}

// The game's manifolds, every field, against the frozen copy of its earlier path.
static bool CheckUnchanged(const PairSet *KindSets, u32 Count)
{
    u32 Differing = 0;
    for (int Kind = 0; Kind < PairKindCount; ++Kind)
    {
        for (u32 Batch = 0; Batch < Count; Batch += VolumePairBatchSize)
        {
            Manifold Game[VolumePairBatchSize];
            Manifold Frozen[VolumePairBatchSize];
            GamePairPath(Game, &KindSets[Kind].VolumePairs[Batch]);
            FrozenTestVolumePairs(Frozen, &KindSets[Kind].VolumePairs[Batch], VolumePairBatchSize);
            for (u32 K = 0; K < VolumePairBatchSize; ++K)
            {
                Differing += memcmp(&Game[K], &Frozen[K], sizeof(Manifold)) != 0;
            }
        }
    }
    printf("unchanged: the manifolds of %u pairs against the frozen path, bit for bit: %s\n",
           (u32)PairKindCount * Count, Differing == 0 ? "ok" : "DIFFERENT");
    return Differing == 0;
}

//
// The timed loops: one pair per iteration, walking the set.
//

// One batch of pairs per timed iteration, walking the set; Run takes the index
// of the batch's first pair.
template <typename Batch> static void TimeBatches(benchmark::State &Bench, Batch Run)
{
    u32 First = 0;
    for (auto _ : Bench)
    {
        Run(First);
        First = (First + VolumePairBatchSize) & (PairsPerKind - 1);
    }
}

static void BM_GamePairPath(benchmark::State &Bench, int Kind)
{
    const VolumePair *Pairs = Sets[Kind].VolumePairs.data();
    TimeBatches(Bench, [&](u32 First) {
        Manifold Results[VolumePairBatchSize];
        GamePairPath(Results, Pairs + First);
        benchmark::DoNotOptimize(Results);
    });
}

static void BM_Box2DPairPath(benchmark::State &Bench, int Kind)
{
    const BoxPair *Pairs = Sets[Kind].Pairs.data();
    TimeBatches(Bench, [&](u32 First) {
        b2Manifold Results[VolumePairBatchSize];
        for (u32 K = 0; K < VolumePairBatchSize; ++K)
        {
            Box2DPairPath(Results + K, Pairs[First + K]);
        }
        benchmark::DoNotOptimize(Results);
    });
}

// The test pass alone, as the batch runs it: on polygons already in lanes (the
// public PolygonToPolygon lays its two records out in lanes first and adds its
// own timed block).
static void BM_GameTest(benchmark::State &Bench, int Kind)
{
    const PrebuiltPair *Pairs = Sets[Kind].Prebuilt.data();
    TimeBatches(Bench, [&](u32 First) {
        Manifold Results[VolumePairBatchSize];
        for (u32 K = 0; K < VolumePairBatchSize; ++K)
        {
            Results[K] = Manifold{};
            TestPolygonLanes(Results + K, &Pairs[First + K].LanesA, &Pairs[First + K].LanesB);
        }
        benchmark::DoNotOptimize(Results);
    });
}

static void BM_Box2DTest(benchmark::State &Bench, int Kind)
{
    const PrebuiltPair *Pairs = Sets[Kind].Prebuilt.data();
    TimeBatches(Bench, [&](u32 First) {
        b2Manifold Results[VolumePairBatchSize];
        for (u32 K = 0; K < VolumePairBatchSize; ++K)
        {
            const PrebuiltPair &Pair = Pairs[First + K];
            b2CollidePolygons(Results + K, &Pair.ShapeA, Pair.TransformA, &Pair.ShapeB, Pair.TransformB);
        }
        benchmark::DoNotOptimize(Results);
    });
}

// One round per timed iteration: every pair of the set once, in an order
// shuffled before the round. With the timers paused, Prepare lays out the
// round's input in that order (the game's volume pairs, Box2D's pair pointers);
// Run then tests the round.
template <typename Prepare, typename Round>
static void TimeShuffledRounds(benchmark::State &Bench, int Kind, Prepare LayOut, Round Run)
{
    const PairSet &Set = ShuffledSets[Kind];
    std::vector<u32> Order(Set.Pairs.size());
    for (u32 I = 0; I < Order.size(); ++I)
    {
        Order[I] = I;
    }
    std::mt19937 Rng(1234 + Kind);
    for (auto _ : Bench)
    {
        Bench.PauseTiming();
        std::shuffle(Order.begin(), Order.end(), Rng);
        LayOut(Set, Order);
        Bench.ResumeTiming();
        Run();
    }
}

static void BM_GameShuffled(benchmark::State &Bench, int Kind)
{
    std::vector<VolumePair> Round(ShuffledPairsPerKind);
    auto LayOut = [&](const PairSet &Set, const std::vector<u32> &Order) {
        for (u32 I = 0; I < ShuffledPairsPerKind; ++I)
        {
            Round[I] = Set.VolumePairs[Order[I]];
        }
    };
    TimeShuffledRounds(Bench, Kind, LayOut, [&]() {
        for (u32 First = 0; First < ShuffledPairsPerKind; First += VolumePairBatchSize)
        {
            Manifold Results[VolumePairBatchSize];
            GamePairPath(Results, &Round[First]);
            benchmark::DoNotOptimize(Results);
        }
    });
}

static void BM_Box2DShuffled(benchmark::State &Bench, int Kind)
{
    std::vector<const BoxPair *> Round(ShuffledPairsPerKind);
    auto LayOut = [&](const PairSet &Set, const std::vector<u32> &Order) {
        for (u32 I = 0; I < ShuffledPairsPerKind; ++I)
        {
            Round[I] = &Set.Pairs[Order[I]];
        }
    };
    TimeShuffledRounds(Bench, Kind, LayOut, [&]() {
        for (u32 First = 0; First < ShuffledPairsPerKind; First += VolumePairBatchSize)
        {
            b2Manifold Results[VolumePairBatchSize];
            for (u32 K = 0; K < VolumePairBatchSize; ++K)
            {
                Box2DPairPath(Results + K, *Round[First + K]);
            }
            benchmark::DoNotOptimize(Results);
        }
    });
}

// Keeps the median of every benchmark (or its single run without repetitions).
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    struct Times
    {
        double Wall, Cpu;
    };
    std::map<std::string, Times> Medians;

    void ReportRuns(const std::vector<Run> &Runs) override
    {
        for (const Run &R : Runs)
        {
            bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
            std::string Name = R.run_name.function_name;
            if (Median || (R.run_type == Run::RT_Iteration && !Medians.count(Name)))
            {
                Medians[Name] = Times{R.GetAdjustedRealTime(), R.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    GeneratePairs(Sets, PairsPerKind, 77);
    GeneratePairs(ShuffledSets, ShuffledPairsPerKind, 78);
    bool Agree = CheckAgreement(Sets, PairsPerKind) && CheckAgreement(ShuffledSets, ShuffledPairsPerKind);
    bool Unchanged = CheckUnchanged(Sets, PairsPerKind) && CheckUnchanged(ShuffledSets, ShuffledPairsPerKind);

    for (int Kind = 0; Kind < PairKindCount; ++Kind)
    {
        std::string Suffix = std::string("/") + PairKindNames[Kind];
        benchmark::RegisterBenchmark(("PairPath/game" + Suffix).c_str(), BM_GamePairPath, Kind);
        benchmark::RegisterBenchmark(("PairPath/box2d" + Suffix).c_str(), BM_Box2DPairPath, Kind);
        benchmark::RegisterBenchmark(("Test/game" + Suffix).c_str(), BM_GameTest, Kind);
        benchmark::RegisterBenchmark(("Test/box2d" + Suffix).c_str(), BM_Box2DTest, Kind);
        benchmark::RegisterBenchmark(("Shuffled/game" + Suffix).c_str(), BM_GameShuffled, Kind);
        benchmark::RegisterBenchmark(("Shuffled/box2d" + Suffix).c_str(), BM_Box2DShuffled, Kind);
    }
    MedianReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);

    // The pairs one timed iteration tests, per family.
    struct Family
    {
        const char *Path;
        int PairsPerIteration;
    } Families[] = {{"PairPath", VolumePairBatchSize}, {"Test", VolumePairBatchSize}, {"Shuffled", ShuffledPairsPerKind}};
    printf("\nMedians per pair (PairPath and Test: a batch of %d pairs per timed iteration, the same %d pairs "
           "in turn; Shuffled: a round of %d pairs in a fresh order):\n",
           (int)VolumePairBatchSize, (int)PairsPerKind, (int)ShuffledPairsPerKind);
    printf("%-9s %-10s %12s %12s %12s %12s %10s %10s\n", "", "kind", "game wall", "box2d wall", "game cpu",
           "box2d cpu", "wall ratio", "cpu ratio");
    for (const Family &F : Families)
    {
        for (int Kind = 0; Kind < PairKindCount; ++Kind)
        {
            std::string Suffix = std::string("/") + PairKindNames[Kind];
            auto Game = Reporter.Medians.find(std::string(F.Path) + "/game" + Suffix);
            auto Peer = Reporter.Medians.find(std::string(F.Path) + "/box2d" + Suffix);
            if (Game == Reporter.Medians.end() || Peer == Reporter.Medians.end())
            {
                continue; // filtered out
            }
            printf("%-9s %-10s %9.1f ns %9.1f ns %9.1f ns %9.1f ns %10.2f %10.2f\n", F.Path, PairKindNames[Kind],
                   Game->second.Wall / F.PairsPerIteration, Peer->second.Wall / F.PairsPerIteration,
                   Game->second.Cpu / F.PairsPerIteration, Peer->second.Cpu / F.PairsPerIteration,
                   Game->second.Wall / Peer->second.Wall, Game->second.Cpu / Peer->second.Cpu);
        }
    }
    benchmark::Shutdown();
    return Agree && Unchanged ? 0 : 1;
}
