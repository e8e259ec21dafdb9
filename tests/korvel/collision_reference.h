// collision_reference.h - the polygon test as it was before the face search
// moved into one frame relative to the other: every normal and vertex turned
// through the world, the support point picked vertex by vertex. The tests hold
// the current test against it; it is not part of the game. The clipping is
// unchanged: it is the frozen path's.
#pragma once

#include "korvel.h"
#include "box_pair_reference.h"
#include <float.h>

static u32 ReferenceNextVertex(const Polygon *P, u32 Index)
{
    return Index + 1 < P->VertexCount ? Index + 1 : 0;
}

static V2 ReferenceGetSupport(const Polygon *P, V2 Direction)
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

static f32 ReferenceFindAxisLeastPenetration(u32 *FaceIndex, const Polygon *A, const Polygon *B)
{
    f32 Best = -FLT_MAX;
    u32 BestIndex = 0;
    for (u32 I = 0; I < A->VertexCount; ++I)
    {
        // A's face normal and vertex, seen from B's frame.
        V2 N = MulTranspose(B->Rotation, Mul(A->Rotation, A->Normals[I]));
        V2 S = ReferenceGetSupport(B, -N);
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

static void ReferenceFindIncidentFace(V2 *Incident, const Polygon *Reference, const Polygon *IncidentPolygon, u32 ReferenceIndex)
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
    Incident[1] = Mul(Inc->Rotation, Inc->Vertices[ReferenceNextVertex(Inc, Face)]) + Inc->Position;
}

static void ReferencePolygonToPolygon(Manifold *M, const Polygon *A, const Polygon *B)
{

    if (A->VertexCount == 0 || B->VertexCount == 0)
    {
        return;
    }

    u32 FaceA;
    f32 PenetrationA = ReferenceFindAxisLeastPenetration(&FaceA, A, B);
    if (PenetrationA >= 0)
    {
        return;
    }
    u32 FaceB;
    f32 PenetrationB = ReferenceFindAxisLeastPenetration(&FaceB, B, A);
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
    ReferenceFindIncidentFace(Incident, Reference, IncidentPolygon, ReferenceIndex);

    FrozenClipIncidentEdge(M, Incident, Reference, ReferenceIndex, Reference->VertexCount, Flip);
}
