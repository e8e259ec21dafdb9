// engine_collision.cpp - polygons from boxes (gift wrapping) and the polygon
// test: the axis of least penetration on each side, then the incident edge
// clipped against the reference face. The test reads a polygon's faces and
// vertices four at a time, one per lane (engine_lanes.h).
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
    f32 S, C;
    SineCosine(Angle, &S, &C);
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

static bool IsProperBox(f32 HalfW, f32 HalfH)
{
    return HalfW >= BoxHalfSizeMin && HalfW <= BoxHalfSizeMax && HalfH >= BoxHalfSizeMin && HalfH <= BoxHalfSizeMax;
}

// Any other box: its four corners (-w/2, -h/2), (w/2, -h/2), (w/2, h/2),
// (-w/2, h/2) through the walk.
static Polygon WalkedBoxPolygon(V2 Position, f32 HalfW, f32 HalfH)
{
    V2 Corners[4] = {{-HalfW, -HalfH}, {HalfW, -HalfH}, {HalfW, HalfH}, {-HalfW, HalfH}};
    return HullPolygon(Position, Corners, 4);
}

// What the walk gives for a proper box. It starts at the lower right corner.
// Each edge is axis-aligned with length W or H, whose square root of the square
// is exact, so every normal is +-(L * (1 / L)) on its axis and a signed zero on
// the other, bit for bit as the walk and the normalisation give it.
static void SetProperBoxLanes(PolygonLanes *Result, V2 Position, f32 HalfW, f32 HalfH)
{
    f32 W = HalfW + HalfW;
    f32 H = HalfH + HalfH;
    f32 UnitW = W * (1.0f / W);
    f32 UnitH = H * (1.0f / H);
    // Signs and zeros by multiplication, exact for these finite sizes.
    Result->VertexX = Splat(HalfW) * F4{1, 1, -1, -1};
    Result->VertexY = Splat(HalfH) * F4{-1, 1, 1, -1};
    Result->NormalX = Splat(UnitH) * F4{1, 0, -1, 0};
    Result->NormalY = Splat(UnitW) * F4{-0.0f, 1, -0.0f, -1};
    Result->Rotation = Mat2{};
    Result->Position = Position;
    Result->VertexCount = 4;
}

// Four (x, y) pairs in a row as their x lanes and their y lanes.
static void SplitPairs(F4 *X, F4 *Y, const V2 *Pairs)
{
    F4 Low = _mm_loadu_ps(&Pairs[0].x);
    F4 High = _mm_loadu_ps(&Pairs[2].x);
    *X = _mm_shuffle_ps(Low, High, _MM_SHUFFLE(2, 0, 2, 0));
    *Y = _mm_shuffle_ps(Low, High, _MM_SHUFFLE(3, 1, 3, 1));
}

void SetPolygonLanes(PolygonLanes *Result, const Polygon *P)
{
    if (P->VertexCount == MaxPolygonVertexCount)
    {
        SplitPairs(&Result->VertexX, &Result->VertexY, P->Vertices);
        SplitPairs(&Result->NormalX, &Result->NormalY, P->Normals);
    }
    else
    {
        for (u32 I = 0; I < MaxPolygonVertexCount; ++I)
        {
            u32 From = I < P->VertexCount ? I : 0;
            Result->VertexX[I] = P->Vertices[From].x;
            Result->VertexY[I] = P->Vertices[From].y;
            Result->NormalX[I] = P->Normals[From].x;
            Result->NormalY[I] = P->Normals[From].y;
        }
    }
    Result->Rotation = P->Rotation;
    Result->Position = P->Position;
    Result->VertexCount = P->VertexCount;
}

void SetBoxLanes(PolygonLanes *Result, V2 Position, f32 HalfW, f32 HalfH)
{
    if (!IsProperBox(HalfW, HalfH))
    {
        Polygon Walked = WalkedBoxPolygon(Position, HalfW, HalfH);
        SetPolygonLanes(Result, &Walked);
        return;
    }
    SetProperBoxLanes(Result, Position, HalfW, HalfH);
}

