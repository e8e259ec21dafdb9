// box_pair_reference.h - the batched box pair path exactly as the game ran it
// before the face search moved into four lanes: each volume's Polygon record
// built field by field, then the scalar test with its early stops. The tests and
// the collision benchmark hold the game's path to it bit for bit; it is not part
// of the game. Everything it calls is copied here, except the hull walk for
// boxes that are not proper (SetPolygon, held by its own exact tests) and the
// game's sine and cosine (held to their golden bits by test_trig.cpp).
#pragma once

#include "korvel.h"
#include <float.h>

// Each copy carries the prefix Frozen before the name it has in the game.

inline Mat2 FrozenMat2FromAngle(f32 Angle)
{
    // A zero angle skips the trig but keeps the sign of its zero: +0 gives m01 = -0 and m10 = +0,
    // and -0 gives the reverse, the same layout of -S and S as below.
    if (Angle == 0)
    {
        Mat2 Unturned = {1, -Angle, Angle, 1};
        return Unturned;
    }
    f32 S, C;
    SineCosine(Angle, &S, &C); // the game's trig, as the game has it now
    Mat2 M = {C, -S, S, C};
    return M;
}

inline V2 FrozenMul(Mat2 M, V2 V)
{
    return V2{M.m00 * V.x + M.m01 * V.y, M.m10 * V.x + M.m11 * V.y};
}

// Multiplies by the transpose, which for a rotation is the inverse, so this takes a world
// direction back into the polygon's own frame.
inline V2 FrozenMulTranspose(Mat2 M, V2 V)
{
    return V2{M.m00 * V.x + M.m10 * V.y, M.m01 * V.x + M.m11 * V.y};
}

// Returns the length from before the scaling. A vector of length 0.0001 or less keeps its value,
// which avoids a division by zero.
inline f32 FrozenNormalizeInPlace(V2 *V)
{
    f32 Len = Length(*V);
    if (Len > 0.0001f)
    {
        *V = *V * (1.0f / Len);
    }
    return Len;
}

inline void FrozenSetBoxPolygon(Polygon *Result, V2 Position, f32 HalfW, f32 HalfH)
{
    // Written as a negated conjunction so that a NaN half size fails it too and takes the hull
    // path, along with sizes that are tiny, negative or huge.
    if (!(HalfW >= 0.0001f && HalfW <= 1e18f && HalfH >= 0.0001f && HalfH <= 1e18f))
    {
        V2 Corners[4] = {{-HalfW, -HalfH}, {HalfW, -HalfH}, {HalfW, HalfH}, {-HalfW, HalfH}};
        *Result = SetPolygon(Position, Corners, 4);
        return;
    }
    f32 W = HalfW + HalfW;
    f32 H = HalfH + HalfH;
    // W * (1 / W) can round to a value just off 1. The normals need that rounded value, as it is
    // what scaling an edge by its inverse length gives; a plain 1 could change the last bits.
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
    // A placeholder of zeros, not the identity: the caller must set the rotation before the
    // polygon is tested.
    Result->Rotation = Mat2{};
}

struct FrozenRelativeFrame
{
    Mat2 Rotation;
    V2 Translation;
};

// Builds the transform that takes a point p of A's frame to Rotation * p + Translation in B's
// frame. With A at (5, 0), B at (2, 0) and B unturned, the translation is (3, 0).
inline FrozenRelativeFrame FrozenFrameOfAInB(const Polygon *A, const Polygon *B)
{
    Mat2 RA = A->Rotation;
    Mat2 RB = B->Rotation;
    FrozenRelativeFrame F;
    F.Rotation.m00 = RB.m00 * RA.m00 + RB.m10 * RA.m10;
    F.Rotation.m01 = RB.m00 * RA.m01 + RB.m10 * RA.m11;
    F.Rotation.m10 = RB.m01 * RA.m00 + RB.m11 * RA.m10;
    F.Rotation.m11 = RB.m01 * RA.m01 + RB.m11 * RA.m11;
    F.Translation = FrozenMulTranspose(RB, A->Position - B->Position);
    return F;
}

// On equal values or a NaN on either side the comparison fails and X is returned, so the order of
// the arguments matters for exact bits.
inline f32 FrozenMin(f32 X, f32 Y)
{
    return Y < X ? Y : X;
}

