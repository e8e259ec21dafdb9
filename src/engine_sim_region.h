// engine_sim_region.h - the set of entities simulated this frame.
//
// BeginSim gathers, in table order, every entity whose position lies in a
// rectangle around the player. The region refers to the table's entities by
// pointer and index and copies nothing, so the simulation writes straight into
// the table. It lives in the frame's temporary memory.
#pragma once

#include "game_interface.h"
#include "engine_memory.h"

struct Entity;
struct GameState;
struct TransientState;

enum
{
    MaxSimRegionEntityCount = 256,
};

struct SimRegion
{
    u32 MaxEntityCount; // always MaxSimRegionEntityCount
    u32 EntityCount;
    Entity **Entities; // MaxSimRegionEntityCount entries, unused ones null
    u32 EntityIndices[MaxSimRegionEntityCount];
};

// Null when the temporary memory's arena cannot hold the region; the frame then
// simulates nothing. Bounds are inclusive; a NaN coordinate lies outside. Past
// MaxSimRegionEntityCount entities the rest are left out for the frame.
SimRegion *BeginSim(TemporaryMemory SimMemory, TransientState *Transient, GameState *State, V2 MinCorner,
                    V2 MaxCorner);

ASSERT_FIELD_ORDER(SimRegion, MaxEntityCount, EntityCount);
ASSERT_FIELD_ORDER(SimRegion, EntityCount, Entities);
ASSERT_FIELD_ORDER(SimRegion, Entities, EntityIndices);
