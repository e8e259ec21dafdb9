// engine_sim_region.cpp - gathering the frame's sim region.
#include "korvel.h"

SimRegion *BeginSim(TemporaryMemory SimMemory, TransientState *Transient, GameState *State, V2 MinCorner,
                    V2 MaxCorner)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_BeginSim);
    (void)Transient;

    MemoryArena *Arena = SimMemory.Arena;
    u64 UsedBefore = Arena->Used;
    SimRegion *Region = PushStruct(Arena, SimRegion);
    Entity **Entities = PushArray(Arena, MaxSimRegionEntityCount, Entity *);
    if (!Region || !Entities)
    {
        Arena->Used = UsedBefore; // no half-made region is left behind
        return 0;
    }
    Region->MaxEntityCount = MaxSimRegionEntityCount;
    Region->EntityCount = 0;
    Region->Entities = Entities;
    for (u32 K = 0; K < MaxSimRegionEntityCount; ++K)
    {
        Entities[K] = 0;
    }

    // Slot 0 is the null entity and never gathered.
    u32 TableCount = State->EntityCount < (u32)MaxEntityCount ? State->EntityCount : (u32)MaxEntityCount;
    for (u32 Index = 1; Index < TableCount; ++Index)
    {
        V2 P = State->Entities[Index].P;
        // Written so that a NaN coordinate fails every comparison.
        bool Inside = MinCorner.x <= P.x && P.x <= MaxCorner.x && MinCorner.y <= P.y && P.y <= MaxCorner.y;
        if (Inside && Region->EntityCount < Region->MaxEntityCount)
        {
            Region->Entities[Region->EntityCount] = State->Entities + Index;
            Region->EntityIndices[Region->EntityCount] = Index;
            ++Region->EntityCount;
        }
    }
    return Region;
}