inline f32 FrozenGreatestSeparation(u32 *FaceIndex, const Polygon *A, u32 CountA, const Polygon *B, u32 CountB,
                              const FrozenRelativeFrame &F, bool StopWhenApart)
{
    V2 V[MaxPolygonVertexCount];
    for (u32 J = 0; J < MaxPolygonVertexCount; ++J)
    {
        // Spare slots repeat vertex 0, so a triangle's fourth entry leaves the minimum unchanged.
        // The minimum below reads four slots, so B may have at most four vertices.
        V[J] = B->Vertices[J < CountB ? J : 0];
    }
    f32 Best = -FLT_MAX;
    u32 BestIndex = 0;
    for (u32 I = 0; I < CountA; ++I)
    {
        V2 N = FrozenMul(F.Rotation, A->Normals[I]);
        V2 Q = FrozenMul(F.Rotation, A->Vertices[I]) + F.Translation;
        f32 D = FrozenMin(FrozenMin(Dot(N, V[0] - Q), Dot(N, V[1] - Q)), FrozenMin(Dot(N, V[2] - Q), Dot(N, V[3] - Q)));
        // Strictly greater, so the first of equal faces stays.
        bool Deeper = D > Best;
        BestIndex = Deeper ? I : BestIndex;
        Best = Deeper ? D : Best;
        // One face with nothing behind it proves the polygons apart. The result is then the first
        // non-negative separation, not necessarily the greatest.
        if (StopWhenApart && Best >= 0)
        {
            break;
        }
    }
    *FaceIndex = BestIndex;
    return Best;
}

// N must be in the incident polygon's own frame, so its normals are compared unturned and only the
// two chosen vertices are turned into the world. The most opposed face wins, the first on a tie.
inline void FrozenIncidentEdge(V2 *Incident, const Polygon *Inc, u32 Count, V2 N)
{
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
    Incident[0] = FrozenMul(Inc->Rotation, Inc->Vertices[Face]) + Inc->Position;
    Incident[1] = FrozenMul(Inc->Rotation, Inc->Vertices[Next]) + Inc->Position;
}

// Keeps the part of the segment where Dot(Normal, p) <= Offset, in place, and returns how many
// points remain. If only the second point is kept, it moves to slot 0 and the crossing follows it.
inline u32 FrozenClip(V2 Normal, f32 Offset, V2 *Points)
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
    // Only strictly opposite signs add a crossing, so an end lying on the plane is not doubled. D1
    // = -1 and D2 = 3 give Alpha = 0.25, a quarter of the way along.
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

// The incident edge clipped to the reference face's side planes; the points
// behind the face are the contacts, their mean depth the penetration.
inline void FrozenClipIncidentEdge(Manifold *M, V2 *Incident, const Polygon *Reference, u32 ReferenceIndex,
                                   u32 ReferenceCount, bool Flip)
{
    V2 E1 = FrozenMul(Reference->Rotation, Reference->Vertices[ReferenceIndex]) + Reference->Position;
    u32 ReferenceNext = ReferenceIndex + 1 < ReferenceCount ? ReferenceIndex + 1 : 0;
    V2 E2 = FrozenMul(Reference->Rotation, Reference->Vertices[ReferenceNext]) + Reference->Position;
    V2 Side = E2 - E1;
    FrozenNormalizeInPlace(&Side);
    // Points out of the polygon because its vertices run counterclockwise: a side going up, (0,
    // 1), gives (1, 0).
    V2 ReferenceNormal = {Side.y, -Side.x};

    f32 ReferenceC = Dot(ReferenceNormal, E1);
    f32 NegSide = -Dot(Side, E1);
    f32 PosSide = Dot(Side, E2);

    // Fewer than two points left means no usable overlap along the face; returning here leaves the
    // manifold as the caller cleared it.
    if (FrozenClip(-Side, NegSide, Incident) < 2)
    {
        return;
    }
    if (FrozenClip(Side, PosSide, Incident) < 2)
    {
        return;
    }

    // The normal points from A to B in both cases, so it is negated when B is the reference.
    M->Normal = Flip ? -ReferenceNormal : ReferenceNormal;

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
        // Separations of -2 and -4 give 2, then (2 + 4) / 2 = 3. If only the second point is
        // behind the face, Count is 1 and the depth is its own, (0 + 4) / 1 = 4.
        M->Penetration = (M->Penetration - Separation) / (f32)Count;
    }
    M->ContactCount = Count;
}

