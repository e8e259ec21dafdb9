// engine_simulation.cpp - the entity step: contacts, collision rules, forces,
// the impulse solver with friction, integration and position correction.
#include "korvel.h"

#define DroneHoverHeight 0.2f // above the controlled entity
#define DroneStopDistance 1.3f
#define DroneMaxSpeed 12.0f
#define DroneMaxForce 20.0f
#define EnemyHeightAbovePillar 3.0f
#define EnemySideOffset 1.0f   // enemies hold off on their own side of the Pillar
#define EnemyStopDistanceScale 3.0f // stop distance in widths of the enemy
#define EnemyMaxSpeed 4.0f
#define EnemyMaxForce 10.0f

static V2 DivideV2(V2 V, f32 S)
{
    return V2{V.x / S, V.y / S};
}

// The velocity of a point at R from the centre of a body spinning at W.
static V2 AngularCross(f32 W, V2 R)
{
    return V2{-W * R.y, W * R.x};
}

//
// Phase 1: contacts
//

bool ShouldCollide(const Entity *A, const Entity *B)
{
    if (A->Removed || B->Removed || !A->Collides || !B->Collides)
    {
        return false;
    }
    if (A->Type == B->Type)
    {
        return A->Type != EntityType_Enemy && A->Type != EntityType_Bullet && A->Type != EntityType_Ground;
    }

    // Each exception marks A when A carries the group, else B.
    if (A->CollisionGroup == CollisionGroup_Pillar || B->CollisionGroup == CollisionGroup_Pillar)
    {
        const Entity *Other = A->CollisionGroup == CollisionGroup_Pillar ? B : A;
        if (Other->Type == EntityType_Player || Other->Type == EntityType_Drone || Other->Type == EntityType_Enemy ||
            Other->CollisionGroup == CollisionGroup_PlayerShot || Other->CollisionGroup == CollisionGroup_DroneShot)
        {
            return false;
        }
    }
    if (A->CollisionGroup == CollisionGroup_EnemyShot || B->CollisionGroup == CollisionGroup_EnemyShot)
    {
        const Entity *Other = A->CollisionGroup == CollisionGroup_EnemyShot ? B : A;
        if (Other->Type == EntityType_Enemy || Other->Type == EntityType_Ground)
        {
            return false;
        }
    }
    if (A->CollisionGroup == CollisionGroup_DroneShot || B->CollisionGroup == CollisionGroup_DroneShot)
    {
        const Entity *Other = A->CollisionGroup == CollisionGroup_DroneShot ? B : A;
        if (Other->Type == EntityType_Drone)
        {
            return false;
        }
    }
    return true;
}

// A proper box skips the hull walk (BoxPolygon gives what SetPolygon gives);
// the caller counts it as a SetPolygon call.
Polygon VolumePolygon(const Entity *E, const CollisionVolume *Volume)
{
    Polygon Result;
    SetBoxPolygon(&Result, E->P + Volume->Offset, Volume->Dim.x * 0.5f, Volume->Dim.y * 0.5f);
    Result.Rotation = Mat2FromAngle(E->Orientation + Volume->Rotation);
    return Result;
}

// VolumePolygon in lanes, as the polygon test reads it.
static void SetVolumeLanes(PolygonLanes *Result, const Entity *E, const CollisionVolume *Volume)
{
    SetBoxLanes(Result, E->P + Volume->Offset, Volume->Dim.x * 0.5f, Volume->Dim.y * 0.5f);
    Result->Rotation = Mat2FromAngle(E->Orientation + Volume->Rotation);
}

// Adds Hits calls and their Cycles to a timed block's record at once.
static void AddTimedHits(u32 Id, u32 Hits, u64 Cycles)
{
    DebugRecord *Record = DebugRecords + Id;
    Record->FileName = DebugBlockInfos[Id].FileName;
    Record->FunctionName = DebugBlockInfos[Id].FunctionName;
    Record->LineNumber = DebugBlockInfos[Id].LineNumber;
    __atomic_fetch_add(&Record->HitsAndCycles, ((u64)Hits << 32) + Cycles, __ATOMIC_RELAXED);
}

