// engine_chunk.cpp - streaming the world's chunks around the player, the ground's
// collision box and the ground mesh (marching squares over the height samples).
#include "korvel.h"

static const f32 SampleStep = 1.0f / 6.0f;

// The samples feed float-to-integer conversions and the mesh: NaN counts as 0,
// and anything outside 0..16 is clamped into the chunk's grid.
static f32 ClampHeight(f32 Y)
{
    if (!(Y >= 0.0f))
    {
        return 0.0f;
    }
    return Y > GroundMaxHeight ? GroundMaxHeight : Y;
}

CollisionVolume *MakeGroundVolume(GameState *State, V2 P)
{
    CollisionVolume *Volume = AllocateCollisionVolume(State);
    if (Volume)
    {
        // The segment under the chunk, (P.x - 8) to (P.x + 8), is 16 long; the box is
        // 0.1 wider so that neighbouring chunks' boxes overlap, centred on it.
        Volume->Offset = V2{0.0f, 6.0f - P.y - 0.31f};
        Volume->Dim = V2{16.1f, 0.6f};
        Volume->Rotation = 0.0f;
    }
    return Volume;
}

void AppendVertices(GroundMesh *Mesh, V2 *Points, u32 N)
{
    TexturedVertex *Out = Mesh->Vertices + Mesh->VertexCount;
    for (u32 Index = 0; Index < N; ++Index)
    {
        Out[Index].P = Points[Index];
        Out[Index].UV = V2{1.0f, 0.0f};
    }
    Mesh->VertexCount += N;
}

// Where (y - height) is zero along an edge; 0 when the edge is not crossed, since
// such a point is never emitted.
static f32 EdgeZero(f32 Near, f32 Far)
{
    f32 Denominator = Far - Near;
    return Denominator != 0.0f ? -Near / Denominator : 0.0f;
}

struct CellCase
{
    u8 Count; // vertices, three per triangle
    u8 Points[MaxCellVertexCount];
};

// The triangles of each corner case, in vertex order. The saddles (5, 10) are
// filled as one region around the centre.
static const CellCase CellCases[16] = {
    {0, {}},
    {3, {Cell_Left, Cell_Bot, Cell_BL}},
    {3, {Cell_Right, Cell_BR, Cell_Bot}},
    {6, {Cell_Right, Cell_BR, Cell_BL, Cell_BL, Cell_Left, Cell_Right}},
    {3, {Cell_Top, Cell_TR, Cell_Right}},
    {12, {Cell_Top, Cell_TR, Cell_Right, Cell_Top, Cell_Right, Cell_Bot, Cell_Top, Cell_Bot, Cell_BL, Cell_Top,
          Cell_BL, Cell_Left}},
    {6, {Cell_Top, Cell_TR, Cell_BR, Cell_Bot, Cell_Top, Cell_BR}},
    {9, {Cell_Top, Cell_TR, Cell_BR, Cell_Top, Cell_BR, Cell_BL, Cell_Top, Cell_BL, Cell_Left}},
    {3, {Cell_TL, Cell_Top, Cell_Left}},
    {6, {Cell_TL, Cell_Top, Cell_Bot, Cell_Bot, Cell_BL, Cell_TL}},
    {12, {Cell_TL, Cell_Top, Cell_Right, Cell_TL, Cell_Right, Cell_BR, Cell_TL, Cell_BR, Cell_Bot, Cell_TL,
          Cell_Bot, Cell_Left}},
    {9, {Cell_TL, Cell_Top, Cell_Right, Cell_TL, Cell_Right, Cell_BR, Cell_TL, Cell_BR, Cell_BL}},
    {6, {Cell_TL, Cell_TR, Cell_Right, Cell_Right, Cell_Left, Cell_TL}},
    {9, {Cell_TL, Cell_TR, Cell_Right, Cell_TL, Cell_Right, Cell_Bot, Cell_TL, Cell_Bot, Cell_BL}},
    {9, {Cell_TL, Cell_TR, Cell_BR, Cell_TL, Cell_BR, Cell_Bot, Cell_TL, Cell_Bot, Cell_Left}},
    {6, {Cell_TL, Cell_TR, Cell_BR, Cell_TL, Cell_BR, Cell_BL}},
};

