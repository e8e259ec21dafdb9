// engine_simulation.h - the frame's rigid-body step for the boxes of the sim
// region, with the game's collision rules.
//
// SimulateEntities finds the touching pairs, applies the rules (kills, damage to
// the Pillar, spent bullets), adds each kind's own forces, runs the impulse
// solver, integrates and pushes overlapping bodies apart. Results go straight
// into the entities of GameState.
#pragma once

#include "game_interface.h"
#include "engine_collision.h"
#include "engine_memory.h"

struct Entity;
struct CollisionVolume;
struct GameState;
struct SimRegion;

enum
{
    SolverIterations = 12,
};

#define SimGravity -2.8f          // y force per unit of mass, on the player only
#ifdef KORVEL_CHANGED_RULES_FOR_TESTS
#define SimInputForce 16.0f // a build with one rule changed: replays recorded before it differ
#else
#define SimInputForce 15.0f       // MoveInput * this drives the controlled entity
#endif
#define SimPlayerDrag -6.0f       // force per unit of velocity on the controlled player
#define SimPlayerSpinDamping -0.6f // torque per unit of angular velocity on it
#define SimCameraDrag -4.0f       // force per unit of velocity on a controlled camera
#define SimRestitution 0.5f
#define SimPenetrationSlop 0.001f // depth left uncorrected
#define SimCorrectionShare 0.6f   // share of the remaining depth corrected per frame
#define SimEpsilon 0.0001f        // shortest vector normalised, smallest tangent impulse
#define SimSlowDownRadius 3.0f    // distance over which SteerTowards ramps speed down

// The frame's manifolds: one contiguous run on the transient arena.
struct ManifoldArray
{
    Manifold *Manifolds;
    u32 Count;
};

// Which pairs FindContacts gives to the polygon test. Skipping far pairs (a
// sweep along x, then the bounding-disk check) gives the same manifolds in the
// same order; testing all pairs is the reference it is checked against.
enum PairSearch
{
    PairSearch_SkipFarPairs,
    PairSearch_AllPairs,
};

// One pair of collision boxes for the polygon test.
struct VolumePair
{
    const Entity *A;
    const CollisionVolume *VolumeA;
    const Entity *B;
    const CollisionVolume *VolumeB;
};

enum
{
    VolumePairBatchSize = 16,
};

// Advances the region's entities by dt. The manifolds live on Arena during the
// call; its used size is as before on return.
void SimulateEntities(SimRegion *Region, GameState *State, MemoryArena *Arena, V2 MoveInput, f32 dt);

// Phase 1: the manifold of every touching pair of volumes, pairs (i, j) with
// i < j in region order. When Arena fills up, the manifolds found so far are kept.
ManifoldArray FindContacts(SimRegion *Region, MemoryArena *Arena, PairSearch Search);

// The polygon of one of E's collision boxes, placed and turned with E.
Polygon VolumePolygon(const Entity *E, const CollisionVolume *Volume);

// Volume pairs as the contact search tests them, up to VolumePairBatchSize at
// once: both polygons of each pair, then each pair's test into a cleared
// manifold of Results. Counted as two SetPolygon and one PolygonToPolygon call
// per pair, with the cycles of the build and the test passes.
void TestVolumePairs(Manifold *Results, const VolumePair *Pairs, u32 Count);

bool ShouldCollide(const Entity *A, const Entity *B);
void HandleCollision(GameState *State, u32 IndexA, u32 IndexB);
void ResolveContact(const Manifold *M, Entity *A, Entity *B);
void CorrectPositions(const Manifold *M);
V2 SteerTowards(V2 Target, V2 Position, V2 Velocity, f32 StopDistance, f32 MaxSpeed, f32 MaxForce);
V2 ClampLength(V2 V, f32 Max);