// Both counts must be above zero. A separating face on either polygon ends the test with the
// manifold unwritten.
inline void FrozenTestPolygons(Manifold *M, const Polygon *A, u32 CountA, const Polygon *B, u32 CountB)
{
    u32 FaceA;
    FrozenRelativeFrame AInB = FrozenFrameOfAInB(A, B);
    f32 PenetrationA = FrozenGreatestSeparation(&FaceA, A, CountA, B, CountB, AInB, true);
    if (PenetrationA >= 0)
    {
        return;
    }
    u32 FaceB;
    FrozenRelativeFrame BInA = FrozenFrameOfAInB(B, A);
    f32 PenetrationB = FrozenGreatestSeparation(&FaceB, B, CountB, A, CountA, BInA, true);
    if (PenetrationB >= 0)
    {
        return;
    }

    const Polygon *Reference;
    const Polygon *IncidentPolygon;
    u32 ReferenceCount, IncidentCount;
    u32 ReferenceIndex;
    bool Flip;
    V2 IncidentNormal;
    // Both values are negative here. A becomes the reference only when its depth is below about
    // 96% of B's: depths of 0.9 and 1 pick A, since -0.9 >= -0.959, while equal depths pick B.
    if (PenetrationA >= 0.95f * PenetrationB + 0.01f * PenetrationA)
    {
        Reference = A;
        IncidentPolygon = B;
        ReferenceCount = CountA;
        IncidentCount = CountB;
        ReferenceIndex = FaceA;
        Flip = false;
        IncidentNormal = FrozenMul(AInB.Rotation, A->Normals[FaceA]);
    }
    else
    {
        Reference = B;
        IncidentPolygon = A;
        ReferenceCount = CountB;
        IncidentCount = CountA;
        ReferenceIndex = FaceB;
        Flip = true;
        IncidentNormal = FrozenMul(BInA.Rotation, B->Normals[FaceB]);
    }

    V2 Incident[2];
    FrozenIncidentEdge(Incident, IncidentPolygon, IncidentCount, IncidentNormal);
    FrozenClipIncidentEdge(M, Incident, Reference, ReferenceIndex, ReferenceCount, Flip);
}

// PolygonToPolygon without its timed block.
inline void FrozenTestPolygonPair(Manifold *M, const Polygon *A, const Polygon *B)
{
    if (A->VertexCount == 0 || B->VertexCount == 0)
    {
        return;
    }
    if (A->VertexCount == 4 && B->VertexCount == 4)
    {
        FrozenTestPolygons(M, A, 4, B, 4);
    }
    else
    {
        FrozenTestPolygons(M, A, A->VertexCount, B, B->VertexCount);
    }
}

inline void FrozenSetVolumePolygon(Polygon *Result, const Entity *E, const CollisionVolume *Volume)
{
    // The box goes first because it overwrites Rotation. The volume's offset is added without
    // being turned by the entity's orientation.
    FrozenSetBoxPolygon(Result, E->P + Volume->Offset, Volume->Dim.x * 0.5f, Volume->Dim.y * 0.5f);
    Result->Rotation = FrozenMat2FromAngle(E->Orientation + Volume->Rotation);
}

// TestVolumePairs without its timed blocks: each pair's test into a cleared
// manifold of Results.
inline void FrozenTestVolumePairs(Manifold *Results, const VolumePair *Pairs, u32 Count)
{
    for (u32 K = 0; K < Count; ++K)
    {
        Polygon A, B;
        FrozenSetVolumePolygon(&A, Pairs[K].A, Pairs[K].VolumeA);
        FrozenSetVolumePolygon(&B, Pairs[K].B, Pairs[K].VolumeB);
        // Clearing must come before the test, which returns early without writing when a pair does
        // not touch; stale contacts would otherwise remain.
        Results[K] = Manifold{};
        FrozenTestPolygonPair(Results + K, &A, &B);
    }
}
