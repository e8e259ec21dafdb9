// Collision polygons and the polygon test: hulls and normals from point lists,
// the four box pairs that matter, and the tie and clipping rules underneath.
#include "korvel.h"
#include "collision_reference.h"
#include "box_pair_reference.h"
#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string.h>

static void ExpectV2(V2 Actual, V2 Expected, f32 Tolerance, const char *What)
{
    if (Tolerance == 0)
    {
        EXPECT_EQ(Actual.x, Expected.x) << What;
        EXPECT_EQ(Actual.y, Expected.y) << What;
    }
    else
    {
        EXPECT_NEAR(Actual.x, Expected.x, Tolerance) << What;
        EXPECT_NEAR(Actual.y, Expected.y, Tolerance) << What;
    }
}

static const f32 RootHalf = 0.70710678f;

TEST(SetPolygon, HullsAndNormals)
{
    struct Case
    {
        const char *Name;
        u32 Count;
        V2 Points[6];
        u32 VertexCount;
        V2 Vertices[4];
        V2 Normals[4];
        f32 Tolerance; // 0: exact
    } Cases[] = {
        {"box (0.3, 0.2) as the simulation passes it", 4,
         {{-0.15f, -0.1f}, {0.15f, -0.1f}, {0.15f, 0.1f}, {-0.15f, 0.1f}},
         4,
         {{0.15f, -0.1f}, {0.15f, 0.1f}, {-0.15f, 0.1f}, {-0.15f, -0.1f}},
         {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
         0},
        {"a point on the bottom edge drops out", 4,
         {{0, 0}, {2, 0}, {1, 0}, {1, 1}},
         3,
         {{2, 0}, {1, 1}, {0, 0}},
         {{RootHalf, RootHalf}, {-RootHalf, RootHalf}, {0, -1}},
         1e-6f},
        {"a point on the diagonal drops out", 4,
         {{0, 0}, {1, 0}, {1, 1}, {0.5f, 0.5f}},
         3,
         {{1, 0}, {1, 1}, {0, 0}},
         {{1, 0}, {-RootHalf, RootHalf}, {0, -1}},
         1e-6f},
        {"only the first four of six points", 6,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 5}, {-5, -5}},
         4,
         {{1, 0}, {1, 1}, {0, 1}, {0, 0}},
         {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
         0},
        {"one point: one vertex and a zero normal", 1, {{3, 4}}, 1, {{3, 4}}, {{0, 0}}, 0},
        {"four equal points: two vertices, zero normals", 4,
         {{2, 2}, {2, 2}, {2, 2}, {2, 2}},
         2,
         {{2, 2}, {2, 2}},
         {{0, 0}, {0, 0}},
         0},
        {"an edge shorter than 1e-4 keeps its unnormalised normal", 4,
         {{-0.00002f, -1}, {0.00002f, -1}, {0.00002f, 1}, {-0.00002f, 1}},
         4,
         {{0.00002f, -1}, {0.00002f, 1}, {-0.00002f, 1}, {-0.00002f, -1}},
         {{1, 0}, {0, 0.00004f}, {-1, 0}, {0, -0.00004f}},
         0},
    };
    for (const Case &C : Cases)
    {
        Polygon P = SetPolygon(V2{7, -3}, C.Points, C.Count);
        ASSERT_EQ(P.VertexCount, C.VertexCount) << C.Name;
        ExpectV2(P.Position, V2{7, -3}, 0, C.Name);
        for (u32 K = 0; K < C.VertexCount; ++K)
        {
            ExpectV2(P.Vertices[K], C.Vertices[K], C.Tolerance, C.Name);
            ExpectV2(P.Normals[K], C.Normals[K], C.Tolerance, C.Name);
        }
    }
}

static Polygon Box(V2 Position, V2 Dim, f32 Angle)
{
    V2 Corners[4] = {{-Dim.x / 2, -Dim.y / 2}, {Dim.x / 2, -Dim.y / 2}, {Dim.x / 2, Dim.y / 2}, {-Dim.x / 2, Dim.y / 2}};
    Polygon P = SetPolygon(Position, Corners, 4);
    P.Rotation = Mat2FromAngle(Angle);
    return P;
}

