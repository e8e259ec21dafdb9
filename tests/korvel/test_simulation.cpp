// The entity step: which pairs collide, the game's collision rules across the
// solver's passes, each kind's forces, contact response, the bounded manifold
// array, the far-pair shortcut, and the simulation step inside the frame.
#include "sim_fixture.h"
#include <math.h>
#include <random>
#include <string.h>
#include <string>
#include <vector>

// Expected velocities are written as multiples of this one step, and half of it is a half step.
// The bullet launch test instead writes a step as 1/60 and checks it to 1e-6, so a different frame
// time means changing that test too.
static const f32 dt = TargetFrameSeconds;

// A type alone can't tell a post from the Pillar, or one side's bullets from another's, so the
// tests name a type together with a collision group. AddKind hands the group on for bullets and
// blocks only, while MakeEntity copies it for every kind. Name serves failure messages alone.
struct Kind
{
    EntityType Type;
    u32 Group;
    const char *Name;
};

static const Kind Player = {EntityType_Player, CollisionGroup_None, "player"};
static const Kind Drone = {EntityType_Drone, CollisionGroup_None, "drone"};
static const Kind Enemy = {EntityType_Enemy, CollisionGroup_None, "enemy"};
static const Kind Post = {EntityType_Block, CollisionGroup_None, "post"};
static const Kind Pillar = {EntityType_Block, CollisionGroup_Pillar, "Pillar"};
static const Kind Ground = {EntityType_Ground, CollisionGroup_None, "ground"};
static const Kind PlayerShot = {EntityType_Bullet, CollisionGroup_PlayerShot, "player shot"};
static const Kind DroneShot = {EntityType_Bullet, CollisionGroup_DroneShot, "drone shot"};
static const Kind EnemyShot = {EntityType_Bullet, CollisionGroup_EnemyShot, "enemy shot"};

// An entity of that kind made by the game's own creator, with a box of Size.
static u32 AddKind(SimWorld &World, Kind K, V2 P, V2 Size = V2{0.5f, 0.5f})
{
    GameState *State = World.State;
    switch (K.Type)
    {
    case EntityType_Player:
    {
        // The index of the new player is read back from ControlledEntityIndex after AddPlayer, so
        // the previous value is saved first and put back if there was one. In a scene with several
        // players the first stays the controlled one, while PlayerEntityIndex follows the newest.
        // Zero stands for no controlled entity.
        u32 Controlled = State->ControlledEntityIndex;
        AddPlayer(State, P, Size);
        u32 Index = State->ControlledEntityIndex;
        State->PlayerEntityIndex = Index;
        if (Controlled)
        {
            State->ControlledEntityIndex = Controlled;
        }
        return Index;
    }
    case EntityType_Drone:
        AddDrone(State, P, Size);
        // The index is taken as the last slot in use, which holds only while the creator appends.
        // The tests here add their entities before they remove any, and a test that adds a drone
        // after a removal must not rely on this.
        return State->EntityCount - 1;
    case EntityType_Enemy:
        return AddEnemy(State, P, Size);
    case EntityType_Bullet:
        return AddBullet(State, P, Size, 0, K.Group);
    case EntityType_Block:
    {
        u32 Index = AddBlock(State, P, Size, K.Group);
        if (K.Group == CollisionGroup_Pillar)
        {
            // The state names a single Pillar, so in a scene with several of them the one added
            // last is the one it points to.
            State->PillarEntityIndex = Index;
        }
        return Index;
    }
    case EntityType_Ground:
    {
        u32 Index = AddGround(State, P, 0);
        // The box comes from the creator and is resized afterwards. Only the first volume's Dim
        // changes, so boxes chained behind it and the entity's other fields keep their values.
        State->Entities[Index].Volumes->Dim = Size;
        return Index;
    }
    default:
        // None of the kinds declared above reaches this branch. A new kind that did would get a
        // bare entity, without P or Size applied.
        return AddEntity(State, K.Type);
    }
}

// Builds a loose entity outside any world, which is enough for a rule that looks at type, group
// and flags. Everything starts at zero, so Removed is off, but Collides has to be switched on or
// each pair would be refused before its type or group mattered.
static Entity MakeEntity(Kind K)
{
    Entity E = {};
    E.Type = K.Type;
    E.CollisionGroup = K.Group;
    E.Collides = 1;
    return E;
}

// Each row is asserted in both argument orders, so a rule that looks at only one side fails even
// though the table lists the pair once. The flag checks run on every row, but they prove something
// only on rows that expect a collision, since the others are refused anyway.
TEST(ShouldCollide, TypeAndGroupRules)
{
    struct Case
    {
        Kind A, B;
        bool Collide;
    } Cases[] = {
        // Same type: enemies, bullets and grounds never meet; other kinds do.
        {Enemy, Enemy, false},
        {PlayerShot, EnemyShot, false},
        {DroneShot, DroneShot, false},
        {Ground, Ground, false},
        {Post, Pillar, true},
        {Player, Player, true},
        // The Pillar stops only enemy bullets of the moving entities.
        {Pillar, Player, false},
        {Pillar, Drone, false},
        {Pillar, Enemy, false},
        {Pillar, PlayerShot, false},
        {Pillar, DroneShot, false},
        {Pillar, EnemyShot, true},
        {Pillar, Ground, true},
        // Enemy bullets fly through enemies and the ground.
        {EnemyShot, Enemy, false},
        {EnemyShot, Ground, false},
        {EnemyShot, Player, true},
        {EnemyShot, Drone, true},
        {EnemyShot, Post, true},
        // Drone bullets fly through the drone.
        {DroneShot, Drone, false},
        {DroneShot, Enemy, true},
        {DroneShot, Player, true},
        {DroneShot, Ground, true},
        // Player bullets hit everything but the Pillar.
        {PlayerShot, Player, true},
        {PlayerShot, Drone, true},
        {PlayerShot, Enemy, true},
        {PlayerShot, Post, true},
        {PlayerShot, Ground, true},
        {Player, Enemy, true},
        {Drone, Enemy, true},
        {Player, Ground, true},
        {Enemy, Ground, true},
    };
    for (const Case &C : Cases)
    {
        Entity A = MakeEntity(C.A);
        Entity B = MakeEntity(C.B);
        EXPECT_EQ(ShouldCollide(&A, &B), C.Collide) << C.A.Name << " / " << C.B.Name;
        EXPECT_EQ(ShouldCollide(&B, &A), C.Collide) << C.B.Name << " / " << C.A.Name;

        // Removed or non-colliding entities never collide.
        Entity Gone = A;
        // The flags are set on copies, one at a time, so A and B stay usable and a refusal can be
        // traced to one flag. The removed entity goes in as the first argument and the
        // non-colliding one as the second.
        Gone.Removed = 1;
        EXPECT_FALSE(ShouldCollide(&Gone, &B)) << "removed " << C.A.Name;
        Entity Ghost = B;
        Ghost.Collides = 0;
        EXPECT_FALSE(ShouldCollide(&A, &Ghost)) << "non-colliding " << C.B.Name;
    }
}

