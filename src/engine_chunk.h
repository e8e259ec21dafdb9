// engine_chunk.h - the chunk ground: chunks made around the player as it moves,
// each with its height samples, its ground entity, a triangle mesh of the ground
// built once, and a collision box along the top that exists only while the chunk
// is near the player.
#pragma once

#include "game_interface.h"
#include "engine_entity.h"

struct GameState;
struct TransientState;

// Heights are kept within the 16 rows of a chunk's grid.
#define GroundMaxHeight 16.0f

// Finds CurrentChunk, makes the missing chunks of the band around the player and
// gives or takes the ground boxes. A chunk that cannot be made in full (all 64 in
// use, no entity slot, no volume, no arena room for the samples) is not made; the
// refusal is logged once and the next frame tries again.
void UpdateChunks(GameState *State, TransientState *Transient, V2 PlayerP);

// The box along the top of a ground entity at P; null when the pool is empty.
CollisionVolume *MakeGroundVolume(GameState *State, V2 P);

// The mesh of the 97 samples, in the transient arena. When the arena cannot hold
// the most these heights could need, the mesh is empty (no vertices).
GroundMesh BuildGroundMesh(TransientState *Transient, V2 *HeightSamples);

// The points of a marching-squares cell: its corners, then where the surface
// crosses each edge.
enum CellPoint
{
    Cell_BL,
    Cell_BR,
    Cell_TR,
    Cell_TL,
    Cell_Bot,
    Cell_Top,
    Cell_Left,
    Cell_Right,

    CellPointCount,
};

enum
{
    MaxCellVertexCount = 12, // the saddles: four triangles
};

// Appends the triangles of one corner case (bits: 1 bottom left, 2 bottom right,
// 4 top right, 8 top left inside the ground) over the cell's points.
void EmitGroundCase(GroundMesh *Mesh, u32 Case, const V2 *Points);

// One marching-squares cell from y = A to y = B between the samples C (left) and
// D (right); appends its triangles to the mesh.
void EmitGroundCell(GroundMesh *Mesh, f32 A, f32 B, V2 C, V2 D);

// Appends the points as vertices (x, y, 1, 0) after the mesh's last vertex.
void AppendVertices(GroundMesh *Mesh, V2 *Points, u32 N);