void SetBoxPolygon(Polygon *Result, V2 Position, f32 HalfW, f32 HalfH)
{
    if (!IsProperBox(HalfW, HalfH))
    {
        *Result = WalkedBoxPolygon(Position, HalfW, HalfH);
        return;
    }
    PolygonLanes Box;
    SetProperBoxLanes(&Box, Position, HalfW, HalfH);
    for (u32 I = 0; I < MaxPolygonVertexCount; ++I)
    {
        Result->Normals[I] = V2{Box.NormalX[I], Box.NormalY[I]};
        Result->Vertices[I] = V2{Box.VertexX[I], Box.VertexY[I]};
    }
    Result->Position = Position;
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
// counts as arguments so that in the box case, called with the constant 4, the
// next vertex after the last is found without a division.
#define COLLISION_INLINE static inline __attribute__((always_inline))

// How B's frame sees A: a point v of A's frame lies at Rotation.v + Translation
// in B's. Taken once per face search instead of turning every normal and vertex
// through the world.
struct RelativeFrame
{
    Mat2 Rotation; // B.Rotation^T . A.Rotation
    V2 Translation;
};

COLLISION_INLINE RelativeFrame FrameOfAInB(Mat2 RA, V2 PA, Mat2 RB, V2 PB)
{
    RelativeFrame F;
    F.Rotation.m00 = RB.m00 * RA.m00 + RB.m10 * RA.m10;
    F.Rotation.m01 = RB.m00 * RA.m01 + RB.m10 * RA.m11;
    F.Rotation.m10 = RB.m01 * RA.m00 + RB.m11 * RA.m10;
    F.Rotation.m11 = RB.m01 * RA.m01 + RB.m11 * RA.m11;
    F.Translation = MulTranspose(RB, PA - PB);
    return F;
}

// A's faces seen from B's frame, one per lane: each normal turned into B's
// frame, and how far B's deepest vertex lies beyond the face (negative inside).
struct FaceSearch
{
    F4 NormalX, NormalY;
    F4 Separation;
};

// The deepest vertex along a face is the smallest of four projections, a
// minimum rather than a data-dependent choice; a polygon with fewer vertices
// repeats its vertex 0, which leaves the minimum as it is.
COLLISION_INLINE FaceSearch SearchFaces(const PolygonLanes *A, const PolygonLanes *B)
{
    RelativeFrame F = FrameOfAInB(A->Rotation, A->Position, B->Rotation, B->Position);
    F4 M00 = Splat(F.Rotation.m00), M01 = Splat(F.Rotation.m01);
    F4 M10 = Splat(F.Rotation.m10), M11 = Splat(F.Rotation.m11);
    FaceSearch S;
    S.NormalX = M00 * A->NormalX + M01 * A->NormalY;
    S.NormalY = M10 * A->NormalX + M11 * A->NormalY;
    F4 QX = M00 * A->VertexX + M01 * A->VertexY + Splat(F.Translation.x);
    F4 QY = M10 * A->VertexX + M11 * A->VertexY + Splat(F.Translation.y);
    F4 D[MaxPolygonVertexCount];
#pragma GCC unroll 4
    for (u32 J = 0; J < MaxPolygonVertexCount; ++J)
    {
        D[J] = S.NormalX * (Splat(B->VertexX[J]) - QX) + S.NormalY * (Splat(B->VertexY[J]) - QY);
    }
    S.Separation = LaneMin(LaneMin(D[0], D[1]), LaneMin(D[2], D[3]));
    return S;
}

// The greatest lane and the first lane that has it, as a walk from lane 0 that
// starts at -FLT_MAX and takes only a strictly greater value gives them: a lane
// that is not a number counts as -FLT_MAX, which such a walk never takes, and
// when no lane rises above it, lane 0 with -FLT_MAX is what the walk leaves.
// The spare lanes of a polygon with fewer faces repeat its face 0, so they
// never win over it either.
COLLISION_INLINE f32 GreatestLane(u32 *Index, F4 Values)
{
    F4 Taken = LaneMax(Splat(-FLT_MAX), Values);
    *Index = FirstLane(LaneBits(Taken == AllLanesMax(Taken)));
    return Taken[*Index];
}

// The first of the smallest lanes, from FLT_MAX, in the same way.
COLLISION_INLINE u32 SmallestLane(F4 Values)
{
    F4 Taken = LaneMin(Splat(FLT_MAX), Values);
    return FirstLane(LaneBits(Taken == AllLanesMin(Taken)));
}

COLLISION_INLINE V2 LaneVertex(const PolygonLanes *P, u32 Index)
{
    return V2{P->VertexX[Index], P->VertexY[Index]};
}

COLLISION_INLINE V2 WorldVertex(const PolygonLanes *P, u32 Index)
{
    return Mul(P->Rotation, LaneVertex(P, Index)) + P->Position;
}

f32 FindAxisLeastPenetration(u32 *FaceIndex, const Polygon *A, const Polygon *B)
{
    if (A->VertexCount == 0)
    {
        *FaceIndex = 0; // no face to walk
        return -FLT_MAX;
    }
    PolygonLanes LanesA, LanesB;
    SetPolygonLanes(&LanesA, A);
    SetPolygonLanes(&LanesB, B);
    return GreatestLane(FaceIndex, SearchFaces(&LanesA, &LanesB).Separation);
}

// The incident face for a reference normal already turned into the incident
// polygon's frame: the face most opposed to it, the first of equal ones.
COLLISION_INLINE void IncidentEdge(V2 *Incident, const PolygonLanes *Inc, u32 Count, V2 N)
{
    F4 Dots = Splat(N.x) * Inc->NormalX + Splat(N.y) * Inc->NormalY;
    u32 Face = SmallestLane(Dots);
    Incident[0] = WorldVertex(Inc, Face);
    Incident[1] = WorldVertex(Inc, (Face + 1) % Count);
}

void FindIncidentFace(V2 *Incident, const Polygon *Reference, const Polygon *IncidentPolygon, u32 ReferenceIndex)
{
    PolygonLanes Inc;
    SetPolygonLanes(&Inc, IncidentPolygon);
    RelativeFrame F = FrameOfAInB(Reference->Rotation, Reference->Position, Inc.Rotation, Inc.Position);
    u32 Count = Inc.VertexCount ? Inc.VertexCount : 1; // no faces: face 0 from vertex 0 to vertex 0
    IncidentEdge(Incident, &Inc, Count, Mul(F.Rotation, Reference->Normals[ReferenceIndex]));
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

// The incident edge clipped to the side planes of the reference face; the
// points behind the face are the contacts.
COLLISION_INLINE void ClipToReferenceFace(Manifold *M, V2 *Incident, const PolygonLanes *Reference, u32 Count,
                                          u32 Index, bool Flip)
{
    V2 E1 = WorldVertex(Reference, Index);
    V2 E2 = WorldVertex(Reference, (Index + 1) % Count);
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
    u32 Contacts = 0;
    f32 Separation = Dot(ReferenceNormal, Incident[0]) - ReferenceC;
    if (Separation <= 0)
    {
        M->Contacts[Contacts++] = Incident[0];
        M->Penetration = -Separation;
    }
    else
    {
        M->Penetration = 0;
    }
    Separation = Dot(ReferenceNormal, Incident[1]) - ReferenceC;
    if (Separation <= 0)
    {
        M->Contacts[Contacts++] = Incident[1];
        M->Penetration = (M->Penetration - Separation) / (f32)Contacts;
    }
    M->ContactCount = Contacts;
}

COLLISION_INLINE void TestLanes(Manifold *M, const PolygonLanes *A, u32 CountA, const PolygonLanes *B, u32 CountB)
{
    // Both face searches in full: a pair is apart when either finds a face that
    // separates, whichever it is, and one branch on the greater says so.
    FaceSearch OfA = SearchFaces(A, B);
    FaceSearch OfB = SearchFaces(B, A);
    u32 FaceA, FaceB;
    f32 PenetrationA = GreatestLane(&FaceA, OfA.Separation);
    f32 PenetrationB = GreatestLane(&FaceB, OfB.Separation);
    if ((PenetrationB > PenetrationA ? PenetrationB : PenetrationA) >= 0)
    {
        return;
    }

    // Biased towards A, so that the reference does not flip between frames on
    // nearly equal depths; equal depths still pick B.
    bool Flip = !(PenetrationA >= 0.95f * PenetrationB + 0.01f * PenetrationA);
    const PolygonLanes *Reference = Flip ? B : A;
    const PolygonLanes *IncidentPolygon = Flip ? A : B;
    const FaceSearch &ReferenceSearch = Flip ? OfB : OfA;
    u32 ReferenceCount = Flip ? CountB : CountA;
    u32 IncidentCount = Flip ? CountA : CountB;
    u32 ReferenceIndex = Flip ? FaceB : FaceA;

    // The reference normal as the incident polygon's frame sees it, from the search.
    V2 IncidentNormal = {ReferenceSearch.NormalX[ReferenceIndex], ReferenceSearch.NormalY[ReferenceIndex]};
    V2 Incident[2];
    IncidentEdge(Incident, IncidentPolygon, IncidentCount, IncidentNormal);
    ClipToReferenceFace(M, Incident, Reference, ReferenceCount, ReferenceIndex, Flip);
}

void TestPolygonLanes(Manifold *M, const PolygonLanes *A, const PolygonLanes *B)
{
    if (A->VertexCount == 0 || B->VertexCount == 0)
    {
        return;
    }
    if (A->VertexCount == 4 && B->VertexCount == 4)
    {
        TestLanes(M, A, 4, B, 4); // two boxes: the counts are constants
    }
    else
    {
        TestLanes(M, A, A->VertexCount, B, B->VertexCount);
    }
}

void TestPolygonPair(Manifold *M, const Polygon *A, const Polygon *B)
{
    PolygonLanes LanesA, LanesB;
    SetPolygonLanes(&LanesA, A);
    SetPolygonLanes(&LanesB, B);
    TestPolygonLanes(M, &LanesA, &LanesB);
}

void PolygonToPolygon(Manifold *M, const Polygon *A, const Polygon *B)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_PolygonToPolygon);
    TestPolygonPair(M, A, B);
}