// A manifold filled with a marker, to see that a miss writes nothing.
static Manifold MarkedManifold()
{
    Manifold M;
    memset(&M, 0x5A, sizeof(M));
    return M;
}

TEST(PolygonToPolygon, BoxPairs)
{
    struct Case
    {
        const char *Name;
        V2 PositionA, DimA;
        V2 PositionB, DimB;
        f32 AngleB;
        u32 ContactCount; // 0: the manifold stays untouched
        V2 Normal;
        V2 Contacts[2];
        f32 Penetration;
        f32 Tolerance; // 0: exact
    } Cases[] = {
        {"overlap with equal depths: B is the reference, the normal still points A to B",
         {0, 0}, {2, 2}, {1.5f, 0.5f}, {2, 2}, 0, 2, {1, 0}, {{1, 1}, {1, -0.5f}}, 0.5f, 0},
        {"separated along y", {0, 0}, {2, 2}, {0, 1.8f}, {1, 1}, 0, 0, {}, {}, 0, 0},
        {"touching exactly counts as separated", {0, 0}, {2, 2}, {2, 0}, {2, 2}, 0, 0, {}, {}, 0, 0},
        {"B rotated by pi/4: its corner in A's right face, A is the reference",
         {0, 0}, {2, 2}, {1.9f, 0}, {2, 2}, 0.78539816f, 1, {1, 0}, {{1.9f - 1.41421356f, 0}},
         1 - (1.9f - 1.41421356f), 1e-5f},
    };
    for (const Case &C : Cases)
    {
        Polygon A = Box(C.PositionA, C.DimA, 0);
        Polygon B = Box(C.PositionB, C.DimB, C.AngleB);
        Manifold M = MarkedManifold();
        Manifold Before = M;
        if (C.ContactCount == 0)
        {
            PolygonToPolygon(&M, &A, &B);
            EXPECT_EQ(memcmp(&M, &Before, sizeof(M)), 0) << C.Name;
            continue;
        }
        M.ContactCount = 0;
        PolygonToPolygon(&M, &A, &B);
        ASSERT_EQ(M.ContactCount, C.ContactCount) << C.Name;
        ExpectV2(M.Normal, C.Normal, 0, C.Name);
        for (u32 K = 0; K < C.ContactCount; ++K)
        {
            ExpectV2(M.Contacts[K], C.Contacts[K], C.Tolerance, C.Name);
        }
        if (C.Tolerance == 0)
        {
            EXPECT_EQ(M.Penetration, C.Penetration) << C.Name;
        }
        else
        {
            EXPECT_NEAR(M.Penetration, C.Penetration, C.Tolerance) << C.Name;
        }
        // The caller's own fields are left alone.
        EXPECT_EQ(memcmp(&M.A, &Before.A, sizeof(M.A)), 0) << C.Name;
        EXPECT_EQ(M.IndexA, Before.IndexA) << C.Name;
        EXPECT_EQ(memcmp(&M.Restitution, &Before.Restitution, sizeof(f32)), 0) << C.Name;
    }
}

TEST(PolygonToPolygon, SwappingThePairReversesTheNormal)
{
    Polygon A = Box(V2{0, 0}, V2{2, 2}, 0);
    Polygon B = Box(V2{1.5f, 0.3f}, V2{1, 1}, 0.2f);
    Manifold AB = {};
    Manifold BA = {};
    PolygonToPolygon(&AB, &A, &B);
    PolygonToPolygon(&BA, &B, &A);
    ASSERT_GT(AB.ContactCount, 0u);
    ASSERT_GT(BA.ContactCount, 0u);
    EXPECT_GT(AB.Normal.x, 0.9f) << "A to B points right";
    EXPECT_NEAR(BA.Normal.x, -AB.Normal.x, 1e-6f);
    EXPECT_NEAR(BA.Normal.y, -AB.Normal.y, 1e-6f);
    EXPECT_NEAR(BA.Penetration, AB.Penetration, 1e-5f);
}

TEST(PolygonToPolygon, APolygonWithoutVerticesTouchesNothing)
{
    Polygon A = Box(V2{0, 0}, V2{2, 2}, 0);
    Polygon Empty = SetPolygon(V2{0, 0}, 0, 0);
    EXPECT_EQ(Empty.VertexCount, 0u);
    Manifold M = MarkedManifold();
    Manifold Before = M;
    PolygonToPolygon(&M, &A, &Empty);
    PolygonToPolygon(&M, &Empty, &A);
    EXPECT_EQ(memcmp(&M, &Before, sizeof(M)), 0);
}

