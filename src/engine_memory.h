// engine_memory.h - bump arenas over the storage blocks the host hands the game.
//
// Lasting data is pushed once; per-frame data is pushed inside a TemporaryMemory
// and rolled back at its end.
#pragma once

#include "game_interface.h"

struct MemoryArena
{
    u64 Used;
    u64 Size;
    u8 *Base;
};

struct TemporaryMemory
{
    u64 Used; // the arena's Used at the start
    MemoryArena *Arena;
};

void InitializeArena(MemoryArena *Arena, u64 Size, void *Base);

// Returns the next Size bytes, starting on an 8-byte boundary so that any record
// can live there. Returns null and takes nothing when the arena cannot hold them.
void *PushSize(MemoryArena *Arena, u64 Size);
#define PushStruct(Arena, Type) ((Type *)PushSize(Arena, sizeof(Type)))
#define PushArray(Arena, Count, Type) ((Type *)PushSize(Arena, (u64)(Count) * sizeof(Type)))

TemporaryMemory BeginTemporaryMemory(MemoryArena *Arena);
void EndTemporaryMemory(TemporaryMemory Temp);

ASSERT_FIELD_ORDER(MemoryArena, Used, Size);
ASSERT_FIELD_ORDER(MemoryArena, Size, Base);
ASSERT_FIELD_ORDER(TemporaryMemory, Used, Arena);
