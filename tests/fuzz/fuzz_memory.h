// fuzz_memory.h - the platform's memory table for a fuzz target: exact-size blocks
// from the C heap (so the address sanitizer sees a step past one), counted, with
// the most bytes held at once.
#pragma once

#include "game_interface.h"

#include <stdlib.h>
#include <string.h>

struct FuzzMemory
{
    u64 Blocks; // held now
    u64 Bytes;  // held now
    u64 Peak;   // most bytes held at once since the last reset
};
static FuzzMemory FuzzMemoryUse;

// The size sits in front of each block.
static void *FuzzAllocate(u64 Size)
{
    u8 *Block = (u8 *)calloc(1, 16 + Size);
    if (!Block)
    {
        return 0;
    }
    memcpy(Block, &Size, sizeof(Size));
    ++FuzzMemoryUse.Blocks;
    FuzzMemoryUse.Bytes += Size;
    FuzzMemoryUse.Peak = FuzzMemoryUse.Bytes > FuzzMemoryUse.Peak ? FuzzMemoryUse.Bytes : FuzzMemoryUse.Peak;
    return Block + 16;
}

static void FuzzFree(void *Memory)
{
    if (!Memory)
    {
        return;
    }
    u8 *Block = (u8 *)Memory - 16;
    u64 Size;
    memcpy(&Size, Block, sizeof(Size));
    --FuzzMemoryUse.Blocks;
    FuzzMemoryUse.Bytes -= Size;
    free(Block);
}

static PlatformApi FuzzPlatform()
{
    PlatformApi Api = {};
    Api.AllocateMemory = FuzzAllocate;
    Api.FreeMemory = FuzzFree;
    Api.FreeFileMemory = FuzzFree;
    return Api;
}
