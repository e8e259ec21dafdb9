// engine_collision.cpp - polygons from boxes (gift wrapping) and the polygon
// test: the axis of least penetration on each side, then the incident edge
// clipped against the reference face.
#include "engine_collision.h"
#include "engine_math.h"
#include "engine_platform.h"
#include <float.h>

#define NormalizeEpsilon 0.0001f

Mat2 Mat2FromAngle(f32 Angle)
{
    if (Angle == 0)
    {
        Mat2 Unturned = {1, -Angle, Angle, 1}; // what sine and cosine give for +0 and -0
        return Unturned;
    }
    f32 C = cosf(Angle);
    f32 S = sinf(Angle);
    Mat2 M = {C, -S, S, C};
    return M;
}

V2 Mul(Mat2 M, V2 V)
{
    return V2{M.m00 * V.x + M.m01 * V.y, M.m10 * V.x + M.m11 * V.y};
}

V2 MulTranspose(Mat2 M, V2 V)
{
    return V2{M.m00 * V.x + M.m10 * V.y, M.m01 * V.x + M.m11 * V.y};
}

f32 NormalizeInPlace(V2 *V)
{
    f32 Len = Length(*V);
    if (Len > NormalizeEpsilon)
    {
        *V = *V * (1.0f / Len);
    }
    return Len;
}

static u32 NextVertex(const Polygon *P, u32 Index)
{
    return Index + 1 < P->VertexCount ? Index + 1 : 0;
}

// SetPolygon without its timed block.
static Polygon HullPolygon(V2 Position, const V2 *Points, u32 Count)
{
    Polygon Result = {};
    Result.Position = Position;
    if (Count > MaxPolygonVertexCount)
    {
        Count = MaxPolygonVertexCount;
    }
    if (Count == 0)
    {
        return Result; // no vertices: the polygon test treats it as touching nothing
    }

    // Of equal greatest x the lowest y; of complete ties the earlier point.
    u32 Rightmost = 0;
    for (u32 I = 1; I < Count; ++I)
    {
        if (Points[I].x > Points[Rightmost].x ||
            (Points[I].x == Points[Rightmost].x && Points[I].y < Points[Rightmost].y))
        {
            Rightmost = I;
        }
    }

    // Gift wrapping. A hull cannot have more entries than there are points, so the
    // count also ends the walk should rounding ever keep it from closing.
    u32 Hull[MaxPolygonVertexCount];
    u32 HullCount = 0;
    u32 Current = Rightmost;
    for (;;)
    {
        Hull[HullCount++] = Current;
        u32 Next = 0;
        for (u32 I = 1; I < Count; ++I)
        {
            if (Next == Current)
            {
                Next = I;
                continue;
            }
            V2 E1 = Points[Next] - Points[Current];
            V2 E2 = Points[I] - Points[Current];
            f32 C = Cross(E1, E2);
            // Of collinear points the farther one wins, so points on an edge drop out.
            if (C < 0 || (C == 0 && LengthSq(E2) > LengthSq(E1)))
            {
                Next = I;
            }
        }
        Current = Next;
        if (Current == Rightmost || HullCount == Count)
        {
            break;
        }
    }

    Result.VertexCount = HullCount;
    for (u32 K = 0; K < HullCount; ++K)
    {
        Result.Vertices[K] = Points[Hull[K]];
    }
    for (u32 K = 0; K < HullCount; ++K)
    {
        V2 Edge = Result.Vertices[NextVertex(&Result, K)] - Result.Vertices[K];
        V2 Normal = {Edge.y, -Edge.x};
        NormalizeInPlace(&Normal); // edges shorter than 1e-4 keep an unnormalised normal
        Result.Normals[K] = Normal;
    }
    return Result;
}

Polygon SetPolygon(V2 Position, const V2 *Points, u32 Count)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_SetPolygon);
    return HullPolygon(Position, Points, Count);
}

