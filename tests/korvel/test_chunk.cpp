// The chunk ground: chunks made and looked up around the player, the ground box
// coming and going, the ground mesh and its marching-squares cells, and the
// limits (64 chunks, a full table or pool or arena, heights out of range, x that
// is not a usable number).
#include "korvel_fixture.h"
#include <gtest/gtest.h>
#include <math.h>

// A GameState with its null entity and a TransientState whose arena is a heap
// block of exactly the given size, so that a write past it is caught.
struct ChunkWorld
{
    CapturedLog Log;
    GameStateBox Box;
    GameState *State = Box.State;
    TransientState *Transient = (TransientState *)calloc(1, sizeof(TransientState));
    u8 *ArenaMemory;

    explicit ChunkWorld(u64 ArenaSize = 1 << 20)
    {
        ArenaMemory = (u8 *)malloc(ArenaSize ? ArenaSize : 1);
        InitializeArena(&Transient->Arena, ArenaSize, ArenaMemory);
        AddEntity(State, EntityType_Null);
    }
    ~ChunkWorld()
    {
        free(ArenaMemory);
        free(Transient);
    }
    void Update(f32 PlayerX) { UpdateChunks(State, Transient, V2{PlayerX, 6}); }
    WorldChunk *Chunk(i32 Index) { return FindChunk(Transient, Index); }
    Entity *Ground(i32 Index) { return Chunk(Index)->Entities[0]; }
};

static const u64 ChunkBytes = 97 * sizeof(V2) + 1152 * sizeof(TexturedVertex);

TEST(ChunkGround, ChunkZeroHasItsSamplesGroundEntityBoxAndMesh)
{
    ChunkWorld World;
    World.Update(1.0f);
    WorldChunk *Chunk = World.Chunk(0);
    ASSERT_NE(Chunk, nullptr);
    EXPECT_EQ(Chunk->ChunkPos.x, 0.0f);
    EXPECT_EQ(Chunk->ChunkPos.y, 0.0f);
    for (u32 K = 0; K < 97; ++K)
    {
        EXPECT_EQ(Chunk->HeightSamples[K].x, (f32)K * (1.0f / 6.0f)) << K;
        EXPECT_EQ(Chunk->HeightSamples[K].y, 6.0f) << K;
    }
    EXPECT_EQ(Chunk->HeightSamples[96].x, 16.0f);

    ASSERT_EQ(Chunk->EntityCount, 1u);
    Entity *G = Chunk->Entities[0];
    EXPECT_EQ(G->Type, (u32)EntityType_Ground);
    EXPECT_EQ(G->P.x, 8.0f);
    EXPECT_EQ(G->P.y, 8.0f);
    EXPECT_EQ(G->Static, 1);
    EXPECT_EQ(G->Collides, 1);
    ASSERT_NE(G->Volumes, nullptr);
    EXPECT_EQ(G->Volumes->Next, nullptr) << "exactly one box";
    EXPECT_EQ(G->Volumes->Offset.x, 0.0f);
    EXPECT_FLOAT_EQ(G->Volumes->Offset.y, -2.31f);
    EXPECT_EQ(G->Volumes->Dim.x, 16.1f);
    EXPECT_EQ(G->Volumes->Dim.y, 0.6f);
    EXPECT_EQ(G->Volumes->Rotation, 0.0f);

    // Flat ground at 6: per column six coarse cells and one row of fine cells, of
    // which only the lowest (a zero-height quad at y = 6) has triangles.
    GroundMesh Mesh = G->GroundMesh;
    ASSERT_EQ(Mesh.VertexCount, 1152u);
    V2 FirstSix[6] = {{0, 1}, {1, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 0}};
    for (u32 K = 0; K < 6; ++K)
    {
        EXPECT_EQ(Mesh.Vertices[K].P.x, FirstSix[K].x) << K;
        EXPECT_EQ(Mesh.Vertices[K].P.y, FirstSix[K].y) << K;
    }
    for (u32 K = 0; K < Mesh.VertexCount; ++K)
    {
        TexturedVertex V = Mesh.Vertices[K];
        ASSERT_TRUE(V.P.y >= 0.0f && V.P.y <= 6.0f) << K << ": " << V.P.y;
        ASSERT_TRUE(V.P.x >= 0.0f && V.P.x <= 16.0f) << K << ": " << V.P.x;
        ASSERT_EQ(V.UV.x, 1.0f);
        ASSERT_EQ(V.UV.y, 0.0f);
    }

    // The arena keeps the samples and the written vertices of each chunk, not the
    // room taken for the worst case while building.
    EXPECT_EQ(World.Transient->Arena.Used, 3 * ChunkBytes);
}

