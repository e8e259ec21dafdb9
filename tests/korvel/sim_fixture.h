// sim_fixture.h - a small world for the simulation tests: a zero-filled
// GameState with its null entity, and a transient arena of a chosen size in a
// heap block of exactly that size, so that a write past it is caught.
#pragma once

#include "korvel_fixture.h"
#include <gtest/gtest.h>

struct SimWorld
{
    CapturedLog Log;
    GameStateBox Box;
    GameState *State = Box.State;
    u8 *ArenaMemory;
    MemoryArena Arena;

    explicit SimWorld(u64 ArenaSize = 1 << 20)
    {
        ArenaMemory = (u8 *)malloc(ArenaSize ? ArenaSize : 1);
        InitializeArena(&Arena, ArenaSize, ArenaMemory);
        AddEntity(State, EntityType_Null);
        State->Energy = 100.0f;
        State->PillarHitDamage = 0.8f;
    }
    ~SimWorld() { free(ArenaMemory); }

    Entity *operator[](u32 Index) { return State->Entities + Index; }

    // Every entity of the table, whatever its position.
    SimRegion *Gather()
    {
        return BeginSim(BeginTemporaryMemory(&Arena), 0, State, V2{-1e6f, -1e6f}, V2{1e6f, 1e6f});
    }

    // One frame's simulation step, the region rolled back afterwards.
    void Step(V2 MoveInput = V2{0, 0}, f32 dt = TargetFrameSeconds)
    {
        TemporaryMemory Temp = BeginTemporaryMemory(&Arena);
        SimRegion *Region = BeginSim(Temp, 0, State, V2{-1e6f, -1e6f}, V2{1e6f, 1e6f});
        ASSERT_NE(Region, nullptr);
        u64 UsedByRegion = Arena.Used;
        SimulateEntities(Region, State, &Arena, MoveInput, dt);
        EXPECT_EQ(Arena.Used, UsedByRegion) << "the manifolds are given back on exit, the region stays";
        EndTemporaryMemory(Temp);
    }
};