TEST(PolygonTest, TiesKeepTheFirst)
{
    // B sits off A's top-right corner: A's right face (0) and top face (1) both
    // separate by -0.5, and the lower face index is taken.
    Polygon A = Box(V2{0, 0}, V2{2, 2}, 0);
    Polygon B = Box(V2{1.5f, 1.5f}, V2{2, 2}, 0);
    u32 Face = 99;
    EXPECT_EQ(FindAxisLeastPenetration(&Face, &A, &B), -0.5f);
    EXPECT_EQ(Face, 0u);

    // Vertices 0 (1, -1) and 1 (1, 1) are equally far along +x: the first wins.
    ExpectV2(GetSupport(&A, V2{1, 0}), V2{1, -1}, 0, "support");
    ExpectV2(GetSupport(&A, V2{-1, -1}), V2{-1, -1}, 0, "support");

    // The incident face is the one most opposed to the reference normal, in world points.
    V2 Incident[2];
    FindIncidentFace(Incident, &B, &A, 2); // B's left face, normal (-1, 0): A's right face
    ExpectV2(Incident[0], V2{1, -1}, 0, "incident 0");
    ExpectV2(Incident[1], V2{1, 1}, 0, "incident 1");
}

// The face searches pick a face by lane masks; what they pick must be what the
// walk over the faces picks when some faces' values are not numbers (a NaN
// normal, a vertex at infinity): such a face is never taken, and a search
// where none is a number gives -FLT_MAX and face 0. Value bits and index are
// compared with the frozen walk.
TEST(PolygonTest, FacesThatAreNotANumberAreNeverTaken)
{
    struct Case
    {
        const char *Name;
        u32 NaNNormals;   // bit i: A's normal i is not a number
        u32 FarVertex;    // B's vertex moved to x = infinity; 4: none
        u32 VertexCountB; // B's hull from its first points
        f32 AngleB;       // unturned, an axis-aligned face meets the far vertex as 0 * infinity
    } Cases[] = {
        {"one normal not a number", 1u << 1, 4, 4, 0.3f},
        {"the deepest face's normal not a number", 1u << 0, 4, 4, 0.3f},
        {"the last normal not a number", 1u << 3, 4, 4, 0},
        {"every normal not a number", 15, 4, 4, 0.3f},
        {"a vertex at infinity", 0, 2, 4, 0.3f},
        {"a vertex at infinity, unturned", 0, 1, 4, 0},
        {"another vertex at infinity, unturned", 0, 2, 4, 0},
        {"a vertex at infinity, a triangle", 0, 1, 3, 0},
        {"both", 1u << 2, 3, 4, 0},
    };
    for (const Case &C : Cases)
    {
        Polygon A = Box(V2{0, 0}, V2{2, 2}, 0);
        V2 Points[4] = {{-0.5f, -0.7f}, {0.9f, -0.6f}, {1.1f, 0.8f}, {-0.4f, 0.6f}};
        Polygon B = SetPolygon(V2{1.2f, 0.3f}, Points, C.VertexCountB);
        B.Rotation = Mat2FromAngle(C.AngleB);
        for (u32 I = 0; I < 4; ++I)
        {
            if (C.NaNNormals & (1u << I))
            {
                A.Normals[I] = V2{NAN, NAN};
            }
        }
        if (C.FarVertex < B.VertexCount)
        {
            B.Vertices[C.FarVertex].x = INFINITY;
        }
        for (int Side = 0; Side < 2; ++Side)
        {
            const Polygon &From = Side ? B : A;
            const Polygon &To = Side ? A : B;
            u32 Face = 99, FrozenFace = 99;
            f32 Found = FindAxisLeastPenetration(&Face, &From, &To);
            f32 Walked = FrozenGreatestSeparation(&FrozenFace, &From, From.VertexCount, &To, To.VertexCount,
                                                  FrozenFrameOfAInB(&From, &To), false);
            EXPECT_EQ(Face, FrozenFace) << C.Name << ", side " << Side;
            EXPECT_EQ(memcmp(&Found, &Walked, sizeof(f32)), 0) << C.Name << ", side " << Side << ": " << Found
                                                                << " against " << Walked;

            // Each of To's faces as the reference, From as the incident polygon.
            for (u32 Reference = 0; Reference < To.VertexCount; ++Reference)
            {
                V2 Incident[2], FrozenIncident[2];
                FindIncidentFace(Incident, &To, &From, Reference);
                FrozenIncidentEdge(FrozenIncident, &From, From.VertexCount,
                                   FrozenMul(FrozenFrameOfAInB(&To, &From).Rotation, To.Normals[Reference]));
                EXPECT_EQ(memcmp(Incident, FrozenIncident, sizeof(Incident)), 0)
                    << C.Name << ", side " << Side << ", reference face " << Reference;
            }
        }
    }
}