TEST(ChunkGround, PlayerAtXOneLooksAtChunksMinusTwoToZero)
{
    ChunkWorld World;
    World.Update(1.0f);
    ASSERT_EQ(World.Transient->ChunkCount, 3u);
    i32 Expected[3] = {-2, -1, 0}; // columns at x = -17, -1 and 15
    for (u32 K = 0; K < 3; ++K)
    {
        EXPECT_EQ(World.Transient->Chunks[K].ChunkIndex, Expected[K]);
        EXPECT_EQ(World.Transient->Chunks[K].ChunkPos.x, (f32)Expected[K] * 16.0f);
        EXPECT_EQ(World.Transient->Chunks[K].Entities[0], World.State->Entities + 1 + K) << "grounds in order";
    }
    EXPECT_EQ(World.Transient->CurrentChunk, nullptr) << "looked up before the pass makes the chunks";

    // The next frame makes nothing new and finds the player's chunk; the chunk
    // whose ground (x = -24) lies outside the load rectangle gives its box back.
    u64 Used = World.Transient->Arena.Used;
    World.Update(1.0f);
    EXPECT_EQ(World.Transient->CurrentChunk, World.Transient->Chunks + 2);
    EXPECT_EQ(World.Transient->ChunkCount, 3u);
    EXPECT_EQ(World.State->EntityCount, 4u);
    EXPECT_EQ(World.Transient->Arena.Used, Used);
    EXPECT_EQ(World.Ground(-2)->Volumes, nullptr);
    EXPECT_NE(World.Ground(-1)->Volumes, nullptr);
    EXPECT_NE(World.Ground(0)->Volumes, nullptr);

    // No chunk holds a player left of every chunk made so far.
    World.Update(-40.0f);
    EXPECT_EQ(World.Transient->CurrentChunk, nullptr);
}

TEST(ChunkGround, FarChunkLosesItsBoxKeepsItsMeshAndGetsABoxBack)
{
    ChunkWorld World;
    World.Update(1.0f);
    Entity *G = World.Ground(-1); // at x = -8
    CollisionVolume *Box = G->Volumes;
    ASSERT_NE(Box, nullptr);
    GroundMesh Mesh = G->GroundMesh;

    World.Update(12.0f); // 20 units from the ground of chunk -1
    EXPECT_EQ(G->Volumes, nullptr);
    // The box went back to the pool, which handed it to chunk 1, made next in the pass.
    ASSERT_NE(World.Chunk(1), nullptr) << "the column at x = 26 made chunk 1";
    EXPECT_EQ(World.Ground(1)->Volumes, Box);
    EXPECT_EQ(G->GroundMesh.Vertices, Mesh.Vertices);
    EXPECT_EQ(G->GroundMesh.VertexCount, 1152u);
    EXPECT_EQ(G->Removed, 0);

    World.Update(1.0f);
    ASSERT_NE(G->Volumes, nullptr);
    EXPECT_FLOAT_EQ(G->Volumes->Offset.y, -2.31f);
    EXPECT_EQ(G->Volumes->Dim.x, 16.1f);
    EXPECT_EQ(G->Volumes->Next, nullptr);
}