// The solver visits a touching pair once in each of its passes, so the rules have to give the same
// result however often they run. The loop repeats the call on one pair without moving anything.
// Removal is what stops the repeats: once one partner is gone, later calls must leave the other
// alone, as the row with an already removed partner checks.
TEST(HandleCollision, RulesApplyOnceOverTheSolverPasses)
{
    struct Case
    {
        const char *Name;
        Kind A, B;
        bool GameOver;
        bool RemovedBefore; // A is already removed
        bool RemovedA, RemovedB;
        u32 Kills;
        bool PillarHit;
    } Cases[] = {
        {"a player shot kills an enemy", PlayerShot, Enemy, false, false, true, true, 1, false},
        {"the enemy first, then the bullet", Enemy, DroneShot, false, false, true, true, 1, false},
        {"no kill counted during a game over", PlayerShot, Enemy, true, false, true, true, 0, false},
        {"an enemy shot hits the Pillar", EnemyShot, Pillar, false, false, true, false, 0, true},
        {"the Pillar first", Pillar, EnemyShot, false, false, false, true, 0, true},
        {"a bullet is spent on a post", PlayerShot, Post, false, false, true, false, 0, false},
        {"a bullet is spent on the ground", DroneShot, Ground, false, false, true, false, 0, false},
        {"a bullet is spent on the player", EnemyShot, Player, false, false, true, false, 0, false},
        {"two bullets remove nothing", PlayerShot, EnemyShot, false, false, false, false, 0, false},
        {"a player and an enemy: nothing", Player, Enemy, false, false, false, false, 0, false},
        {"a removed partner: nothing", PlayerShot, Enemy, false, true, true, false, 0, false},
    };
    for (const Case &C : Cases)
    {
        SimWorld World;
        World.State->IsGameOver = C.GameOver;
        u32 A = AddKind(World, C.A, V2{0, 0});
        u32 B = AddKind(World, C.B, V2{0, 0});
        if (C.RemovedBefore)
        {
            RemoveEntity(World.State, A);
        }
        // Read after the optional early removal, so that one is not counted. In the first row the
        // count must rise by 1 + 1 = 2 over all passes; in the row with a removed partner it must
        // rise by 0, although RemovedA is true there.
        u32 FreeBefore = World.State->FreeEntityCount;

        for (u32 Pass = 0; Pass < SolverIterations; ++Pass)
        {
            HandleCollision(World.State, A, B);
        }

        EXPECT_EQ(World[A]->Removed, C.RemovedA) << C.Name;
        EXPECT_EQ(World[B]->Removed, C.RemovedB) << C.Name;
        EXPECT_EQ(World.State->FreeEntityCount - FreeBefore,
                  (u32)(C.RemovedA && !C.RemovedBefore) + (u32)C.RemovedB)
            << C.Name << ": each removal once";
        EXPECT_EQ(World.State->EnemiesDestroyed, C.Kills) << C.Name;
        EXPECT_EQ(World.State->PillarHit, (u32)C.PillarHit) << C.Name;
        // Compared exactly, because the expected value comes from the same single subtraction from
        // 100. Charging the hit in a second pass would leave about 98.4 and fail.
        EXPECT_EQ(World.State->Energy, C.PillarHit ? 100.0f - 0.8f : 100.0f) << C.Name;
    }
}