// The contact search tests volume pairs in batches: first every polygon of the
// batch, then every test. The SetPolygon record gets two hits per pair and the
// cycles of the build pass, the PolygonToPolygon record one hit per pair and the
// cycles of the test pass: three counter reads per batch in place of three timed
// blocks per pair. The polygons are also long written when the tests read them.
__attribute__((flatten)) void TestVolumePairs(Manifold *Results, const VolumePair *Pairs, u32 Count)
{
    PolygonLanes Polygons[VolumePairBatchSize][2];
    Count = Count < (u32)VolumePairBatchSize ? Count : (u32)VolumePairBatchSize;
    if (Count == 0)
    {
        return;
    }
    u64 Start = ReadCycleCounter();
    for (u32 K = 0; K < Count; ++K)
    {
        SetVolumeLanes(&Polygons[K][0], Pairs[K].A, Pairs[K].VolumeA);
        SetVolumeLanes(&Polygons[K][1], Pairs[K].B, Pairs[K].VolumeB);
    }
    u64 Built = ReadCycleCounter();
    for (u32 K = 0; K < Count; ++K)
    {
        Results[K] = Manifold{};
        TestPolygonLanes(Results + K, &Polygons[K][0], &Polygons[K][1]);
    }
    u64 Tested = ReadCycleCounter();
    AddTimedHits(DebugBlock_SetPolygon, 2 * Count, Built - Start);
    AddTimedHits(DebugBlock_PolygonToPolygon, Count, Tested - Built);
}

// Never more than the region's arrays hold, however the region was filled.
static u32 RegionEntityCount(const SimRegion *Region)
{
    return Region->EntityCount < (u32)MaxSimRegionEntityCount ? Region->EntityCount : (u32)MaxSimRegionEntityCount;
}

static bool IsFinite(V2 V)
{
    return isfinite(V.x) && isfinite(V.y);
}

// A disk around the entity's P that holds every one of its volume polygons,
// whatever their rotation.
struct ContactBound
{
    V2 Center;
    f32 Radius;
};

// Each volume polygon lies within |Offset| + half its diagonal of P. The radius
// is widened by far more than the rounding of the polygon test (relative to the
// sizes and to the coordinates), and is infinite, so that nothing is skipped,
// for anything the argument in FarApart does not cover: a box that is not a
// proper rectangle, or a value that is not finite.
static ContactBound ComputeContactBound(const Entity *E)
{
    ContactBound Bound = {E->P, 0};
    if (E->Removed || !E->Collides)
    {
        return Bound; // never paired: ShouldCollide turns it down first
    }
    f32 Radius = 0;
    bool Proper = IsFinite(E->P) && isfinite(E->Orientation);
    for (const CollisionVolume *Volume = E->Volumes; Volume && Proper; Volume = Volume->Next)
    {
        Proper = Volume->Dim.x > 0 && Volume->Dim.y > 0 && IsFinite(Volume->Dim) && IsFinite(Volume->Offset) &&
                 isfinite(Volume->Rotation);
        f32 Reach = Length(Volume->Offset) + 0.5f * Length(Volume->Dim);
        Radius = Reach > Radius ? Reach : Radius;
    }
    if (!Proper || !isfinite(Radius))
    {
        Bound.Radius = INFINITY;
        return Bound;
    }
    Bound.Radius = Radius * 1.001f + 0.001f + 0.00001f * (fabsf(E->P.x) + fabsf(E->P.y));
    return Bound;
}

// True only when no volume pair of the two entities can give a contact. One of
// A's four box normals n lies within 45 degrees of the direction between the
// centres, so A's face along n is separated from B by at least
// Distance / sqrt(2) - RadiusA - RadiusB; when that is positive the polygon test
// finds a non-negative separation on A's side and reports nothing. NaN and
// infinite bounds fail the comparison and are never skipped.
static bool FarApart(ContactBound A, ContactBound B)
{
    V2 D = B.Center - A.Center;
    f32 Reach = A.Radius + B.Radius;
    return LengthSq(D) > 2.0f * Reach * Reach;
}

// The row bits of the pairs (i, j), i < j, the sweep found: reading the rows in
// order hands the pairs to the polygon test in region order.
struct PairRows
{
    u64 Bits[MaxSimRegionEntityCount][MaxSimRegionEntityCount / 64];
};

// Keys that sort as the f32 values do (-infinity first).
static u32 SortKey(f32 X)
{
    u32 Bits;
    memcpy(&Bits, &X, sizeof(Bits));
    return (Bits & 0x80000000u) ? ~Bits : Bits | 0x80000000u;
}