TEST(ChunkGround, ChunkIndexForXIsDefinedForEveryX)
{
    struct Case
    {
        f32 X;
        i32 Index;
    } Cases[] = {
        {0.5f, 0}, {15.9f, 0}, {16.0f, 1}, {0.0f, -1}, {-0.0f, -1}, {-0.5f, -1}, {-15.9f, -1}, {-16.0f, -2},
        {1e6f, 62500}, {-1e6f, -62501},
        {NAN, 0}, {INFINITY, INT32_MAX}, {-INFINITY, INT32_MIN}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN},
        {17179869184.0f, 1073741824}, {34359738368.0f, INT32_MAX}, {-34359738368.0f, INT32_MIN},
    };
    for (const Case &C : Cases)
    {
        EXPECT_EQ(ChunkIndexForX(C.X), C.Index) << C.X;
    }

    // A player at such an x looks at three columns at most and the pass ends.
    f32 Far[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    for (f32 X : Far)
    {
        ChunkWorld World;
        World.Update(X);
        EXPECT_LE(World.Transient->ChunkCount, 3u) << X;
        for (u32 K = 0; K < World.Transient->ChunkCount; ++K)
        {
            Entity *G = World.Transient->Chunks[K].Entities[0];
            EXPECT_TRUE(isfinite(G->P.x)) << X;
        }
        World.Update(X);
        EXPECT_LE(World.Transient->ChunkCount, 3u) << X;
    }
}

// What the chunk pass refuses, and that a refused chunk takes nothing.
TEST(ChunkGround, RefusedChunkTakesNothingAndIsLoggedOnce)
{
    struct Case
    {
        const char *Name;
        const char *LogText;
    } Cases[] = {
        {"65th chunk", "64 world chunks"},
        {"entity table full", "entity table is full"},
        {"volume pool empty", "collision-volume pool is empty"},
        {"arena full", "memory arena is full"},
    };
    for (const Case &C : Cases)
    {
        ChunkWorld World(64 * ChunkBytes + 4096);
        std::string Name = C.Name;
        f32 X = 1.0f;
        if (Name == "65th chunk")
        {
            // Every step of 16 to the right makes one more chunk.
            while (World.Transient->ChunkCount < 64)
            {
                World.Update(X);
                X += 16.0f;
            }
        }
        else
        {
            World.Update(X);
            X = 60.0f; // needs chunks 2 to 4
        }
        if (Name == "entity table full")
        {
            while (World.State->EntityCount < MaxEntityCount)
            {
                AddEntity(World.State, EntityType_Block);
            }
        }
        if (Name == "volume pool empty")
        {
            while (AllocateCollisionVolume(World.State))
            {
            }
        }
        if (Name == "arena full")
        {
            World.Transient->Arena.Used = World.Transient->Arena.Size - 8;
        }
        World.Transient->SoundCount = 0x5A5A; // the fields after Chunks stay as they were
        u32 Chunks = World.Transient->ChunkCount;
        u32 Entities = World.State->EntityCount;
        u32 Volumes = World.State->CollisionVolumeCount;
        CollisionVolume *FreeVolumes = World.State->FirstFreeCollisionVolume;
        u64 Used = World.Transient->Arena.Used;
        for (int Frame = 0; Frame < 3; ++Frame)
        {
            World.Update(X);
        }
        EXPECT_EQ(World.Transient->ChunkCount, Chunks) << C.Name;
        EXPECT_EQ(World.State->EntityCount, Entities) << C.Name;
        EXPECT_EQ(World.State->CollisionVolumeCount, Volumes) << C.Name;
        EXPECT_EQ(World.Transient->Arena.Used, Used) << C.Name;
        EXPECT_EQ(World.Transient->SoundCount, 0x5A5A) << C.Name;
        if (Name == "65th chunk")
        {
            EXPECT_EQ(World.Transient->CurrentChunk, nullptr) << "the player's chunk was never made";
        }
        else
        {
            EXPECT_EQ(World.State->FirstFreeCollisionVolume, FreeVolumes) << C.Name;
        }
        EXPECT_EQ(World.Log.Count(C.LogText), 1u) << C.Name;
    }
}

TEST(ChunkGround, ChunkKeepsAnEmptyMeshWhenTheArenaCannotHoldIt)
{
    // Room for three chunks and the samples of a fourth, not for its mesh.
    ChunkWorld World(3 * ChunkBytes + 97 * sizeof(V2) + 1000);
    World.Update(1.0f);
    u64 Used = World.Transient->Arena.Used;
    World.Update(12.0f); // makes chunk 1
    WorldChunk *Chunk = World.Chunk(1);
    ASSERT_NE(Chunk, nullptr);
    Entity *G = Chunk->Entities[0];
    EXPECT_EQ(G->GroundMesh.VertexCount, 0u);
    EXPECT_EQ(G->GroundMesh.Vertices, nullptr);
    EXPECT_NE(G->Volumes, nullptr) << "the chunk still has its ground box";
    EXPECT_EQ(World.Transient->Arena.Used, Used + 97 * sizeof(V2));
    EXPECT_EQ(World.Log.Count("memory arena is full"), 1u);
}

