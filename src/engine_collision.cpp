// engine_collision.cpp - polygons from boxes (gift wrapping) and the polygon
// test: the axis of least penetration on each side, then the incident edge
// clipped against the reference face.
#include "korvel.h"
#include <float.h>

#define NormalizeEpsilon 0.0001f

Mat2 Mat2FromAngle(f32 Angle)
{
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

Polygon SetPolygon(V2 Position, const V2 *Points, u32 Count)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_SetPolygon);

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

f32 FindAxisLeastPenetration(u32 *FaceIndex, const Polygon *A, const Polygon *B)
{
    f32 Best = -FLT_MAX;
    u32 BestIndex = 0;
    for (u32 I = 0; I < A->VertexCount; ++I)
    {
        // A's face normal and vertex, seen from B's frame.
        V2 N = MulTranspose(B->Rotation, Mul(A->Rotation, A->Normals[I]));
        V2 S = GetSupport(B, -N);
        V2 Q = MulTranspose(B->Rotation, Mul(A->Rotation, A->Vertices[I]) + A->Position - B->Position);
        f32 D = Dot(N, S - Q);
        if (D > Best) // the first of equal separations stays
        {
            Best = D;
            BestIndex = I;
        }
    }
    *FaceIndex = BestIndex;
    return Best;
}

void FindIncidentFace(V2 *Incident, const Polygon *Reference, const Polygon *IncidentPolygon, u32 ReferenceIndex)
{
    const Polygon *Inc = IncidentPolygon;
    V2 N = MulTranspose(Inc->Rotation, Mul(Reference->Rotation, Reference->Normals[ReferenceIndex]));

    // The face most opposed to the reference normal.
    u32 Face = 0;
    f32 MinDot = FLT_MAX;
    for (u32 I = 0; I < Inc->VertexCount; ++I)
    {
        f32 D = Dot(N, Inc->Normals[I]);
        if (D < MinDot)
        {
            MinDot = D;
            Face = I;
        }
    }
    Incident[0] = Mul(Inc->Rotation, Inc->Vertices[Face]) + Inc->Position;
    Incident[1] = Mul(Inc->Rotation, Inc->Vertices[NextVertex(Inc, Face)]) + Inc->Position;
}

u32 ClipSegment(V2 Normal, f32 Offset, V2 *Points)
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

void PolygonToPolygon(Manifold *M, const Polygon *A, const Polygon *B)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_PolygonToPolygon);

    if (A->VertexCount == 0 || B->VertexCount == 0)
    {
        return;
    }

    u32 FaceA;
    f32 PenetrationA = FindAxisLeastPenetration(&FaceA, A, B);
    if (PenetrationA >= 0)
    {
        return;
    }
    u32 FaceB;
    f32 PenetrationB = FindAxisLeastPenetration(&FaceB, B, A);
    if (PenetrationB >= 0)
    {
        return;
    }

    // Biased towards A, so that the reference does not flip between frames on
    // nearly equal depths; equal depths still pick B.
    const Polygon *Reference;
    const Polygon *IncidentPolygon;
    u32 ReferenceIndex;
    bool Flip;
    if (PenetrationA >= 0.95f * PenetrationB + 0.01f * PenetrationA)
    {
        Reference = A;
        IncidentPolygon = B;
        ReferenceIndex = FaceA;
        Flip = false;
    }
    else
    {
        Reference = B;
        IncidentPolygon = A;
        ReferenceIndex = FaceB;
        Flip = true;
    }

    V2 Incident[2];
    FindIncidentFace(Incident, Reference, IncidentPolygon, ReferenceIndex);

    V2 E1 = Mul(Reference->Rotation, Reference->Vertices[ReferenceIndex]) + Reference->Position;
    V2 E2 = Mul(Reference->Rotation, Reference->Vertices[NextVertex(Reference, ReferenceIndex)]) + Reference->Position;
    V2 Side = E2 - E1;
    NormalizeInPlace(&Side);
    V2 ReferenceNormal = {Side.y, -Side.x};

    f32 ReferenceC = Dot(ReferenceNormal, E1);
    f32 NegSide = -Dot(Side, E1);
    f32 PosSide = Dot(Side, E2);

    if (ClipSegment(-Side, NegSide, Incident) < 2)
    {
        return;
    }
    if (ClipSegment(Side, PosSide, Incident) < 2)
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