// Sorts the entries' indices by Keys, least first, equal keys in entry order:
// four byte-wise counting passes.
static void SortByKey(u8 *Order, const u32 *Keys, u32 Count)
{
    u8 Scratch[MaxSimRegionEntityCount];
    u8 *From = Order;
    u8 *To = Scratch;
    for (u32 I = 0; I < Count; ++I)
    {
        Order[I] = (u8)I;
    }
    for (u32 Shift = 0; Shift < 32; Shift += 8)
    {
        u32 Starts[257] = {};
        for (u32 I = 0; I < Count; ++I)
        {
            ++Starts[((Keys[From[I]] >> Shift) & 0xFF) + 1];
        }
        for (u32 B = 0; B < 256; ++B)
        {
            Starts[B + 1] += Starts[B];
        }
        for (u32 I = 0; I < Count; ++I)
        {
            To[Starts[(Keys[From[I]] >> Shift) & 0xFF]++] = From[I];
        }
        u8 *Swap = From;
        From = To;
        To = Swap;
    }
    // Four passes: the result is back in Order.
}

// Sweep along x: each entry covers [x - 1.5 r, x + 1.5 r] of its bound's centre x
// and radius r. FarApart skips a pair whose centres lie more than sqrt(2) (r1 + r2)
// apart, and the wider 1.5 leaves room for the rounding of the interval ends, so
// every pair the sweep passes over is one FarApart would skip. An entry whose
// bound is not finite covers the whole line. Entries that collide with nothing
// (removed, Collides 0) stay out of the sweep: ShouldCollide turns them down.
static void SweepPairs(PairRows *Rows, SimRegion *Region, u32 Count, const ContactBound *Bounds)
{
    f32 Starts[MaxSimRegionEntityCount];
    f32 Ends[MaxSimRegionEntityCount];
    u32 Keys[MaxSimRegionEntityCount];
    u8 Entries[MaxSimRegionEntityCount]; // region index of each swept entry
    u32 Swept = 0;
    for (u32 I = 0; I < Count; ++I)
    {
        const Entity *E = Region->Entities[I];
        memset(Rows->Bits[I], 0, sizeof(Rows->Bits[I]));
        if (E->Removed || !E->Collides)
        {
            continue;
        }
        f32 Reach = 1.5f * Bounds[I].Radius;
        f32 Lo = Bounds[I].Center.x - Reach;
        f32 Hi = Bounds[I].Center.x + Reach;
        if (!isfinite(Lo) || !isfinite(Hi))
        {
            Lo = -INFINITY;
            Hi = INFINITY;
        }
        Starts[Swept] = Lo;
        Ends[Swept] = Hi;
        Keys[Swept] = SortKey(Lo);
        Entries[Swept] = (u8)I;
        ++Swept;
    }

    u8 Order[MaxSimRegionEntityCount];
    SortByKey(Order, Keys, Swept);
    for (u32 K = 0; K < Swept; ++K)
    {
        u32 First = Order[K];
        for (u32 L = K + 1; L < Swept && Starts[Order[L]] <= Ends[First]; ++L)
        {
            u32 I = Entries[First];
            u32 J = Entries[Order[L]];
            if (I > J)
            {
                u32 Swap = I;
                I = J;
                J = Swap;
            }
            if (FarApart(Bounds[I], Bounds[J]) || !ShouldCollide(Region->Entities[I], Region->Entities[J]))
            {
                continue;
            }
            Rows->Bits[I][J / 64] |= 1ull << (J % 64);
        }
    }
}

// Volume pairs waiting for the polygon test, with the region entries they
// belong to.
struct PairBatch
{
    VolumePair Pairs[VolumePairBatchSize];
    u8 EntryA[VolumePairBatchSize];
    u8 EntryB[VolumePairBatchSize];
    u32 Count;
};

// Tests the waiting pairs and appends the manifolds with contacts, in order.
// False when the arena is full: the search ends with what fitted.
static bool FlushPairs(ManifoldArray *Result, PairBatch *Batch, SimRegion *Region, MemoryArena *Arena)
{
    Manifold Tested[VolumePairBatchSize];
    TestVolumePairs(Tested, Batch->Pairs, Batch->Count);
    u32 Count = Batch->Count;
    Batch->Count = 0;
    for (u32 K = 0; K < Count; ++K)
    {
        Manifold *M = Tested + K;
        if (M->ContactCount == 0)
        {
            continue;
        }
        Entity *A = Region->Entities[Batch->EntryA[K]];
        Entity *B = Region->Entities[Batch->EntryB[K]];
        M->Restitution = SimRestitution;
        M->StaticFriction = sqrtf(A->StaticFriction * B->StaticFriction);
        M->DynamicFriction = sqrtf(A->DynamicFriction * B->DynamicFriction);
        M->A = A;
        M->B = B;
        M->IndexA = Region->EntityIndices[Batch->EntryA[K]];
        M->IndexB = Region->EntityIndices[Batch->EntryB[K]];

        // Pushes of a multiple of 8 bytes follow each other, so the array stays
        // contiguous.
        Manifold *Slot = PushStruct(Arena, Manifold);
        if (!Slot)
        {
            return false;
        }
        if (Result->Count == 0)
        {
            Result->Manifolds = Slot;
        }
        *Slot = *M;
        ++Result->Count;
    }
    return true;
}