// The same rules as in the direct test, but reached through gathering, contact search and solving.
// A pair that must pass through shows up here as nothing removed and no energy lost, whichever of
// those stages lets it go.
TEST(SimulateEntities, CollisionRulesThroughTheStep)
{
    struct Case
    {
        const char *Name;
        Kind Shot;
        Kind Target;
        V2 TargetP, TargetSize;
        bool GameOver;
        bool ShotRemoved, TargetRemoved;
        u32 Kills;
        f32 Energy;
        u32 PillarHit;
    } Cases[] = {
        {"a player shot on an enemy", PlayerShot, Enemy, {0, 8}, {0.5f, 0.5f}, false, true, true, 1, 100, 0},
        {"the same during a game over", PlayerShot, Enemy, {0, 8}, {0.5f, 0.5f}, true, true, true, 0, 100, 0},
        {"an enemy shot on the Pillar costs 0.8 once", EnemyShot, Pillar, {0, 6}, {1.3f, 4}, false, true, false, 0,
         100.0f - 0.8f, 1},
        {"a player shot passes through the Pillar", PlayerShot, Pillar, {0, 6}, {1.3f, 4}, false, false, false, 0,
         100, 0},
        {"a shot on a post is spent", DroneShot, Post, {2.1f, 6.3f}, {0.13f, 0.6f}, false, true, false, 0, 100, 0},
        {"an enemy shot passes through the ground", EnemyShot, Ground, {8, 5.7f}, {16.1f, 0.6f}, false, false,
         false, 0, 100, 0},
    };
    for (const Case &C : Cases)
    {
        SimWorld World;
        World.State->IsGameOver = C.GameOver;
        u32 Target = AddKind(World, C.Target, C.TargetP, C.TargetSize);
        // The target is added first and so has the lower index, which makes it the first partner
        // of the pair. The shot's centre lies 0.05 off the target's on both axes, still inside the
        // narrowest target, whose half width is 0.065.
        u32 Shot = AddKind(World, C.Shot, C.TargetP + V2{0.05f, 0.05f}, V2{0.2f, 0.05f});
        World.Step();
        EXPECT_EQ(World[Shot]->Removed, C.ShotRemoved) << C.Name;
        EXPECT_EQ(World[Target]->Removed, C.TargetRemoved) << C.Name;
        EXPECT_EQ(World.State->EnemiesDestroyed, C.Kills) << C.Name;
        EXPECT_EQ(World.State->Energy, C.Energy) << C.Name;
        EXPECT_EQ(World.State->PillarHit, C.PillarHit) << C.Name;
    }
}

TEST(FindContacts, TouchingPairsInRegionOrderWithTheirMaterials)
{
    SimWorld World;
    u32 EnemyA = AddKind(World, Enemy, V2{0, 0});
    u32 EnemyB = AddKind(World, Enemy, V2{0.1f, 0}); // overlaps EnemyA: never tested
    u32 Shot = AddKind(World, PlayerShot, V2{0.2f, 0.1f});
    u32 Ship = AddKind(World, Player, V2{5, 0.2f}, V2{0.3f, 0.2f});
    u32 Floor = AddKind(World, Ground, V2{5, 0}, V2{4, 0.3f});
    // A second box on the ground entity, also under the player.
    CollisionVolume *Extra = AllocateCollisionVolume(World.State);
    // The player's bottom is at 0.2 - 0.1 = 0.1. The ground's first box ends at 0.15 and this one
    // at 0.05 + 0.15 = 0.2, which gives the depths 0.05 and 0.1 checked below.
    Extra->Dim = V2{1, 0.3f};
    Extra->Offset = V2{0, 0.05f};
    // Linked behind the first box, so the volumes are visited in that order and the shallower
    // manifold comes first. Putting it at the head would swap the last two results.
    World[Floor]->Volumes->Next = Extra;

    SimRegion *Region = World.Gather();
    ASSERT_NE(Region, nullptr);
    ManifoldArray Contacts = FindContacts(Region, &World.Arena, PairSearch_SkipFarPairs);

    struct Expected
    {
        // Pairs follow the lower index, then the higher one. A manifold belongs to a pair of
        // volumes and not to a pair of entities, which is why the player and the ground appear
        // twice.
        u32 A, B;
    } Pairs[] = {{EnemyA, Shot}, {EnemyB, Shot}, {Ship, Floor}, {Ship, Floor}};
    ASSERT_EQ(Contacts.Count, 4u);
    for (u32 I = 0; I < Contacts.Count; ++I)
    {
        const Manifold &M = Contacts.Manifolds[I];
        EXPECT_EQ(M.IndexA, Pairs[I].A) << I;
        EXPECT_EQ(M.IndexB, Pairs[I].B) << I;
        EXPECT_EQ(M.A, World[Pairs[I].A]) << I;
        EXPECT_EQ(M.B, World[Pairs[I].B]) << I;
        EXPECT_EQ(M.Restitution, 0.5f) << I;
        EXPECT_GT(M.ContactCount, 0u) << I;
    }
    // Player (0.05, 0.1) on ground (0.1, 0.5): the geometric means.
    EXPECT_FLOAT_EQ(Contacts.Manifolds[2].StaticFriction, sqrtf(0.005f));
    EXPECT_FLOAT_EQ(Contacts.Manifolds[2].DynamicFriction, sqrtf(0.05f));
    // A geometric mean is zero as soon as one factor is, so a single frictionless partner is
    // enough to remove friction from the pair.
    EXPECT_EQ(Contacts.Manifolds[0].StaticFriction, 0.0f);
    EXPECT_NEAR(Contacts.Manifolds[2].Penetration, 0.05f, 1e-5f) << "the ground's first box";
    EXPECT_NEAR(Contacts.Manifolds[3].Penetration, 0.1f, 1e-5f) << "then its second, higher one";
}

TEST(SimulateEntities, BulletLaunchTakesHoldInTheSecondHalfStep)
{
    SimWorld World;
    u32 Bullet = AddKind(World, PlayerShot, V2{1, 2}, V2{0.2f, 0.05f});
    World[Bullet]->Force = V2{300, 0};

    World.Step();
    // One half step of 1/120 second turns a force of 300 into 3.125 for a mass of 0.8. If both
    // halves applied the force, the speed would be 6.25 and the bullet would already have moved in
    // this call.
    EXPECT_FLOAT_EQ(World[Bullet]->dP.x, 3.125f);
    EXPECT_EQ(World[Bullet]->dP.y, 0.0f);
    EXPECT_EQ(World[Bullet]->P.x, 1.0f) << "no move in the call that launches it";
    EXPECT_EQ(World[Bullet]->P.y, 2.0f);
    EXPECT_EQ(World[Bullet]->Force.x, 0.0f) << "forces are cleared after the step";

    World.Step();
    // The force is gone by now, so the whole move comes from the speed kept from the first call:
    // 3.125 / 60, about 0.052.
    EXPECT_NEAR(World[Bullet]->P.x - 1.0f, 3.125f / 60, 1e-6f);
    EXPECT_FLOAT_EQ(World[Bullet]->dP.x, 3.125f) << "no drag, no gravity";
    EXPECT_EQ(World[Bullet]->P.y, 2.0f);
}