// Heights outside 0..16, NaN and slopes: the mesh stays in the chunk's grid.
TEST(ChunkGround, MeshStaysInTheGridForAnyHeights)
{
    struct Case
    {
        const char *Name;
        f32 (*Height)(u32 K);
        u32 VertexCount; // 0: not fixed here
    } Cases[] = {
        {"below 0", [](u32) { return -3.0f; }, 0},
        {"above 16", [](u32) { return 40.0f; }, 16 * 16 * 6},
        {"NaN", [](u32) { return NAN; }, 0},
        {"infinite", [](u32 K) { return K % 2 ? INFINITY : -INFINITY; }, 0},
        {"ramp 0 to 16", [](u32 K) { return (f32)K / 6.0f; }, 0},
        {"zigzag", [](u32 K) { return K % 2 ? 2.5f : 7.25f; }, 0},
    };
    for (const Case &C : Cases)
    {
        ChunkWorld World(4 << 20);
        V2 Samples[97];
        for (u32 K = 0; K < 97; ++K)
        {
            Samples[K] = V2{32.0f + (f32)K / 6.0f, C.Height(K)};
        }
        GroundMesh Mesh = BuildGroundMesh(World.Transient, Samples);
        EXPECT_EQ(Mesh.VertexCount % 3, 0u) << C.Name;
        if (C.VertexCount)
        {
            EXPECT_EQ(Mesh.VertexCount, C.VertexCount) << C.Name;
        }
        EXPECT_EQ(World.Transient->Arena.Used, Mesh.VertexCount * sizeof(TexturedVertex)) << C.Name;
        for (u32 K = 0; K < Mesh.VertexCount; ++K)
        {
            V2 P = Mesh.Vertices[K].P;
            ASSERT_TRUE(P.y >= 0.0f && P.y <= 16.0f) << C.Name << " " << K << ": " << P.y;
            ASSERT_TRUE(P.x >= 32.0f && P.x <= 48.0f) << C.Name << " " << K << ": " << P.x;
        }
    }
}

struct CellVertices
{
    TexturedVertex Vertices[MaxCellVertexCount + 1] = {};
    GroundMesh Mesh = {0, 0, Vertices};
};

// Every case's triangles, named by their points, in the order they are written.
TEST(GroundCell, EachCaseWritesItsTrianglesInOrder)
{
    const char *Names[CellPointCount] = {"BL", "BR", "TR", "TL", "Bot", "Top", "Left", "Right"};
    const char *Expected[16] = {
        "",
        "Left Bot BL",
        "Right BR Bot",
        "Right BR BL BL Left Right",
        "Top TR Right",
        "Top TR Right Top Right Bot Top Bot BL Top BL Left",
        "Top TR BR Bot Top BR",
        "Top TR BR Top BR BL Top BL Left",
        "TL Top Left",
        "TL Top Bot Bot BL TL",
        "TL Top Right TL Right BR TL BR Bot TL Bot Left",
        "TL Top Right TL Right BR TL BR BL",
        "TL TR Right Right Left TL",
        "TL TR Right TL Right Bot TL Bot BL",
        "TL TR BR TL BR Bot TL Bot Left",
        "TL TR BR TL BR BL",
    };
    V2 Points[CellPointCount];
    for (u32 K = 0; K < CellPointCount; ++K)
    {
        Points[K] = V2{(f32)K, -1.0f};
    }
    for (u32 Case = 0; Case < 16; ++Case)
    {
        CellVertices Out;
        EmitGroundCase(&Out.Mesh, Case, Points);
        std::string Written;
        for (u32 K = 0; K < Out.Mesh.VertexCount; ++K)
        {
            Written += (K ? " " : "") + std::string(Names[(int)Out.Vertices[K].P.x]);
        }
        EXPECT_EQ(Written, Expected[Case]) << "case " << Case;
    }
}