TEST(PolygonTest, ClipSegment)
{
    struct Case
    {
        const char *Name;
        V2 Points[2];
        u32 Kept;
        V2 Expected[2];
    } Cases[] = {
        // Half-plane x <= 1.
        {"both inside", {{0, 0}, {1, 2}}, 2, {{0, 0}, {1, 2}}},
        {"first outside: the crossing comes second", {{3, 0}, {-1, 4}}, 2, {{-1, 4}, {1, 2}}},
        {"second outside: the crossing replaces it", {{0, 0}, {2, 2}}, 2, {{0, 0}, {1, 1}}},
        {"on the line and outside: one point, the other slot untouched", {{1, 5}, {3, 5}}, 1, {{1, 5}, {3, 5}}},
        {"both outside: nothing kept, nothing written", {{2, 0}, {3, 0}}, 0, {{2, 0}, {3, 0}}},
    };
    for (const Case &C : Cases)
    {
        V2 Points[2] = {C.Points[0], C.Points[1]};
        EXPECT_EQ(ClipSegment(V2{1, 0}, 1, Points), C.Kept) << C.Name;
        ExpectV2(Points[0], C.Expected[0], 0, C.Name);
        ExpectV2(Points[1], C.Expected[1], 0, C.Name);
    }
}

TEST(PolygonTest, NormalizeInPlace)
{
    V2 V = {3, 4};
    EXPECT_EQ(NormalizeInPlace(&V), 5.0f);
    ExpectV2(V, V2{3 * (1.0f / 5), 4 * (1.0f / 5)}, 0, "scaled by the reciprocal");

    V2 Short = {0.00003f, 0.00004f};
    EXPECT_NEAR(NormalizeInPlace(&Short), 0.00005f, 1e-10f);
    ExpectV2(Short, V2{0.00003f, 0.00004f}, 0, "too short to normalise");
}

// The box path skips the hull walk; what it gives must be what the walk gives,
// signed zeros and normals of 1 - 2^-24 (where L * (1 / L) rounds below 1)
// included, and the walk itself must still run for boxes it does not cover.
TEST(BoxPolygon, GivesWhatSetPolygonGivesBitForBit)
{
    std::mt19937 Rng(5);
    auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
    std::vector<V2> Halves = {{0.15f, 0.1f},   {1, 1},          {0.0001f, 3},    {0.00005f, 1},   {0, 0.5f},
                              {0, 0},          {-0.2f, 0.3f},   {1e18f, 2},      {3e18f, 2},      {1e-30f, 1e-30f},
                              {INFINITY, 1},   {NAN, 0.5f},     {0.5f, NAN},     {8.05f, 0.3f}};
    for (int N = 0; N < 20000; ++N)
    {
        f32 Scale = powf(10, Uniform(-3.5f, 3));
        Halves.push_back(V2{Scale * Uniform(0.01f, 1), Scale * Uniform(0.01f, 1)});
    }
    u32 BelowOne = 0;
    for (V2 Half : Halves)
    {
        V2 Position = {Uniform(-30, 30), Uniform(-30, 30)};
        V2 Corners[4] = {{-Half.x, -Half.y}, {Half.x, -Half.y}, {Half.x, Half.y}, {-Half.x, Half.y}};
        Polygon Walked = SetPolygon(Position, Corners, 4);
        Polygon Direct = BoxPolygon(Position, Half.x, Half.y);
        ASSERT_EQ(memcmp(&Walked, &Direct, sizeof(Polygon)), 0) << "half sizes " << Half.x << ", " << Half.y;
        BelowOne += Walked.VertexCount == 4 && Walked.Normals[0].x < 1;
    }
    EXPECT_GT(BelowOne, 100u) << "boxes whose normalised normal rounds below 1 are among them";
}