TEST(SimulateEntities, ControlledPlayerAtRestFalls)
{
    SimWorld World;
    u32 Ship = AddKind(World, Player, V2{0, 0}, V2{0.3f, 0.2f});
    World.Step();
    EXPECT_EQ(World[Ship]->dP.x, 0.0f);
    EXPECT_EQ(World[Ship]->dP.y, -2.8f * dt) << "the drag saw the velocity at the start of the call";
    // Position moves between the two half steps and sees only the first of them. That half gives a
    // speed of -1.4 * dt, and moving at it for dt gives -1.4 * dt * dt, while the final speed
    // holds both halves.
    EXPECT_FLOAT_EQ(World[Ship]->P.y, -1.4f * dt * dt);
    EXPECT_EQ(World[Ship]->P.x, 0.0f);
}

TEST(SimulateEntities, PlayerTakesOnlyTheXOfTheUnitInput)
{
    // Inputs longer than one are shortened, but shorter ones keep their length, so half a stick
    // gives half the push: 0.5 * 15 / 0.5 = 15 per second. For (1, 1) the order of operations
    // shows: dropping y before scaling would give the full 30 * dt.
    struct Case
    {
        V2 MoveInput;
        f32 dPx; // input force 15 on mass 0.5 over two half steps, from rest
    } Cases[] = {
        {{0, 1}, 0},
        {{1, 0}, 30 * dt},
        {{-3, 0}, -30 * dt},              // scaled to unit length first
        {{1, 1}, 30 * dt * 0.70710678f}, // the diagonal is scaled before y is dropped
        {{0.5f, 0}, 15 * dt},
    };
    for (const Case &C : Cases)
    {
        SimWorld World;
        u32 Ship = AddKind(World, Player, V2{0, 0}, V2{0.3f, 0.2f});
        World.Step(C.MoveInput);
        EXPECT_NEAR(World[Ship]->dP.x, C.dPx, 1e-6f) << C.MoveInput.x << ", " << C.MoveInput.y;
        EXPECT_EQ(World[Ship]->dP.y, -2.8f * dt) << "y input never drives the player";
    }

    SimWorld World; // a player that is not the controlled entity gets no input
    u32 Ship = AddKind(World, Player, V2{0, 0}, V2{0.3f, 0.2f});
    // AddKind made this player the controlled one, so that has to be undone before the step for
    // the input to have no one to drive.
    World.State->ControlledEntityIndex = 0;
    World.Step(V2{1, 0});
    EXPECT_EQ(World[Ship]->dP.x, 0.0f);
}

// dP after one step from rest under a constant force on mass M: two half steps.
static V2 VelocityFromForce(V2 Force, f32 Mass)
{
    // Adds the halves in the way the step accumulates them, instead of multiplying by the whole
    // dt. This is valid only from rest with the same force in both halves, so it doesn't fit a
    // bullet's launch.
    V2 Half = V2{Force.x / Mass, Force.y / Mass} * (dt * 0.5f);
    return Half + Half;
}

TEST(SimulateEntities, EnemiesSteerBesideThePillarOnTheirOwnSide)
{
    struct Case
    {
        const char *Name;
        V2 P;
        f32 Side; // added to pillar.x + r
    } Cases[] = {
        {"Pillar to the right", {-3, 8}, -1},
        {"Pillar to the left", {3, 8}, +1},
    };
    for (const Case &C : Cases)
    {
        SimWorld World;
        AddKind(World, Pillar, V2{0.5f, 6}, V2{1.3f, 4});
        u32 Foe = AddKind(World, Enemy, C.P, V2{0.4f, 0.3f});
        // Pins the enemy's own offset so the target can be worked out by hand. The table is
        // indexed by entity, so this must come after the enemy exists and before the step reads
        // it.
        RandomOffsets[Foe] = 0.52f;
        World.Step();

        // The enemy aims 3 above the Pillar's centre and one unit to its own side of the offset
        // point. From x = -3 the target is 0.5 + 0.52 - 1 = 0.02, and from x = 3 it is 2.02.
        V2 Target = {0.5f + 0.52f + C.Side, 9};
        V2 Expected = VelocityFromForce(SteerTowards(Target, C.P, V2{0, 0}, 0.4f * 3, 4, 10), 0.2f);
        EXPECT_FLOAT_EQ(World[Foe]->dP.x, Expected.x) << C.Name;
        EXPECT_FLOAT_EQ(World[Foe]->dP.y, Expected.y) << C.Name;

        V2 OtherSide = {0.5f + 0.52f - C.Side, 9};
        // If both targets led to nearly the same velocity, the checks above would pass for an
        // enemy on the wrong side too. This guards the test's own numbers when positions or limits
        // are changed.
        V2 Wrong = VelocityFromForce(SteerTowards(OtherSide, C.P, V2{0, 0}, 0.4f * 3, 4, 10), 0.2f);
        EXPECT_GT(Length(Wrong - Expected), 1e-3f) << "the case tells the two sides apart";
    }
}