// Queues every volume pair of entries I and J (A's list outer, B's inner).
static bool AddEntityPair(ManifoldArray *Result, PairBatch *Batch, SimRegion *Region, u32 I, u32 J,
                          MemoryArena *Arena)
{
    const Entity *A = Region->Entities[I];
    const Entity *B = Region->Entities[J];
    for (const CollisionVolume *VolumeA = A->Volumes; VolumeA; VolumeA = VolumeA->Next)
    {
        for (const CollisionVolume *VolumeB = B->Volumes; VolumeB; VolumeB = VolumeB->Next)
        {
            if (Batch->Count == VolumePairBatchSize && !FlushPairs(Result, Batch, Region, Arena))
            {
                return false;
            }
            u32 K = Batch->Count++;
            Batch->Pairs[K] = VolumePair{A, VolumeA, B, VolumeB};
            Batch->EntryA[K] = (u8)I;
            Batch->EntryB[K] = (u8)J;
        }
    }
    return true;
}

ManifoldArray FindContacts(SimRegion *Region, MemoryArena *Arena, PairSearch Search)
{
    ManifoldArray Result = {0, 0};
    u32 Count = RegionEntityCount(Region);
    PairBatch Batch;
    Batch.Count = 0;

    if (Search == PairSearch_AllPairs)
    {
        for (u32 I = 0; I < Count; ++I)
        {
            for (u32 J = I + 1; J < Count; ++J)
            {
                if (ShouldCollide(Region->Entities[I], Region->Entities[J]) &&
                    !AddEntityPair(&Result, &Batch, Region, I, J, Arena))
                {
                    return Result;
                }
            }
        }
        FlushPairs(&Result, &Batch, Region, Arena);
        return Result;
    }

    ContactBound Bounds[MaxSimRegionEntityCount];
    for (u32 I = 0; I < Count; ++I)
    {
        Bounds[I] = ComputeContactBound(Region->Entities[I]);
    }
    PairRows Rows;
    SweepPairs(&Rows, Region, Count, Bounds);

    for (u32 I = 0; I < Count; ++I)
    {
        for (u32 Word = I / 64; Word < MaxSimRegionEntityCount / 64; ++Word)
        {
            for (u64 Bits = Rows.Bits[I][Word]; Bits; Bits &= Bits - 1)
            {
                u32 J = Word * 64 + (u32)__builtin_ctzll(Bits);
                if (!AddEntityPair(&Result, &Batch, Region, I, J, Arena))
                {
                    return Result;
                }
            }
        }
    }
    FlushPairs(&Result, &Batch, Region, Arena);
    return Result;
}

//
// Collision rules
//

static bool IsPillar(const Entity *E)
{
    return E->Type == EntityType_Block && E->CollisionGroup == CollisionGroup_Pillar;
}

// Returns as soon as either side is removed, so over the solver's passes each
// rule takes effect at most once per manifold.
void HandleCollision(GameState *State, u32 IndexA, u32 IndexB)
{
    Entity *A = State->Entities + IndexA;
    Entity *B = State->Entities + IndexB;
    if (A->Removed || B->Removed)
    {
        return;
    }
    bool ABullet = A->Type == EntityType_Bullet;
    bool BBullet = B->Type == EntityType_Bullet;

    if ((ABullet && B->Type == EntityType_Enemy) || (BBullet && A->Type == EntityType_Enemy))
    {
        if (!State->IsGameOver)
        {
            ++State->EnemiesDestroyed;
        }
        RemoveEntity(State, ABullet ? IndexB : IndexA);
    }
    else if ((ABullet && IsPillar(B)) || (BBullet && IsPillar(A)))
    {
        State->PillarHit = 1;
        RemoveEntity(State, ABullet ? IndexA : IndexB);
        State->Energy -= State->PillarHitDamage;
    }

    // A bullet is spent on whatever it touches, except another bullet.
    if (ABullet != BBullet)
    {
        RemoveEntity(State, ABullet ? IndexA : IndexB);
    }
}

