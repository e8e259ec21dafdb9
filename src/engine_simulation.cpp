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

static Polygon VolumePolygon(const Entity *E, const CollisionVolume *Volume)
{
    f32 HalfW = Volume->Dim.x * 0.5f;
    f32 HalfH = Volume->Dim.y * 0.5f;
    V2 Corners[4] = {{-HalfW, -HalfH}, {HalfW, -HalfH}, {HalfW, HalfH}, {-HalfW, HalfH}};
    Polygon Result = SetPolygon(E->P + Volume->Offset, Corners, 4);
    Result.Rotation = Mat2FromAngle(E->Orientation + Volume->Rotation);
    return Result;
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

ManifoldArray FindContacts(SimRegion *Region, MemoryArena *Arena, PairSearch Search)
{
    ManifoldArray Result = {0, 0};
    u32 Count = RegionEntityCount(Region);

    ContactBound Bounds[MaxSimRegionEntityCount];
    if (Search == PairSearch_SkipFarPairs)
    {
        for (u32 I = 0; I < Count; ++I)
        {
            Bounds[I] = ComputeContactBound(Region->Entities[I]);
        }
    }

    for (u32 I = 0; I < Count; ++I)
    {
        Entity *A = Region->Entities[I];
        for (u32 J = I + 1; J < Count; ++J)
        {
            if (Search == PairSearch_SkipFarPairs && FarApart(Bounds[I], Bounds[J]))
            {
                continue;
            }
            Entity *B = Region->Entities[J];
            if (!ShouldCollide(A, B))
            {
                continue;
            }
            for (const CollisionVolume *VolumeA = A->Volumes; VolumeA; VolumeA = VolumeA->Next)
            {
                for (const CollisionVolume *VolumeB = B->Volumes; VolumeB; VolumeB = VolumeB->Next)
                {
                    Polygon PolygonA = VolumePolygon(A, VolumeA);
                    Polygon PolygonB = VolumePolygon(B, VolumeB);

                    Manifold M = {};
                    M.Restitution = SimRestitution;
                    M.StaticFriction = sqrtf(A->StaticFriction * B->StaticFriction);
                    M.DynamicFriction = sqrtf(A->DynamicFriction * B->DynamicFriction);
                    PolygonToPolygon(&M, &PolygonA, &PolygonB);
                    if (M.ContactCount == 0)
                    {
                        continue;
                    }
                    M.A = A;
                    M.B = B;
                    M.IndexA = Region->EntityIndices[I];
                    M.IndexB = Region->EntityIndices[J];

                    // Pushes of a multiple of 8 bytes follow each other, so the
                    // array stays contiguous. A full arena ends the search.
                    Manifold *Slot = PushStruct(Arena, Manifold);
                    if (!Slot)
                    {
                        return Result;
                    }
                    if (Result.Count == 0)
                    {
                        Result.Manifolds = Slot;
                    }
                    *Slot = M;
                    ++Result.Count;
                }
            }
        }
    }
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
