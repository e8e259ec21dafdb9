// The world simulation's cost: SimulateEntities on late-wave scenes of 16 to 256
// entities in one run (targets: growth close to linear in the entity count, and
// at most 0.05 ms of CPU time per call at 256), its contact search with the
// sweep and with all pairs, and PolygonToPolygon per box pair.
#include "korvel.h"
#include <benchmark/benchmark.h>
#include <random>
#include <stdlib.h>
#include <string.h>

// A late wave around the Pillar, all of it inside the player's sim rectangle:
// player, drone, Pillar, two posts, three chunk grounds, the camera, and enemies
// and bullets of the three groups in the ratio 120 : 127 up to the wanted count
// (at 256: 120 enemies and 127 bullets). The rectangle is the game's whatever
// the count, so a larger wave is also a denser one.
struct LateWave
{
    u64 StateSize = sizeof(GameState) + 4096;
    GameState *State = (GameState *)calloc(1, StateSize);
    GameState *Snapshot = (GameState *)malloc(StateSize);
    u64 ArenaSize = 8 << 20;
    u8 *ArenaMemory = (u8 *)malloc(ArenaSize);
    MemoryArena Arena;
    V2 SimMin, SimMax;

    explicit LateWave(u32 EntityCount)
    {
        InitializeGameState(State, StateSize, 1);
        InitializeArena(&Arena, ArenaSize, ArenaMemory);
        Entity *Player = State->Entities + State->PlayerEntityIndex;
        Player->P = V2{4, 6.1f};
        SimMin = Player->P - V2{20, 8};
        SimMax = Player->P + V2{20, 8};

        // The grounds of chunks -1, 0 and 1, with their collision boxes along the top.
        for (f32 X : {-8.0f, 8.0f, 24.0f})
        {
            CollisionVolume *Volume = AllocateCollisionVolume(State);
            Volume->Offset = V2{0, 6 - 8 - 0.31f};
            Volume->Dim = V2{16.1f, 0.6f};
            AddGround(State, V2{X, 8}, Volume);
        }

        std::mt19937 Rng(2024);
        auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
        const u32 Fixed = 9; // camera, player, drone, two posts, the Pillar, three grounds
        u32 Movers = EntityCount > Fixed ? EntityCount - Fixed : 0;
        u32 Enemies = (Movers * 120 + 123) / 247;
        u32 Bullets = Movers - Enemies;
        for (u32 N = 0; N < Enemies; ++N)
        {
            // Most hold beside the Pillar, the rest are still on their way in.
            bool Holding = N % 5 < 3;
            V2 P = Holding ? V2{(N % 2 ? 1 : -1) * Uniform(0.5f, 3), Uniform(8, 10.5f)}
                           : V2{Uniform(-15, 23), Uniform(8, 14)};
            u32 Index = AddEnemy(State, P, V2{0.2f, 0.2f});
            State->Entities[Index].dP = V2{Uniform(-2, 2), Uniform(-1, 1)};
        }
        const u32 Groups[3] = {CollisionGroup_PlayerShot, CollisionGroup_DroneShot, CollisionGroup_EnemyShot};
        for (u32 N = 0; N < Bullets; ++N)
        {
            f32 Angle = Uniform(-3.14f, 3.14f);
            V2 P = {Uniform(-15, 23), Uniform(6.5f, 13.5f)};
            u32 Index = AddBullet(State, P, V2{0.05f, 0.1f}, Angle, Groups[N % 3]);
            State->Entities[Index].dP = V2{cosf(Angle), sinf(Angle)} * 3.0f;
        }
        memcpy(Snapshot, State, StateSize);
    }
    ~LateWave()
    {
        free(State);
        free(Snapshot);
        free(ArenaMemory);
    }

    // Back to the scene as built: the step moves, removes and spends entities.
    SimRegion *Restore()
    {
        memcpy(State, Snapshot, StateSize);
        Arena.Used = 0;
        return BeginSim(BeginTemporaryMemory(&Arena), 0, State, SimMin, SimMax);
    }
};

static LateWave &Scene(u32 EntityCount)
{
    static LateWave *Waves[MaxSimRegionEntityCount + 1];
    if (!Waves[EntityCount])
    {
        Waves[EntityCount] = new LateWave(EntityCount);
    }
    return *Waves[EntityCount];
}

// The scene's restore is left out of both clocks.
static void BM_SimulateEntities(benchmark::State &Bench)
{
    LateWave &Wave = Scene((u32)Bench.range(0));
    u32 Entities = 0;
    for (auto _ : Bench)
    {
        Bench.PauseTiming();
        SimRegion *Region = Wave.Restore();
        Entities = Region->EntityCount;
        Bench.ResumeTiming();
        SimulateEntities(Region, Wave.State, &Wave.Arena, V2{1, 0}, TargetFrameSeconds);
    }
    Bench.counters["entities"] = Entities;
}
BENCHMARK(BM_SimulateEntities)->RangeMultiplier(2)->Range(16, 256)->Unit(benchmark::kMicrosecond);

// The contact search alone, both ways: where the step's time goes.
static void BM_FindContacts(benchmark::State &Bench)
{
    LateWave &Wave = Scene(256);
    PairSearch Search = (PairSearch)Bench.range(0);
    SimRegion *Region = Wave.Restore();
    u64 UsedByRegion = Wave.Arena.Used;
    u32 Manifolds = 0;
    for (auto _ : Bench)
    {
        Wave.Arena.Used = UsedByRegion;
        ManifoldArray Contacts = FindContacts(Region, &Wave.Arena, Search);
        Manifolds = Contacts.Count;
        benchmark::DoNotOptimize(Contacts.Manifolds);
    }
    Bench.counters["manifolds"] = Manifolds;
    Bench.SetLabel(Search == PairSearch_AllPairs ? "all pairs" : "sweep along x");
}
BENCHMARK(BM_FindContacts)
    ->Arg(PairSearch_AllPairs)
    ->Arg(PairSearch_SkipFarPairs)
    ->Unit(benchmark::kMicrosecond);

static Polygon Box(V2 Position, V2 Dim, f32 Angle)
{
    V2 Corners[4] = {{-Dim.x / 2, -Dim.y / 2}, {Dim.x / 2, -Dim.y / 2}, {Dim.x / 2, Dim.y / 2}, {-Dim.x / 2, Dim.y / 2}};
    Polygon P = SetPolygon(Position, Corners, 4);
    P.Rotation = Mat2FromAngle(Angle);
    return P;
}

// The four box pairs: overlapping with a flip, separated, touching, rotated.
static void BM_PolygonToPolygon(benchmark::State &Bench)
{
    struct Pair
    {
        V2 PositionB, DimB;
        f32 AngleB;
        const char *Name;
    } Pairs[] = {
        {{1.5f, 0.5f}, {2, 2}, 0, "overlap, flipped"},
        {{0, 1.8f}, {1, 1}, 0, "separated"},
        {{2, 0}, {2, 2}, 0, "touching"},
        {{1.9f, 0}, {2, 2}, 0.78539816f, "rotated by pi/4"},
    };
    const Pair &P = Pairs[Bench.range(0)];
    Polygon A = Box(V2{0, 0}, V2{2, 2}, 0);
    Polygon B = Box(P.PositionB, P.DimB, P.AngleB);
    for (auto _ : Bench)
    {
        Manifold M = {};
        benchmark::DoNotOptimize(&A);
        benchmark::DoNotOptimize(&B);
        PolygonToPolygon(&M, &A, &B);
        benchmark::DoNotOptimize(M);
    }
    Bench.SetLabel(P.Name);
}
BENCHMARK(BM_PolygonToPolygon)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
