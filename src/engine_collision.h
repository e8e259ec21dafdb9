// engine_collision.h - boxes turned into small convex polygons, and the
// separating-axis test between two of them with contact clipping.
//
// The simulation builds a polygon for each collision box of a pair it tests
// (laid out in lanes, PolygonLanes, as the test reads it), tests the pair and
// feeds every Manifold with contacts to its solver. Polygons live on the
// caller's stack; nothing here allocates.
#pragma once

#include "game_interface.h"
#include "engine_lanes.h"

struct Entity;

enum
{
    MaxPolygonVertexCount = 4,
};

// m00, m01 / m10, m11: M.v takes a polygon-frame vector into the world, the
// transpose takes a world vector back into the frame.
struct Mat2
{
    f32 m00, m01, m10, m11;
};

struct Polygon
{
    V2 Position;
    V2 Normals[MaxPolygonVertexCount];  // normal i belongs to the edge from vertex i to i + 1
    V2 Vertices[MaxPolygonVertexCount]; // hull, counter-clockwise from the rightmost point
    u32 VertexCount;
    Mat2 Rotation;
};

struct Manifold
{
    Entity *A;
    Entity *B;
    u32 IndexA;
    u32 IndexB;
    f32 Penetration;
    V2 Normal; // from A towards B
    V2 Contacts[2];
    u32 ContactCount; // 0 means no collision
    f32 Restitution;
    f32 DynamicFriction;
    f32 StaticFriction;
};

// The rotation by Angle: (cos, -sin / sin, cos).
Mat2 Mat2FromAngle(f32 Angle);
V2 Mul(Mat2 M, V2 V);          // frame to world
V2 MulTranspose(Mat2 M, V2 V); // world to frame

// The hull of the first min(Count, 4) points with its outward normals. Leaves
// Rotation for the caller to set. Count must be at least 1.
Polygon SetPolygon(V2 Position, const V2 *Points, u32 Count);

// What SetPolygon gives for the four corners (-w/2, -h/2), (w/2, -h/2),
// (w/2, h/2), (-w/2, h/2) of a box, bit for bit, without the hull walk when the
// box is proper (the walk still runs for degenerate or non-finite sizes), and
// without SetPolygon's timed block: the caller counts it.
Polygon BoxPolygon(V2 Position, f32 HalfW, f32 HalfH);
void SetBoxPolygon(Polygon *Result, V2 Position, f32 HalfW, f32 HalfH);

// A polygon as the test reads it: vertices and face normals in its own frame,
// one per lane. A polygon of fewer than four vertices repeats its vertex 0 and
// its face 0 in the spare lanes, so a spare face never wins over face 0.
struct PolygonLanes
{
    F4 VertexX, VertexY;
    F4 NormalX, NormalY;
    Mat2 Rotation;
    V2 Position;
    u32 VertexCount;
};

void SetPolygonLanes(PolygonLanes *Result, const Polygon *P);
// SetBoxPolygon's polygon in lanes, in one step for a proper box. Leaves
// Rotation for the caller to set.
void SetBoxLanes(PolygonLanes *Result, V2 Position, f32 HalfW, f32 HalfH);

// Fills Normal, Penetration and Contacts of M when A and B overlap; otherwise
// leaves M as the caller cleared it.
void PolygonToPolygon(Manifold *M, const Polygon *A, const Polygon *B);
// PolygonToPolygon without its timed block, for a caller that counts it.
void TestPolygonPair(Manifold *M, const Polygon *A, const Polygon *B);
// The same test on polygons already in lanes.
void TestPolygonLanes(Manifold *M, const PolygonLanes *A, const PolygonLanes *B);

f32 FindAxisLeastPenetration(u32 *FaceIndex, const Polygon *A, const Polygon *B);
V2 GetSupport(const Polygon *P, V2 Direction);
void FindIncidentFace(V2 *Incident, const Polygon *Reference, const Polygon *IncidentPolygon, u32 ReferenceIndex);
u32 ClipSegment(V2 Normal, f32 Offset, V2 *Points);
// Scales V to unit length when it is longer than 1e-4; returns the length it had.
f32 NormalizeInPlace(V2 *V);

ASSERT_FIELD_ORDER(Mat2, m00, m01);
ASSERT_FIELD_ORDER(Mat2, m01, m10);
ASSERT_FIELD_ORDER(Mat2, m10, m11);
ASSERT_FIELD_ORDER(Polygon, Position, Normals);
ASSERT_FIELD_ORDER(Polygon, Normals, Vertices);
ASSERT_FIELD_ORDER(Polygon, Vertices, VertexCount);
ASSERT_FIELD_ORDER(Polygon, VertexCount, Rotation);
ASSERT_FIELD_ORDER(Manifold, A, B);
ASSERT_FIELD_ORDER(Manifold, B, IndexA);
ASSERT_FIELD_ORDER(Manifold, IndexA, IndexB);
ASSERT_FIELD_ORDER(Manifold, IndexB, Penetration);
ASSERT_FIELD_ORDER(Manifold, Penetration, Normal);
ASSERT_FIELD_ORDER(Manifold, Normal, Contacts);
ASSERT_FIELD_ORDER(Manifold, Contacts, ContactCount);
ASSERT_FIELD_ORDER(Manifold, ContactCount, Restitution);
ASSERT_FIELD_ORDER(Manifold, Restitution, DynamicFriction);
ASSERT_FIELD_ORDER(Manifold, DynamicFriction, StaticFriction);
// The frame's manifolds grow one push at a time and must stay one array.
static_assert(sizeof(Manifold) % 8 == 0, "consecutive manifold pushes are contiguous");