// For a box with both half sizes in this range the hull walk is known in
// advance, every edge is longer than 1e-4, and no product or square of the
// walk and of the normalisation leaves the normal range of f32.
#define BoxHalfSizeMin 0.0001f
#define BoxHalfSizeMax 1e18f

void SetBoxPolygon(Polygon *Result, V2 Position, f32 HalfW, f32 HalfH)
{
    if (!(HalfW >= BoxHalfSizeMin && HalfW <= BoxHalfSizeMax && HalfH >= BoxHalfSizeMin &&
          HalfH <= BoxHalfSizeMax))
    {
        V2 Corners[4] = {{-HalfW, -HalfH}, {HalfW, -HalfH}, {HalfW, HalfH}, {-HalfW, HalfH}};
        *Result = HullPolygon(Position, Corners, 4);
        return;
    }
    // The walk starts at the lower right corner. Each edge is axis-aligned with
    // length W or H, whose square root of the square is exact, so every normal is
    // +-(L * (1 / L)) on its axis and a signed zero on the other, bit for bit as
    // the walk and the normalisation give it. Written field by field into place:
    // the tests read the record soon after.
    f32 W = HalfW + HalfW;
    f32 H = HalfH + HalfH;
    f32 UnitW = W * (1.0f / W);
    f32 UnitH = H * (1.0f / H);
    Result->Position = Position;
    Result->Normals[0] = V2{UnitH, -0.0f};
    Result->Normals[1] = V2{0.0f, UnitW};
    Result->Normals[2] = V2{-UnitH, -0.0f};
    Result->Normals[3] = V2{0.0f, -UnitW};
    Result->Vertices[0] = V2{HalfW, -HalfH};
    Result->Vertices[1] = V2{HalfW, HalfH};
    Result->Vertices[2] = V2{-HalfW, HalfH};
    Result->Vertices[3] = V2{-HalfW, -HalfH};
    Result->VertexCount = 4;
    Result->Rotation = Mat2{};
}

Polygon BoxPolygon(V2 Position, f32 HalfW, f32 HalfH)
{
    Polygon Result;
    SetBoxPolygon(&Result, Position, HalfW, HalfH);
    return Result;
}

V2 GetSupport(const Polygon *P, V2 Direction)
{
    f32 BestProjection = -FLT_MAX;
    V2 Best = P->Vertices[0];
    for (u32 I = 0; I < P->VertexCount; ++I)
    {
        f32 Projection = Dot(P->Vertices[I], Direction);
        if (Projection > BestProjection)
        {
            BestProjection = Projection;
            Best = P->Vertices[I];
        }
    }
    return Best;
}

// The pieces of the polygon test are inlined into it; they take the vertex
// counts as arguments so that the box case, called with the constant 4, has its
// loops laid out in full.
#define COLLISION_INLINE static inline __attribute__((always_inline))

// How B's frame sees A: a point v of A's frame lies at Rotation.v + Translation
// in B's. Taken once per axis search instead of turning every normal and vertex
// through the world.
struct RelativeFrame
{
    Mat2 Rotation; // B.Rotation^T . A.Rotation
    V2 Translation;
};

COLLISION_INLINE RelativeFrame FrameOfAInB(const Polygon *A, const Polygon *B)
{
    Mat2 RA = A->Rotation;
    Mat2 RB = B->Rotation;
    RelativeFrame F;
    F.Rotation.m00 = RB.m00 * RA.m00 + RB.m10 * RA.m10;
    F.Rotation.m01 = RB.m00 * RA.m01 + RB.m10 * RA.m11;
    F.Rotation.m10 = RB.m01 * RA.m00 + RB.m11 * RA.m10;
    F.Rotation.m11 = RB.m01 * RA.m01 + RB.m11 * RA.m11;
    F.Translation = MulTranspose(RB, A->Position - B->Position);
    return F;
}

static inline f32 Min(f32 X, f32 Y)
{
    return Y < X ? Y : X;
}