TEST(SimulateEntities, DroneHoldsItsLevelAndFollowsTheControlledEntity)
{
    SimWorld World;
    // The player sits 0.2 lower than the drone, so a drone that also followed the height would
    // pick up a downward speed, and the exact zero for dP.y would fail.
    AddKind(World, Player, V2{4, 6}, V2{0.3f, 0.2f});
    u32 Companion = AddKind(World, Drone, V2{-2, 6.2f}, V2{0.2f, 0.2f});
    // Starts tilted so that the level orientation expected after the step can't be just the value
    // it was created with.
    World[Companion]->Orientation = 1.0f;
    World.Step();
    // Six units short of (4, 6.2): beyond the slow-down radius, so full speed 12
    // along +x is wanted, a force of 12 from rest (under the greatest force, 20).
    V2 Expected = VelocityFromForce(V2{12, 0}, 0.3f);
    EXPECT_FLOAT_EQ(World[Companion]->dP.x, Expected.x);
    EXPECT_EQ(World[Companion]->dP.y, 0.0f);
    EXPECT_EQ(World[Companion]->Orientation, 0.0f) << "the drone is held level";
}

TEST(SteerTowards, RampsDownNearTheTargetAndBacksOffInside)
{
    // The two ramp rows both fit a share of (distance - Stop) / 3: (2.5 - 1) / 3 gives 0.5 of
    // speed 6, and (0.5 - 2) / 3 gives -0.5, a push away. In the clamped row the wanted velocity
    // (3, 0) minus (0, -4) is (3, 4), of length 5, which is halved to fit 2.5. Scaling the whole
    // vector keeps its direction.
    struct Case
    {
        const char *Name;
        V2 Target, P, Velocity;
        f32 Stop, MaxSpeed, MaxForce;
        V2 Force;
    } Cases[] = {
        {"far: full speed", {10, 0}, {0, 0}, {0, 0}, 1, 4, 100, {4, 0}},
        {"inside the slow-down radius: a share of it", {2.5f, 0}, {0, 0}, {0, 0}, 1, 6, 100, {3, 0}},
        {"inside the stop distance: away from the target", {0, 0.5f}, {0, 0}, {0, 0}, 2, 6, 100, {0, -3}},
        {"the velocity is taken off", {10, 0}, {0, 0}, {1, 1}, 1, 4, 100, {3, -1}},
        {"clamped to the greatest force", {10, 0}, {0, 0}, {0, -4}, 1, 3, 2.5f, {1.5f, 2}},
        {"on the target: no direction to normalise", {1, 1}, {1, 1}, {0, 0}, 0, 4, 100, {0, 0}},
    };
    for (const Case &C : Cases)
    {
        V2 Force = SteerTowards(C.Target, C.P, C.Velocity, C.Stop, C.MaxSpeed, C.MaxForce);
        EXPECT_FLOAT_EQ(Force.x, C.Force.x) << C.Name;
        EXPECT_FLOAT_EQ(Force.y, C.Force.y) << C.Name;
    }
    // A zero vector with a zero limit is the corner where scaling by limit over length would be 0
    // / 0, so the result must be a plain zero and not NaN.
    V2 Zero = ClampLength(V2{0, 0}, 0);
    EXPECT_EQ(Zero.x, 0.0f);
    EXPECT_EQ(Zero.y, 0.0f);
}

TEST(SimulateEntities, ZeroInertiaCameraStaysFinite)
{
    SimWorld World;
    u32 Camera = AddEntity(World.State, EntityType_Camera);
    World[Camera]->P = V2{0, 9};
    World[Camera]->Size = V2{1, 1};
    World[Camera]->Mass = 1;
    World[Camera]->Torque = 0.5f; // anything over the zero inertia would be non-finite
    World.State->ControlledEntityIndex = Camera;

    // Several frames, because a non-finite velocity made in one frame may reach the position only
    // in the next.
    for (int Frame = 0; Frame < 3; ++Frame)
    {
        World.Step(V2{1, 0});
    }
    Entity *E = World[Camera];
    EXPECT_TRUE(isfinite(E->P.x) && isfinite(E->P.y));
    EXPECT_TRUE(isfinite(E->dP.x) && isfinite(E->dP.y));
    EXPECT_EQ(E->AngularVelocity, 0.0f);
    EXPECT_EQ(E->Orientation, 0.0f);
    EXPECT_GT(E->dP.x, 0.0f) << "driven by the input, with drag -4 and no gravity";
    EXPECT_EQ(E->dP.y, 0.0f);
}

TEST(SimulateEntities, ContactResponse)
{
    // A wide ground box with its top at y = 0.5, and a free player box (not
    // controlled, so without drag) 0.01 into it.
    struct Case
    {
        const char *Name;
        V2 dP;
    } Cases[] = {
        {"falling in: stops", {0, -2}},
        {"sliding in: friction slows it", {2, -1}},
        {"already leaving: no impulse", {0, 1}},
    };
    for (const Case &C : Cases)
    {
        // Both worlds start from the same player state, so any difference in velocity comes from
        // the contact. The comparison is used for the leaving case, where there must be none.
        SimWorld Free; // the same player without the block
        u32 Alone = AddKind(Free, Player, V2{0, 0.59f}, V2{0.3f, 0.2f});
        Free.State->ControlledEntityIndex = 0;
        Free[Alone]->dP = C.dP;
        Free.Step();

        SimWorld World;
        AddKind(World, Ground, V2{0, 0}, V2{4, 1});
        u32 Ship = AddKind(World, Player, V2{0, 0.59f}, V2{0.3f, 0.2f});
        World.State->ControlledEntityIndex = 0;
        World[Ship]->dP = C.dP;
        World.Step();
        Entity *E = World[Ship];

        // The boxes still overlap here, so this shows that contact alone causes no impulse; the
        // partners must be closing in. Only velocities are compared, and the position is left out
        // because the overlap is still there to be corrected.
        if (C.dP.y > 0)
        {
            EXPECT_EQ(E->dP.x, Free[Alone]->dP.x) << C.Name;
            EXPECT_EQ(E->dP.y, Free[Alone]->dP.y) << C.Name;
            EXPECT_EQ(E->AngularVelocity, 0.0f) << C.Name;
            continue;
        }
        // The passes stop the fall: each one takes off a share of what is left of
        // the normal speed, split over the two contact points.
        f32 SolvedSpeed = E->dP.y + 1.4f * dt; // before the second half step of gravity
        EXPECT_NEAR(SolvedSpeed, 0.0f, 0.01f) << C.Name;
        // Then pushed out by 0.6 of the depth past the slop, shared by inverse
        // mass: (0.01 - 0.001) / (1 + 2) * 0.6 / 0.5.
        EXPECT_NEAR(E->P.y - (0.59f + SolvedSpeed * dt), 0.0036f, 2e-5f) << C.Name;
        if (C.dP.x > 0)
        {
            // Sliding: the tangent speed drops by the pair's dynamic friction,
            // sqrt(0.1 * 0.5), times the normal speed taken off.
            f32 NormalChange = -C.dP.y + 1.4f * dt;
            EXPECT_NEAR(E->dP.x, C.dP.x - sqrtf(0.05f) * NormalChange, 0.01f) << C.Name;
        }
        else
        {
            // The points are solved one after the other, so a level landing
            // leaves only a trace of sideways motion and spin.
            EXPECT_NEAR(E->dP.x, 0.0f, 1e-3f) << C.Name;
            EXPECT_NEAR(E->AngularVelocity, 0.0f, 0.01f) << C.Name;
        }
    }
}