//
// Solver
//

static V2 RelativeVelocity(const Entity *A, const Entity *B, V2 RA, V2 RB)
{
    return B->dP + AngularCross(B->AngularVelocity, RB) - A->dP - AngularCross(A->AngularVelocity, RA);
}

// Only Static decides who moves: removed entities still take impulses.
static void ApplyImpulse(Entity *A, Entity *B, V2 RA, V2 RB, V2 Impulse)
{
    if (!A->Static)
    {
        A->dP -= DivideV2(Impulse, A->Mass);
        A->AngularVelocity += Cross(RA, -Impulse) / A->Inertia;
    }
    if (!B->Static)
    {
        B->dP += DivideV2(Impulse, B->Mass);
        B->AngularVelocity += Cross(RB, Impulse) / B->Inertia;
    }
}

void ResolveContact(const Manifold *M, Entity *A, Entity *B)
{
    f32 ContactCount = (f32)M->ContactCount;
    V2 N = M->Normal;
    for (u32 C = 0; C < M->ContactCount; ++C)
    {
        V2 RA = M->Contacts[C] - A->P;
        V2 RB = M->Contacts[C] - B->P;

        V2 Rv = RelativeVelocity(A, B, RA, RB);
        f32 Vn = Dot(Rv, N);
        if (Vn > 0)
        {
            return; // separating: the manifold's remaining points wait for the next pass
        }

        f32 RAn = Cross(RA, N);
        f32 RBn = Cross(RB, N);
        f32 K;
        if (A->Static)
        {
            K = 1.0f / B->Mass + RBn * RBn / B->Inertia;
        }
        else if (B->Static)
        {
            K = 1.0f / A->Mass + RAn * RAn / A->Inertia;
        }
        else
        {
            K = 1.0f / A->Mass + 1.0f / B->Mass + RAn * RAn / A->Inertia + RBn * RBn / B->Inertia;
        }

        f32 J = -(1.0f + M->Restitution) * Vn / K / ContactCount;
        ApplyImpulse(A, B, RA, RB, N * J);

        // Friction along the tangent of the new relative velocity.
        Rv = RelativeVelocity(A, B, RA, RB);
        V2 T = Rv - N * Dot(Rv, N);
        NormalizeInPlace(&T);
        f32 Jt = -Dot(Rv, T) / K / ContactCount;
        if (fabsf(Jt) <= SimEpsilon)
        {
            return;
        }
        V2 FrictionImpulse;
        if (J * M->StaticFriction > fabsf(Jt))
        {
            FrictionImpulse = T * Jt;
        }
        else
        {
            FrictionImpulse = T * -J * M->DynamicFriction;
        }
        ApplyImpulse(A, B, RA, RB, FrictionImpulse);
    }
}

// Static entities count with their finite Mass in the sum but are not moved.
void CorrectPositions(const Manifold *M)
{
    Entity *A = M->A;
    Entity *B = M->B;
    f32 Depth = fmaxf(M->Penetration - SimPenetrationSlop, 0.0f);
    V2 Correction = M->Normal * (Depth / (1.0f / A->Mass + 1.0f / B->Mass)) * SimCorrectionShare;
    if (!A->Static && !A->Removed)
    {
        A->P -= DivideV2(Correction, A->Mass);
    }
    if (!B->Static && !B->Removed)
    {
        B->P += DivideV2(Correction, B->Mass);
    }
}

//
// Steering
//

V2 ClampLength(V2 V, f32 Max)
{
    f32 LenSq = LengthSq(V);
    if (LenSq > Max * Max && LenSq > 0)
    {
        return V * (Max / sqrtf(LenSq));
    }
    return V;
}

// Inside the stop distance the speed turns negative, so the wanted velocity
// points away from the target.
V2 SteerTowards(V2 Target, V2 Position, V2 Velocity, f32 StopDistance, f32 MaxSpeed, f32 MaxForce)
{
    V2 Direction = Target - Position;
    f32 Distance = NormalizeInPlace(&Direction) - StopDistance;
    f32 Speed = Distance < SimSlowDownRadius ? (Distance / SimSlowDownRadius) * MaxSpeed : MaxSpeed;
    return ClampLength(Direction * Speed - Velocity, MaxForce);
}