// The greatest separation over A's faces, with B in A's face frame given by F.
// The deepest vertex of B along a face is the smallest of four projections, a
// minimum rather than a data-dependent choice; a polygon with fewer vertices is
// padded with its vertex 0, which leaves the minimum as it is. With StopWhenApart
// the search ends at the first face that separates (the caller only wants to
// know that they do not overlap).
COLLISION_INLINE f32 GreatestSeparation(u32 *FaceIndex, const Polygon *A, u32 CountA, const Polygon *B, u32 CountB,
                                        const RelativeFrame &F, bool StopWhenApart)
{
    V2 V[MaxPolygonVertexCount];
    for (u32 J = 0; J < MaxPolygonVertexCount; ++J)
    {
        V[J] = B->Vertices[J < CountB ? J : 0];
    }
    f32 Best = -FLT_MAX;
    u32 BestIndex = 0;
    for (u32 I = 0; I < CountA; ++I)
    {
        V2 N = Mul(F.Rotation, A->Normals[I]);
        V2 Q = Mul(F.Rotation, A->Vertices[I]) + F.Translation;
        f32 D = Min(Min(Dot(N, V[0] - Q), Dot(N, V[1] - Q)), Min(Dot(N, V[2] - Q), Dot(N, V[3] - Q)));
        bool Deeper = D > Best; // the first of equal separations stays
        BestIndex = Deeper ? I : BestIndex;
        Best = Deeper ? D : Best;
        if (StopWhenApart && Best >= 0)
        {
            break;
        }
    }
    *FaceIndex = BestIndex;
    return Best;
}

f32 FindAxisLeastPenetration(u32 *FaceIndex, const Polygon *A, const Polygon *B)
{
    return GreatestSeparation(FaceIndex, A, A->VertexCount, B, B->VertexCount, FrameOfAInB(A, B), false);
}

// The incident face for a reference normal already turned into the incident
// polygon's frame.
COLLISION_INLINE void IncidentEdge(V2 *Incident, const Polygon *Inc, u32 Count, V2 N)
{
    // The face most opposed to the reference normal; the first of equal ones.
    u32 Face = 0;
    f32 MinDot = FLT_MAX;
    for (u32 I = 0; I < Count; ++I)
    {
        f32 D = Dot(N, Inc->Normals[I]);
        if (D < MinDot)
        {
            MinDot = D;
            Face = I;
        }
    }
    u32 Next = Face + 1 < Count ? Face + 1 : 0;
    Incident[0] = Mul(Inc->Rotation, Inc->Vertices[Face]) + Inc->Position;
    Incident[1] = Mul(Inc->Rotation, Inc->Vertices[Next]) + Inc->Position;
}

void FindIncidentFace(V2 *Incident, const Polygon *Reference, const Polygon *IncidentPolygon, u32 ReferenceIndex)
{
    RelativeFrame F = FrameOfAInB(Reference, IncidentPolygon);
    IncidentEdge(Incident, IncidentPolygon, IncidentPolygon->VertexCount,
                 Mul(F.Rotation, Reference->Normals[ReferenceIndex]));
}

COLLISION_INLINE u32 Clip(V2 Normal, f32 Offset, V2 *Points)
{
    V2 Kept[2];
    u32 Count = 0;
    f32 D1 = Dot(Normal, Points[0]) - Offset;
    f32 D2 = Dot(Normal, Points[1]) - Offset;
    if (D1 <= 0)
    {
        Kept[Count++] = Points[0];
    }
    if (D2 <= 0)
    {
        Kept[Count++] = Points[1];
    }
    // Strictly opposite sides: exactly one point was kept, the crossing is the other.
    if (D1 * D2 < 0 && Count < 2)
    {
        f32 Alpha = D1 / (D1 - D2);
        Kept[Count++] = Points[0] + Alpha * (Points[1] - Points[0]);
    }
    for (u32 I = 0; I < Count; ++I)
    {
        Points[I] = Kept[I];
    }
    return Count;
}

u32 ClipSegment(V2 Normal, f32 Offset, V2 *Points)
{
    return Clip(Normal, Offset, Points);
}