TEST(SimulateEntities, FullArenaCapsTheManifoldsAndWritesNothingPast)
{
    // The region header is rounded up to a multiple of 8 because an array of pointers follows it;
    // a header of 20 bytes would take (20 + 7) & ~7 = 24. The sum has to match what gathering
    // takes, or the room left would not be exactly two manifolds.
    const u64 RegionBytes = ((sizeof(SimRegion) + 7) & ~7ull) + MaxSimRegionEntityCount * sizeof(Entity *);
    // Room for the region and two manifolds; three pairs touch.
    SimWorld World(RegionBytes + 2 * sizeof(Manifold));
    for (int N = 0; N < 3; ++N)
    {
        // Ten units apart, so each shot touches only its own enemy and exactly three manifolds are
        // wanted.
        V2 P = {(f32)N * 10, 0};
        AddKind(World, Enemy, P);
        AddKind(World, PlayerShot, P, V2{0.2f, 0.05f});
    }

    SimRegion *Region = World.Gather();
    ASSERT_NE(Region, nullptr);
    u64 UsedByRegion = World.Arena.Used;
    ManifoldArray Contacts = FindContacts(Region, &World.Arena, PairSearch_SkipFarPairs);
    EXPECT_EQ(Contacts.Count, 2u) << "as many as the arena held";
    EXPECT_EQ(World.Log.Count("arena is full"), 1u);
    // Hands back the manifolds of the direct search. The step below searches again in the same
    // arena, and without this it would find no room for a single pair.
    World.Arena.Used = UsedByRegion;

    SimulateEntities(Region, World.State, &World.Arena, V2{0, 0}, dt);
    // The step has to release its own manifolds even when the arena ran full, leaving just the
    // region in use.
    EXPECT_EQ(World.Arena.Used, UsedByRegion);
    EXPECT_EQ(World.State->EnemiesDestroyed, 2u) << "the pairs that fitted were handled";
}

// Every field the step reads, compared bit for bit.
static bool SameManifold(const Manifold &X, const Manifold &Y)
{
    // Floats go through memcmp because == calls two equal NaNs different and 0 equal to -0, and
    // the scenes below contain non-finite shapes. Contacts is compared as a whole array, not just
    // its first ContactCount entries, so a search must leave the unused entries the same too.
    return X.A == Y.A && X.B == Y.B && X.IndexA == Y.IndexA && X.IndexB == Y.IndexB &&
           X.ContactCount == Y.ContactCount && !memcmp(&X.Penetration, &Y.Penetration, sizeof(f32)) &&
           !memcmp(&X.Normal, &Y.Normal, sizeof(V2)) && !memcmp(X.Contacts, Y.Contacts, sizeof(X.Contacts)) &&
           !memcmp(&X.Restitution, &Y.Restitution, sizeof(f32)) &&
           !memcmp(&X.StaticFriction, &Y.StaticFriction, sizeof(f32)) &&
           !memcmp(&X.DynamicFriction, &Y.DynamicFriction, sizeof(f32));
}

static u32 Hits(DebugBlockId Id)
{
    // The hit count is kept in the upper 32 bits of the packed counter. It runs on across tests,
    // so a single reading means nothing and callers compare it with one taken earlier.
    return (u32)(DebugRecords[Id].HitsAndCycles >> 32);
}

// Both searches over the world's region: whether they give the same manifolds
// in the same order, and how many polygon tests each ran.
struct SearchesCompared
{
    bool Same;
    std::string Difference;
    // Manifolds found by the skipping search; callers add these up to make sure that agreement was
    // not reached on empty scenes.
    u32 Count;
    u32 AllTests;
    u32 SkipTests;
};