// Cells between x = 10 and 12, hand-computed. The surface height at each edge
// decides the case; with the bottom below the top only 0-3, 6, 7, 9, 11 and 15
// can arise, with the two swapped 4, 8, 12, 13 and 14. The saddles 5 and 10 need
// the ground to be inside at one corner of an edge and outside at the other end
// of the same height, which a height per edge never gives.
TEST(GroundCell, CellsGiveTheirHandComputedTriangles)
{
    struct Case
    {
        u32 Bits;
        f32 A, B, LeftHeight, RightHeight;
        std::vector<V2> Triangles;
    } Cases[] = {
        {0, 0, 1, -1, -1, {}},
        {1, 0, 1, 0.5f, -0.5f, {{10, 0.5f}, {11, 0}, {10, 0}}},
        {2, 0, 1, -0.5f, 0.5f, {{12, 0.5f}, {12, 0}, {11, 0}}},
        {3, 0, 1, 0.5f, 0.25f, {{12, 0.25f}, {12, 0}, {10, 0}, {10, 0}, {10, 0.5f}, {12, 0.25f}}},
        {3, 0, 1, 0.5f, 0.5f, {{12, 0.5f}, {12, 0}, {10, 0}, {10, 0}, {10, 0.5f}, {12, 0.5f}}},
        {6, 0, 1, -0.5f, 1.5f, {{11.5f, 1}, {12, 1}, {12, 0}, {10.5f, 0}, {11.5f, 1}, {12, 0}}},
        {7, 0, 1, 0.5f, 1.5f, {{11, 1}, {12, 1}, {12, 0}, {11, 1}, {12, 0}, {10, 0}, {11, 1}, {10, 0}, {10, 0.5f}}},
        {9, 0, 1, 1.5f, -0.5f, {{10, 1}, {10.5f, 1}, {11.5f, 0}, {11.5f, 0}, {10, 0}, {10, 1}}},
        {11, 0, 1, 1.5f, 0.5f, {{10, 1}, {11, 1}, {12, 0.5f}, {10, 1}, {12, 0.5f}, {12, 0}, {10, 1}, {12, 0}, {10, 0}}},
        {15, 0, 1, 2, 2, {{10, 1}, {12, 1}, {12, 0}, {10, 1}, {12, 0}, {10, 0}}},
        {4, 1, 0, -0.5f, 0.5f, {{11, 0}, {12, 0}, {12, 0.5f}}},
        {8, 1, 0, 0.5f, -0.5f, {{10, 0}, {11, 0}, {10, 0.5f}}},
        {12, 1, 0, 0.5f, 0.25f, {{10, 0}, {12, 0}, {12, 0.25f}, {12, 0.25f}, {10, 0.5f}, {10, 0}}},
        {13, 1, 0, 1.5f, 0.5f, {{10, 0}, {12, 0}, {12, 0.5f}, {10, 0}, {12, 0.5f}, {11, 1}, {10, 0}, {11, 1}, {10, 1}}},
        {14, 1, 0, 0.5f, 1.5f, {{10, 0}, {12, 0}, {12, 1}, {10, 0}, {12, 1}, {11, 1}, {10, 0}, {11, 1}, {10, 0.5f}}},
    };
    for (const Case &C : Cases)
    {
        CellVertices Out;
        EmitGroundCell(&Out.Mesh, C.A, C.B, V2{10, C.LeftHeight}, V2{12, C.RightHeight});
        ASSERT_EQ(Out.Mesh.VertexCount, C.Triangles.size()) << "case " << C.Bits;
        for (u32 K = 0; K < Out.Mesh.VertexCount; ++K)
        {
            EXPECT_EQ(Out.Vertices[K].P.x, C.Triangles[K].x) << "case " << C.Bits << " vertex " << K;
            EXPECT_EQ(Out.Vertices[K].P.y, C.Triangles[K].y) << "case " << C.Bits << " vertex " << K;
            EXPECT_EQ(Out.Vertices[K].UV.x, 1.0f);
            EXPECT_EQ(Out.Vertices[K].UV.y, 0.0f);
        }
    }
}