COLLISION_INLINE void TestPolygons(Manifold *M, const Polygon *A, u32 CountA, const Polygon *B, u32 CountB)
{
    u32 FaceA;
    RelativeFrame AInB = FrameOfAInB(A, B);
    f32 PenetrationA = GreatestSeparation(&FaceA, A, CountA, B, CountB, AInB, true);
    if (PenetrationA >= 0)
    {
        return;
    }
    u32 FaceB;
    RelativeFrame BInA = FrameOfAInB(B, A);
    f32 PenetrationB = GreatestSeparation(&FaceB, B, CountB, A, CountA, BInA, true);
    if (PenetrationB >= 0)
    {
        return;
    }

    // Biased towards A, so that the reference does not flip between frames on
    // nearly equal depths; equal depths still pick B.
    const Polygon *Reference;
    const Polygon *IncidentPolygon;
    u32 ReferenceCount, IncidentCount;
    u32 ReferenceIndex;
    bool Flip;
    V2 IncidentNormal; // the reference normal in the incident polygon's frame
    if (PenetrationA >= 0.95f * PenetrationB + 0.01f * PenetrationA)
    {
        Reference = A;
        IncidentPolygon = B;
        ReferenceCount = CountA;
        IncidentCount = CountB;
        ReferenceIndex = FaceA;
        Flip = false;
        IncidentNormal = Mul(AInB.Rotation, A->Normals[FaceA]);
    }
    else
    {
        Reference = B;
        IncidentPolygon = A;
        ReferenceCount = CountB;
        IncidentCount = CountA;
        ReferenceIndex = FaceB;
        Flip = true;
        IncidentNormal = Mul(BInA.Rotation, B->Normals[FaceB]);
    }

    V2 Incident[2];
    IncidentEdge(Incident, IncidentPolygon, IncidentCount, IncidentNormal);

    V2 E1 = Mul(Reference->Rotation, Reference->Vertices[ReferenceIndex]) + Reference->Position;
    u32 ReferenceNext = ReferenceIndex + 1 < ReferenceCount ? ReferenceIndex + 1 : 0;
    V2 E2 = Mul(Reference->Rotation, Reference->Vertices[ReferenceNext]) + Reference->Position;
    V2 Side = E2 - E1;
    NormalizeInPlace(&Side);
    V2 ReferenceNormal = {Side.y, -Side.x};

    f32 ReferenceC = Dot(ReferenceNormal, E1);
    f32 NegSide = -Dot(Side, E1);
    f32 PosSide = Dot(Side, E2);

    if (Clip(-Side, NegSide, Incident) < 2)
    {
        return;
    }
    if (Clip(Side, PosSide, Incident) < 2)
    {
        return;
    }

    M->Normal = Flip ? -ReferenceNormal : ReferenceNormal;

    // Only the incident points behind the reference face touch; the depth is
    // their mean.
    u32 Count = 0;
    f32 Separation = Dot(ReferenceNormal, Incident[0]) - ReferenceC;
    if (Separation <= 0)
    {
        M->Contacts[Count++] = Incident[0];
        M->Penetration = -Separation;
    }
    else
    {
        M->Penetration = 0;
    }
    Separation = Dot(ReferenceNormal, Incident[1]) - ReferenceC;
    if (Separation <= 0)
    {
        M->Contacts[Count++] = Incident[1];
        M->Penetration = (M->Penetration - Separation) / (f32)Count;
    }
    M->ContactCount = Count;
}

void TestPolygonPair(Manifold *M, const Polygon *A, const Polygon *B)
{
    if (A->VertexCount == 0 || B->VertexCount == 0)
    {
        return;
    }
    if (A->VertexCount == 4 && B->VertexCount == 4)
    {
        TestPolygons(M, A, 4, B, 4); // two boxes: every loop a known length
    }
    else
    {
        TestPolygons(M, A, A->VertexCount, B, B->VertexCount);
    }
}

void PolygonToPolygon(Manifold *M, const Polygon *A, const Polygon *B)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_PolygonToPolygon);
    TestPolygonPair(M, A, B);
}