static SearchesCompared CompareSearches(SimWorld &World)
{
    // Starts out as a failure with its reason filled in, so the early return needs no more work
    // and only a full comparison can set Same.
    SearchesCompared Result = {false, "no region", 0, 0, 0};
    SimRegion *Region = World.Gather();
    if (!Region)
    {
        return Result;
    }
    u64 UsedByRegion = World.Arena.Used;

    u32 TestsBefore = Hits(DebugBlock_PolygonToPolygon);
    ManifoldArray All = FindContacts(Region, &World.Arena, PairSearch_AllPairs);
    Result.AllTests = Hits(DebugBlock_PolygonToPolygon) - TestsBefore;
    // Copied out of the arena because the second search gets the same memory and overwrites it.
    // Comparing in place would compare the second result with itself.
    std::vector<Manifold> Reference(All.Manifolds, All.Manifolds + All.Count);
    // Rolling back gives both searches the same amount of room, so a limit on the number of
    // manifolds would fall at the same place for each.
    World.Arena.Used = UsedByRegion;

    TestsBefore = Hits(DebugBlock_PolygonToPolygon);
    ManifoldArray Skipped = FindContacts(Region, &World.Arena, PairSearch_SkipFarPairs);
    Result.SkipTests = Hits(DebugBlock_PolygonToPolygon) - TestsBefore;
    Result.Count = Skipped.Count;
    World.Arena.Used = UsedByRegion;

    if (Skipped.Count != Reference.size())
    {
        Result.Difference = std::to_string(Skipped.Count) + " manifolds against " + std::to_string(Reference.size());
        return Result;
    }
    for (u32 I = 0; I < Skipped.Count; ++I)
    {
        if (!SameManifold(Skipped.Manifolds[I], Reference[I]))
        {
            Result.Difference = "manifold " + std::to_string(I);
            return Result;
        }
    }
    Result.Same = true;
    Result.Difference.clear();
    return Result;
}

// Crowded scenes of every kind, with rotated, long, offset, multi-box,
// degenerate and non-finite shapes, many of them just outside the distance
// at which pairs are skipped.
TEST(FindContacts, SkippingFarPairsGivesTheSameManifolds)
{
    const Kind Kinds[] = {Player, Drone, Enemy, Post, Pillar, Ground, PlayerShot, DroneShot, EnemyShot};
    u32 SkippedTests = 0;
    u32 ContactsSeen = 0;
    for (u32 Seed = 1; Seed <= 12; ++Seed)
    {
        std::mt19937 Rng(Seed);
        auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
        SimWorld World(4 << 20);
        // Odd seeds pack 200 entities into a square 8 wide, where many touch; even seeds use one
        // 24 wide, where there are more far pairs to skip.
        f32 Spread = Seed % 2 ? 4.0f : 12.0f;
        for (u32 N = 0; N < 200; ++N)
        {
            V2 Size = {Uniform(0.05f, 1.5f), Uniform(0.05f, 1.5f)};
            f32 Shape = Uniform(0, 1);
            if (Shape < 0.1f)
            {
                Size = V2{Uniform(2, 5), Uniform(0.02f, 0.1f)}; // long and thin
            }
            else if (Shape < 0.14f)
            {
                Size.x = 0; // degenerate
            }
            V2 P = {Uniform(-Spread, Spread), Uniform(-Spread, Spread)};
            u32 Index = AddKind(World, Kinds[Rng() % 9], P, Size);
            ASSERT_NE(Index, 0u);
            Entity *E = World[Index];
            E->Orientation = Uniform(-3.2f, 3.2f);
            f32 Extra = Uniform(0, 1);
            if (Extra < 0.2f)
            {
                CollisionVolume *V = AllocateCollisionVolume(World.State);
                V->Dim = V2{Uniform(0.1f, 1), Uniform(0.1f, 1)};
                V->Offset = V2{Uniform(-1.5f, 1.5f), Uniform(-1.5f, 1.5f)};
                V->Rotation = Uniform(-1, 1);
                // The new box goes to the head of the list, unlike in the ordering test above, so
                // the entity's original box is the second one visited.
                V->Next = E->Volumes;
                E->Volumes = V;
            }
            else if (Extra < 0.22f)
            {
                // Infinity and NaN make distances that compare false in surprising ways: a test
                // for near enough and a test for too far disagree on NaN. Whatever the full search
                // makes of such a shape, the skipping one has to make the same.
                E->Volumes->Offset.x = INFINITY;
            }
            else if (Extra < 0.24f)
            {
                E->Orientation = Extra < 0.23f ? INFINITY : NAN;
            }
        }

        SearchesCompared Compared = CompareSearches(World);
        ASSERT_TRUE(Compared.Same) << "seed " << Seed << ": " << Compared.Difference;
        ContactsSeen += Compared.Count;
        SkippedTests += Compared.AllTests - Compared.SkipTests;
    }
    EXPECT_GT(ContactsSeen, 500u) << "the scenes are crowded enough to mean something";
    EXPECT_GT(SkippedTests, 10000u) << "and the shortcut does skip work";
}