//
// The step
//

// Half of the velocity change of a step. An entity without inertia (the camera)
// has no angular half step: Torque / 0 would make its spin NaN.
static void HalfStep(Entity *E, f32 dt)
{
    E->dP += DivideV2(E->Force, E->Mass) * (dt * 0.5f);
    if (E->Inertia != 0)
    {
        E->AngularVelocity += (E->Torque / E->Inertia) * (dt * 0.5f);
    }
}

// Phase 2 for one entity: its kind's forces. False for kinds that get none and
// no half step (bullets).
static bool AddOwnForces(GameState *State, u32 Index, V2 MoveInput)
{
    Entity *E = State->Entities + Index;
    bool Controlled = Index == State->ControlledEntityIndex;
    switch (E->Type)
    {
    case EntityType_Player:
    {
        E->Force += V2{0, E->Mass * SimGravity};
        if (Controlled)
        {
            V2 Drive = {MoveInput.x, 0}; // the player moves along x only
            E->Force += Drive * SimInputForce;
            E->Force += E->dP * SimPlayerDrag;
            E->Torque += E->AngularVelocity * SimPlayerSpinDamping;
        }
        return true;
    }
    case EntityType_Drone:
    {
        E->Orientation = 0;
        V2 Target = State->Entities[State->ControlledEntityIndex].P + V2{0, DroneHoverHeight};
        E->Force += SteerTowards(Target, E->P, E->dP, DroneStopDistance, DroneMaxSpeed, DroneMaxForce);
        return true;
    }
    case EntityType_Enemy:
    {
        const Entity *Pillar = State->Entities + State->PillarEntityIndex;
        f32 R = RandomOffsets[Index];
        f32 Side = Pillar->P.x > E->P.x ? R - EnemySideOffset : R + EnemySideOffset;
        V2 Target = {Pillar->P.x + Side, Pillar->P.y + EnemyHeightAbovePillar};
        E->Force += SteerTowards(Target, E->P, E->dP, E->Size.x * EnemyStopDistanceScale, EnemyMaxSpeed,
                                 EnemyMaxForce);
        return true;
    }
    case EntityType_Camera:
    {
        if (Controlled)
        {
            E->Force += MoveInput * SimInputForce;
            E->Force += E->dP * SimCameraDrag;
        }
        return true;
    }
    default:
        return false;
    }
}

void SimulateEntities(SimRegion *Region, GameState *State, MemoryArena *Arena, V2 MoveInput, f32 dt)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_SimulateEntities);
    if (!Region)
    {
        return;
    }
    u64 UsedOnEntry = Arena->Used;
    u32 Count = RegionEntityCount(Region);

    // Phase 1: contacts.
    ManifoldArray Contacts = FindContacts(Region, Arena, PairSearch_SkipFarPairs);

    // Phase 2: forces and the first half step. The input is at most unit length.
    if (LengthSq(MoveInput) > 1)
    {
        NormalizeInPlace(&MoveInput);
    }
    for (u32 K = 0; K < Count; ++K)
    {
        u32 Index = Region->EntityIndices[K];
        Entity *E = State->Entities + Index;
        if (E->Static || E->Removed)
        {
            continue;
        }
        if (AddOwnForces(State, Index, MoveInput))
        {
            HalfStep(E, dt);
        }
    }

    // Phase 3: the solver, with the rules applied in every pass.
    for (u32 Pass = 0; Pass < SolverIterations; ++Pass)
    {
        for (u32 I = 0; I < Contacts.Count; ++I)
        {
            Manifold *M = Contacts.Manifolds + I;
            HandleCollision(State, M->IndexA, M->IndexB);
            ResolveContact(M, M->A, M->B);
        }
    }

    // Phase 4: integration of every moving entity, bullets included.
    for (u32 K = 0; K < Count; ++K)
    {
        Entity *E = Region->Entities[K];
        if (E->Static || E->Removed)
        {
            continue;
        }
        E->P += E->dP * dt;
        E->Orientation += E->AngularVelocity * dt;
        HalfStep(E, dt);
        E->Force = V2{0, 0};
        E->Torque = 0;
    }

    // Phase 5: push overlapping bodies apart.
    for (u32 I = 0; I < Contacts.Count; ++I)
    {
        CorrectPositions(Contacts.Manifolds + I);
    }
    Arena->Used = UsedOnEntry;
}