void EmitGroundCase(GroundMesh *Mesh, u32 Case, const V2 *Points)
{
    const CellCase *Cell = CellCases + (Case & 15);
    V2 Triangles[MaxCellVertexCount];
    for (u32 Index = 0; Index < Cell->Count; ++Index)
    {
        Triangles[Index] = Points[Cell->Points[Index]];
    }
    AppendVertices(Mesh, Triangles, Cell->Count);
}

void EmitGroundCell(GroundMesh *Mesh, f32 A, f32 B, V2 C, V2 D)
{
    u32 Case = (A <= C.y ? 1u : 0u) | (A <= D.y ? 2u : 0u) | (B <= D.y ? 4u : 0u) | (B <= C.y ? 8u : 0u);
    if (Case == 0)
    {
        return;
    }

    f32 BotT = EdgeZero(A - C.y, A - D.y);
    f32 TopT = EdgeZero(B - C.y, B - D.y);
    f32 LeftT = EdgeZero(B - C.y, A - C.y);
    f32 RightT = EdgeZero(B - D.y, A - D.y);
    V2 Points[CellPointCount];
    Points[Cell_BL] = V2{C.x, A};
    Points[Cell_BR] = V2{D.x, A};
    Points[Cell_TR] = V2{D.x, B};
    Points[Cell_TL] = V2{C.x, B};
    Points[Cell_Bot] = V2{C.x + BotT * (D.x - C.x), A};
    Points[Cell_Top] = V2{C.x + TopT * (D.x - C.x), B};
    Points[Cell_Left] = V2{C.x, B + LeftT * (A - B)};
    Points[Cell_Right] = V2{D.x, B + RightT * (A - B)};

    EmitGroundCase(Mesh, Case, Points);
}

// One column of the grid: its rows in sixths, from the lowest and highest of its
// seven samples. Rows below the surface are one coarse cell each; the rows the
// surface passes through are cut into 6 x 6 fine cells.
struct GroundColumn
{
    u32 LowRow;
    u32 HighRow;
};

static GroundColumn MeasureColumn(V2 *Samples, u32 Start)
{
    f32 Low = 96.0f;
    f32 High = 0.0f;
    for (u32 K = Start; K <= Start + 6; ++K)
    {
        f32 Y = ClampHeight(Samples[K].y);
        Low = Y < Low ? Y : Low;
        High = Y > High ? Y : High;
    }
    GroundColumn Column = {(u32)Low * 6, (u32)High * 6};
    return Column;
}

// The most vertices the mesh of these samples can take: a coarse cell at most two
// triangles, a fine row 36 cells of at most four.
static u32 GroundMeshVertexBound(V2 *Samples)
{
    u32 Bound = 0;
    for (u32 Start = 0; Start + 6 < ChunkHeightSampleCount; Start += 6)
    {
        GroundColumn Column = MeasureColumn(Samples, Start);
        for (u32 Off = 0; Off <= Column.HighRow && Off < 96; Off += 6)
        {
            Bound += Off < Column.LowRow ? 6 : 36 * MaxCellVertexCount;
        }
    }
    return Bound;
}

static V2 ClampedSample(V2 *Samples, u32 K)
{
    return V2{Samples[K].x, ClampHeight(Samples[K].y)};
}