// The sweep along x against all pairs, on full regions whose entries share
// interval ends, lie far from the origin, span the whole line, or are removed
// or inert: the same manifolds, bit for bit, in the same order.
TEST(FindContacts, SweepGivesTheAllPairsManifoldsInOrder)
{
    const Kind Kinds[] = {Player, Drone, Enemy, Post, Pillar, Ground, PlayerShot, DroneShot, EnemyShot};
    struct Scene
    {
        const char *Name;
        f32 Grid;   // x rounded to multiples of this (0: not rounded)
        V2 Origin;  // added to every position
        bool Inert; // some entries removed, some with Collides 0
        bool WideGround;
    } Scenes[] = {
        {"x on a coarse grid", 0.5f, {0, 0}, false, false},
        {"far from the origin", 0, {5000, -3000}, false, false},
        {"removed and inert entries", 0, {0, 0}, true, false},
        {"a ground wider than the scene", 0.25f, {-40, 7}, false, true},
    };
    u32 ContactsSeen = 0;
    for (const Scene &S : Scenes)
    {
        std::mt19937 Rng(99);
        auto Uniform = [&](f32 Lo, f32 Hi) { return std::uniform_real_distribution<f32>(Lo, Hi)(Rng); };
        SimWorld World(4 << 20);
        // Fills the region exactly to its cap, so the sweep is tried at its largest size.
        for (u32 N = 0; N < MaxSimRegionEntityCount; ++N)
        {
            V2 P = {Uniform(-6, 6), Uniform(-4, 4)};
            if (S.Grid > 0)
            {
                // With a grid of 0.5, x = 1.3 becomes round(2.6) * 0.5 = 1.5. Many entries then
                // share a position, and the order of equal ones must still come out as in the full
                // search.
                P.x = roundf(P.x / S.Grid) * S.Grid;
            }
            V2 Size = {Uniform(0.05f, 1.2f), Uniform(0.05f, 1.2f)};
            const Kind &K = (S.WideGround && N == 0) ? Ground : Kinds[Rng() % 9];
            if (S.WideGround && N == 0)
            {
                // Added first and 2000 wide, so its interval along x overlaps every other one. A
                // sweep can never drop it early and has to keep it as a candidate throughout.
                Size = V2{2000, 0.6f};
            }
            // At 5000 neighbouring floats are about 0.0005 apart, so interval ends computed there
            // are rounded much more coarsely than near zero. A pair that barely touches must not
            // be lost to that rounding.
            u32 Index = AddKind(World, K, S.Origin + P, Size);
            ASSERT_NE(Index, 0u) << S.Name;
            Entity *E = World[Index];
            E->Orientation = Uniform(0, 1) < 0.3f ? 0 : Uniform(-3.2f, 3.2f);
            if (S.Inert)
            {
                f32 Roll = Uniform(0, 1);
                // The flag is set directly and not through RemoveEntity, which would count the
                // slot as free. That way the table keeps its full number of entries and later
                // additions can't take the place of an inert one.
                E->Removed = Roll < 0.1f;
                E->Collides = Roll >= 0.1f && Roll < 0.2f ? 0 : E->Collides;
            }
        }

        // Without this check a scene partly outside the gathered rectangle would still compare
        // equal, but on fewer entities than intended.
        ASSERT_EQ(World.Gather()->EntityCount, (u32)MaxSimRegionEntityCount) << S.Name;
        SearchesCompared Compared = CompareSearches(World);
        ASSERT_TRUE(Compared.Same) << S.Name << ": " << Compared.Difference;
        EXPECT_LT(Compared.SkipTests, Compared.AllTests / 2) << S.Name << ": the sweep passes over far pairs";
        ContactsSeen += Compared.Count;
    }
    EXPECT_GT(ContactsSeen, 400u) << "the scenes are crowded enough to mean something";
}

TEST(SimulateEntities, TimedBlocks)
{
    SimWorld World;
    AddKind(World, Enemy, V2{0, 0});
    AddKind(World, PlayerShot, V2{0, 0}, V2{0.2f, 0.05f});
    AddKind(World, Enemy, V2{30, 0}); // far away: never tested
    const DebugBlockId Ids[] = {DebugBlock_BeginSim, DebugBlock_SetPolygon, DebugBlock_PolygonToPolygon,
                                DebugBlock_SimulateEntities};
    const char *Names[] = {"BeginSim", "SetPolygon", "PolygonToPolygon", "SimulateEntities"};
    // In the order of Ids and Names. Only the enemy and the shot that overlap get a polygon, hence
    // 2 and not 3, and their one pair is tested once, not again in each solver pass.
    const u32 Expected[] = {1, 2, 1, 1};
    u32 Before[4];
    for (int I = 0; I < 4; ++I)
    {
        Before[I] = Hits(Ids[I]);
    }
    World.Step();
    for (int I = 0; I < 4; ++I)
    {
        EXPECT_EQ(Hits(Ids[I]) - Before[I], Expected[I]) << Names[I];
        EXPECT_STREQ(DebugRecords[Ids[I]].FunctionName, Names[I]);
    }
}

TEST(SimulationStep, EachFrameSimulatesOnceAndGivesTheMemoryBack)
{
    GameFrameFixture Game(sizeof(GameState) + (64 << 10), sizeof(TransientState) + (8 << 20));
    Game.Frame();
    // Taken after a first frame, so whatever is set up on that frame is already in the figure and
    // the second frame shows only what a regular frame leaves behind.
    u64 Used = Game.Transient()->Arena.Used;
    u32 Regions = Hits(DebugBlock_BeginSim);
    u32 Steps = Hits(DebugBlock_SimulateEntities);
    Entity *Drone = FindFirstEntityOfType(Game.State(), EntityType_Drone);
    ASSERT_NE(Drone, nullptr);
    // A copy, since Drone points at the live entity and will show the new position after the next
    // frame.
    V2 DroneP = Drone->P;

    Game.Frame();
    EXPECT_EQ(Game.Transient()->Arena.Used, Used) << "the region and manifolds are rolled back";
    EXPECT_EQ(Hits(DebugBlock_BeginSim), Regions + 1);
    EXPECT_EQ(Hits(DebugBlock_SimulateEntities), Steps + 1);
    EXPECT_NE(Drone->P.x, DroneP.x) << "the drone heads for the player";
}

TEST(SimulationStep, NoRoomForTheRegionMeansNoStep)
{
    // With 64 bytes beyond the state there is no room even for the 256 pointers of a region, 2048
    // bytes at 8 each, so gathering fails on every frame. The frame itself must still run to its
    // end.
    GameFrameFixture Game(sizeof(GameState) + (64 << 10), sizeof(TransientState) + 64);
    Game.Frame();
    Entity *Drone = FindFirstEntityOfType(Game.State(), EntityType_Drone);
    ASSERT_NE(Drone, nullptr);
    u32 Steps = Hits(DebugBlock_SimulateEntities);
    V2 DroneP = Drone->P;
    Game.Frame();
    // Both signs are checked: the step's counter stands still and the drone, which moves in a
    // regular frame, stays exactly where it was.
    EXPECT_EQ(Hits(DebugBlock_SimulateEntities), Steps);
    EXPECT_EQ(Drone->P.x, DroneP.x);
    EXPECT_EQ(Drone->P.y, DroneP.y);
    EXPECT_GE(Game.Log.Count("arena is full"), 1u);
}