// A 1e-4 move of B changes what the reference reports: the pair sits on a
// boundary of the test (touching, a tie of the reference choice, a clip edge).
static bool OnABoundary(const Polygon &A, const Polygon &B, const Manifold &Reference)
{
    const V2 Moves[4] = {{1e-4f, 0}, {-1e-4f, 0}, {0, 1e-4f}, {0, -1e-4f}};
    for (V2 Move : Moves)
    {
        Polygon Moved = B;
        Moved.Position += Move;
        Manifold M = {};
        ReferencePolygonToPolygon(&M, &A, &Moved);
        if (M.ContactCount != Reference.ContactCount || fabsf(M.Normal.x - Reference.Normal.x) > 1e-3f ||
            fabsf(M.Normal.y - Reference.Normal.y) > 1e-3f)
        {
            return true;
        }
    }
    return false;
}

// The face search now works in one frame relative to the other and takes the
// deepest vertex as a minimum, so the rounding differs from the reference's.
// Stated tolerance: the same contact count and reference face, the normal within
// 1e-5, depth and contact points within 1e-4, for boxes of 0.05 to 3 units up to
// 60 units from the origin; a pair where they differ otherwise must sit on a
// boundary of the test (see OnABoundary).
TEST(PolygonToPolygon, AgreesWithTheReferenceWithinTolerance)
{
    std::mt19937 Rng(11);
    auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
    u32 Pairs = 0, Touching = 0, Exact = 0, Boundary = 0;
    for (int N = 0; N < 60000; ++N)
    {
        Polygon Shapes[2];
        for (Polygon &P : Shapes)
        {
            f32 Shape = Uniform(0, 1);
            f32 Angle = Shape < 0.3f ? 0 : Shape < 0.4f ? 1.5707964f * (f32)(Rng() % 4) : Uniform(-3.2f, 3.2f);
            if (Shape < 0.9f)
            {
                V2 Dim = {Uniform(0.05f, 3), Uniform(0.05f, 3)};
                P = BoxPolygon(V2{0, 0}, Dim.x * 0.5f, Dim.y * 0.5f);
            }
            else // any hull of one to four points
            {
                V2 Points[4];
                u32 Count = 1 + Rng() % 4;
                for (u32 K = 0; K < Count; ++K)
                {
                    Points[K] = V2{Uniform(-1.5f, 1.5f), Uniform(-1.5f, 1.5f)};
                }
                P = SetPolygon(V2{0, 0}, Points, Count);
            }
            P.Rotation = Mat2FromAngle(Angle);
        }
        Polygon &A = Shapes[0];
        Polygon &B = Shapes[1];
        A.Position = V2{Uniform(-60, 60), Uniform(-60, 60)};
        B.Position = A.Position + V2{Uniform(-3, 3), Uniform(-3, 3)};

        Manifold Old = {}, New = {};
        ReferencePolygonToPolygon(&Old, &A, &B);
        PolygonToPolygon(&New, &A, &B);
        ++Pairs;
        Touching += Old.ContactCount > 0;

        bool Same = Old.ContactCount == New.ContactCount;
        bool Close = Same && fabsf(Old.Normal.x - New.Normal.x) <= 1e-5f &&
                     fabsf(Old.Normal.y - New.Normal.y) <= 1e-5f;
        for (u32 K = 0; Close && K < Old.ContactCount; ++K)
        {
            Close = fabsf(Old.Contacts[K].x - New.Contacts[K].x) <= 1e-4f &&
                    fabsf(Old.Contacts[K].y - New.Contacts[K].y) <= 1e-4f;
        }
        Close = Close && (Old.ContactCount == 0 || fabsf(Old.Penetration - New.Penetration) <= 1e-4f);
        Exact += Same && memcmp(&Old, &New, sizeof(Manifold)) == 0;
        if (!Close)
        {
            ++Boundary;
            ASSERT_TRUE(OnABoundary(A, B, Old))
                << "pair " << N << ": counts " << Old.ContactCount << " / " << New.ContactCount << ", normals ("
                << Old.Normal.x << ", " << Old.Normal.y << ") / (" << New.Normal.x << ", " << New.Normal.y
                << "), depths " << Old.Penetration << " / " << New.Penetration;
        }
    }
    EXPECT_GT(Touching, Pairs / 4) << "most kinds of overlap are among the pairs";
    EXPECT_LT(Boundary, Pairs / 1000) << "boundary cases stay rare";
    RecordProperty("exact", (int)Exact);
    RecordProperty("boundary", (int)Boundary);
    RecordProperty("touching", (int)Touching);
}