GroundMesh BuildGroundMesh(TransientState *Transient, V2 *HeightSamples)
{
    GroundMesh Mesh = {};
    MemoryArena *Arena = &Transient->Arena;
    u32 Bound = GroundMeshVertexBound(HeightSamples);
    // Room for the worst case is taken first; the arena keeps only what was written.
    TexturedVertex *Vertices = PushArray(Arena, Bound, TexturedVertex);
    if (!Vertices)
    {
        return Mesh;
    }
    Mesh.Vertices = Vertices;

    for (u32 Start = 0; Start + 6 < ChunkHeightSampleCount; Start += 6)
    {
        GroundColumn Column = MeasureColumn(HeightSamples, Start);
        for (u32 Off = 0; Off <= Column.HighRow && Off < 96; Off += 6)
        {
            if (Off < Column.LowRow)
            {
                EmitGroundCell(&Mesh, (f32)Off / 6.0f, (f32)Off / 6.0f + 1.0f, ClampedSample(HeightSamples, Start),
                               ClampedSample(HeightSamples, Start + 6));
                continue;
            }
            for (u32 J = Start + 1; J <= Start + 6; ++J)
            {
                for (u32 K = 0; K < 6; ++K)
                {
                    f32 A = (f32)(Off + K) * SampleStep;
                    EmitGroundCell(&Mesh, A, A + SampleStep, ClampedSample(HeightSamples, J - 1),
                                   ClampedSample(HeightSamples, J));
                }
            }
        }
    }
    Arena->Used = (u64)((u8 *)(Vertices + Mesh.VertexCount) - Arena->Base);
    return Mesh;
}

// A new chunk with its samples, ground entity, box and mesh. Everything but the
// mesh is checked before anything is taken, so a refused chunk leaves nothing half
// made; a mesh that does not fit leaves the chunk without one.
static void MakeChunk(GameState *State, TransientState *Transient, i32 ChunkIndex)
{
    if (Transient->ChunkCount >= MaxChunkCount)
    {
        LogRefusal(GameRefusal_ChunkTableFull);
        return;
    }
    if (!HasFreeEntitySlot(State))
    {
        LogRefusal(GameRefusal_EntityTableFull);
        return;
    }
    if (!HasFreeCollisionVolume(State))
    {
        LogRefusal(GameRefusal_VolumePoolEmpty);
        return;
    }
    V2 *Samples = PushArray(&Transient->Arena, ChunkHeightSampleCount, V2);
    if (!Samples)
    {
        return;
    }

    WorldChunk *Chunk = AddChunk(Transient, ChunkIndex);
    Chunk->HeightSamples = Samples;
    for (u32 K = 0; K < ChunkHeightSampleCount; ++K)
    {
        Samples[K] = V2{Chunk->ChunkPos.x + (f32)K * SampleStep, 6.0f};
    }

    V2 GroundP = V2{Chunk->ChunkPos.x + 8.0f, 8.0f};
    u32 Ground = AddGround(State, GroundP, MakeGroundVolume(State, GroundP));
    Entity *G = State->Entities + Ground;
    G->GroundMesh = BuildGroundMesh(Transient, Samples);
    AddChunkEntity(Chunk, G);
}

void UpdateChunks(GameState *State, TransientState *Transient, V2 PlayerP)
{
    Transient->CurrentChunk = FindChunk(Transient, ChunkIndexForX(PlayerP.x));

    V2 LoadMin = PlayerP - V2{17, 16};
    V2 LoadMax = PlayerP + V2{17, 16};
    // Three columns, 16 apart, from 18 left of the player. The count is fixed as
    // well as the end, so a position where adding 16 changes nothing still ends.
    f32 X = PlayerP.x - 18.0f;
    for (u32 Column = 0; Column < 3 && X <= PlayerP.x + 18.0f; ++Column, X += 16.0f)
    {
        i32 ChunkIndex = ChunkIndexForX(X);
        WorldChunk *Chunk = FindChunk(Transient, ChunkIndex);
        if (!Chunk)
        {
            MakeChunk(State, Transient, ChunkIndex);
            continue;
        }
        if (Chunk->EntityCount == 0)
        {
            continue;
        }
        Entity *G = Chunk->Entities[0];
        if (InRectangle(G->P, LoadMin, LoadMax))
        {
            if (!G->Volumes)
            {
                G->Volumes = MakeGroundVolume(State, G->P);
            }
        }
        else if (G->Volumes)
        {
            FreeCollisionVolumes(State, G->Volumes);
            G->Volumes = 0;
        }
    }
}
