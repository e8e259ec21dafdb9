// host_game_memory.cpp - the game's memory in one reservation at a fixed address
// (see host_replay.h for why), or anywhere when that range is taken.
#include "host_replay.h"

#include <stdio.h>

// Carves a single block into game storage, the render commands record and the push buffer, in that
// order, so the distances between them stay the same wherever the block lies.
PlacedGameMemory PlaceGameMemory()
{
    PlacedGameMemory Placed = {};
    u64 StorageSize = GamePermanentStorageSize + GameTransientStorageSize;
    u64 Total = StorageSize + HostCommandsRecordSpace + RenderPushBufferSize;
    u8 *Base = (u8 *)BackendAllocatePagesAt(HostGameMemoryAddress, Total);
    // Settled before the fallback overwrites Base, so it is true only for the fixed address.
    Placed.Fixed = Base != 0;
    if (!Base)
    {
        Base = (u8 *)BackendAllocatePages(Total);
        char Line[160];
        snprintf(Line, sizeof(Line),
                 "The game memory could not be placed at 0x%llx; it lies at %p, where replays recorded elsewhere do "
                 "not play back",
                 (unsigned long long)HostGameMemoryAddress, (void *)Base);
        Log(Line);
    }
    if (!Base)
    {
        // Both attempts failed: Storage and Commands are still null from the initialisation above.
        return Placed;
    }
    Placed.Storage = Base;
    Placed.Commands = (RenderCommands *)(Base + StorageSize);
    Placed.Commands->PushBufferSize = RenderPushBufferSize;
    // The record must fit in HostCommandsRecordSpace, or it would overlap the push buffer.
    Placed.Commands->PushBufferBase = Base + StorageSize + HostCommandsRecordSpace;
    Placed.Commands->TimeScale = 1.0f;
    return Placed;
}