// Boxes for the batched pair path, drawn so that every branch of the test and
// its edge cases come up: sizes and positions on a coarse grid (exact touching,
// equal depths, equal separations), free ones, turns by quarter turns and
// signed zeros, and now and then a size or place no proper box has.
struct BoxDraw
{
    std::mt19937 Rng;

    f32 Uniform(f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); }
    bool Chance(f32 P) { return Uniform(0, 1) < P; }
    f32 Grid(f32 Lo, f32 Hi) { return roundf(Uniform(Lo, Hi) * 8) / 8; }

    f32 Size()
    {
        static const f32 Odd[] = {0, -0.0f, -0.5f, 0.00005f, 0.0002f, 1e-30f, 2.5e18f, 1e30f, INFINITY, NAN};
        if (Chance(0.02f))
        {
            return Odd[Rng() % (sizeof(Odd) / sizeof(Odd[0]))];
        }
        return Chance(0.4f) ? Grid(0.125f, 3) : Uniform(0.05f, 3);
    }

    f32 Angle()
    {
        static const f32 Odd[] = {-0.0f, 1e-30f, 3e38f, INFINITY, NAN};
        f32 Pick = Uniform(0, 1);
        if (Pick < 0.01f)
        {
            return Odd[Rng() % (sizeof(Odd) / sizeof(Odd[0]))];
        }
        if (Pick < 0.35f)
        {
            return 0;
        }
        if (Pick < 0.5f)
        {
            return 1.5707964f * (f32)((i32)(Rng() % 8) - 4);
        }
        return Uniform(-7, 7);
    }

    // The entity carries part of the place and turn, the volume the rest.
    void Box(Entity *E, CollisionVolume *Volume, V2 Centre)
    {
        *E = Entity{};
        *Volume = CollisionVolume{};
        bool OnGrid = Chance(0.5f);
        Volume->Offset = OnGrid ? V2{Grid(-1, 1), Grid(-1, 1)} : V2{Uniform(-1, 1), Uniform(-1, 1)};
        E->P = Centre - Volume->Offset;
        Volume->Dim = V2{Size(), Size()};
        if (Chance(0.5f))
        {
            E->Orientation = Angle();
        }
        else
        {
            Volume->Rotation = Angle();
        }
        E->Volumes = Volume;
    }

    V2 Centre()
    {
        if (Chance(0.1f))
        {
            return V2{Uniform(-1e4f, 1e4f), Uniform(-1e4f, 1e4f)};
        }
        if (Chance(0.005f))
        {
            return V2{NAN, Uniform(-10, 10)};
        }
        return Chance(0.5f) ? V2{Grid(-40, 40), Grid(-10, 30)} : V2{Uniform(-40, 40), Uniform(-10, 30)};
    }

    V2 Near(V2 Centre)
    {
        V2 Step = Chance(0.5f) ? V2{Grid(-3, 3), Grid(-3, 3)} : V2{Uniform(-3, 3), Uniform(-3, 3)};
        return Centre + Step;
    }
};

// The pair path's manifolds are today's to the last bit: every field of every
// pair, for partial batches too, against the frozen copy of the path.
TEST(TestVolumePairs, GivesTheFrozenPathsManifoldsBitForBit)
{
    BoxDraw Draw = {std::mt19937(23)};
    enum
    {
        BatchCount = 12000,
    };
    u32 Pairs = 0, OneContact = 0, TwoContacts = 0, NormalOnly = 0;
    for (u32 Batch = 0; Batch < BatchCount; ++Batch)
    {
        Entity Entities[VolumePairBatchSize][2];
        CollisionVolume Volumes[VolumePairBatchSize][2];
        VolumePair Batched[VolumePairBatchSize];
        u32 Count = Batch % 4 == 3 ? 1 + Draw.Rng() % VolumePairBatchSize : (u32)VolumePairBatchSize;
        for (u32 K = 0; K < Count; ++K)
        {
            V2 Centre = Draw.Centre();
            Draw.Box(&Entities[K][0], &Volumes[K][0], Centre);
            Draw.Box(&Entities[K][1], &Volumes[K][1], Draw.Near(Centre));
            Batched[K] = VolumePair{&Entities[K][0], &Volumes[K][0], &Entities[K][1], &Volumes[K][1]};
        }
        Manifold Expected[VolumePairBatchSize];
        Manifold Actual[VolumePairBatchSize];
        memset(Actual, 0x5A, sizeof(Actual));
        FrozenTestVolumePairs(Expected, Batched, Count);
        TestVolumePairs(Actual, Batched, Count);
        for (u32 K = 0; K < Count; ++K)
        {
            const Manifold &E = Expected[K];
            ASSERT_EQ(memcmp(&E, &Actual[K], sizeof(Manifold)), 0)
                << "batch " << Batch << " pair " << K << ": contacts " << E.ContactCount << " / "
                << Actual[K].ContactCount << ", depth " << E.Penetration << " / " << Actual[K].Penetration;
            ++Pairs;
            OneContact += E.ContactCount == 1;
            TwoContacts += E.ContactCount == 2;
            NormalOnly += E.ContactCount == 0 && (E.Normal.x != 0 || E.Normal.y != 0);
        }
    }
    // The draw reaches the outcomes that matter.
    EXPECT_GT(OneContact, Pairs / 20);
    EXPECT_GT(TwoContacts, Pairs / 20);
    EXPECT_LT(OneContact + TwoContacts, Pairs * 9 / 10) << "separated pairs are among them";
    RecordProperty("pairs", (int)Pairs);
    RecordProperty("normal_without_contacts", (int)NormalOnly);
}

// The same for the test on its own, on hulls of one to four points as well as
// boxes: PolygonToPolygon gives what the frozen test gives, bit for bit.
TEST(PolygonToPolygon, GivesTheFrozenTestsManifoldBitForBit)
{
    BoxDraw Draw = {std::mt19937(31)};
    u32 Pairs = 0, Touching = 0;
    for (int N = 0; N < 100000; ++N)
    {
        Polygon Shapes[2];
        V2 Centre = Draw.Centre();
        for (Polygon &P : Shapes)
        {
            if (Draw.Chance(0.5f))
            {
                P = BoxPolygon(V2{0, 0}, 0.5f * Draw.Size(), 0.5f * Draw.Size());
            }
            else
            {
                V2 Points[4];
                u32 Count = 1 + Draw.Rng() % 4;
                for (u32 K = 0; K < Count; ++K)
                {
                    Points[K] = Draw.Chance(0.5f) ? V2{Draw.Grid(-1.5f, 1.5f), Draw.Grid(-1.5f, 1.5f)}
                                                  : V2{Draw.Uniform(-1.5f, 1.5f), Draw.Uniform(-1.5f, 1.5f)};
                }
                P = SetPolygon(V2{0, 0}, Points, Count);
            }
            P.Rotation = Mat2FromAngle(Draw.Angle());
        }
        Shapes[0].Position = Centre;
        Shapes[1].Position = Draw.Near(Centre);

        Manifold Expected = {};
        Manifold Actual = {};
        FrozenTestPolygonPair(&Expected, &Shapes[0], &Shapes[1]);
        PolygonToPolygon(&Actual, &Shapes[0], &Shapes[1]);
        ASSERT_EQ(memcmp(&Expected, &Actual, sizeof(Manifold)), 0)
            << "pair " << N << ": vertex counts " << Shapes[0].VertexCount << ", " << Shapes[1].VertexCount
            << ", contacts " << Expected.ContactCount << " / " << Actual.ContactCount;
        ++Pairs;
        Touching += Expected.ContactCount > 0;
    }
    EXPECT_GT(Touching, Pairs / 10);
}
