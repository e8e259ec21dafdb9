// engine_memory.cpp - bump arenas.
#include "engine_memory.h"
#include "engine_platform.h"

void InitializeArena(MemoryArena *Arena, u64 Size, void *Base)
{
    Arena->Used = 0;
    Arena->Size = Size;
    Arena->Base = (u8 *)Base;
}

void *PushSize(MemoryArena *Arena, u64 Size)
{
    // Rounds the offset, not the address, so Base must itself be 8-byte aligned: Used 13 gives 20
    // & ~7 = 16.
    u64 Start = (Arena->Used + 7) & ~7ull;
    // Testing Start first keeps the subtraction from wrapping, and no sum with a huge Size can
    // overflow.
    if (Start > Arena->Size || Size > Arena->Size - Start)
    {
        LogRefusal(GameRefusal_ArenaFull);
        return 0;
    }
    Arena->Used = Start + Size;
    return Arena->Base + Start;
}

TemporaryMemory BeginTemporaryMemory(MemoryArena *Arena)
{
    TemporaryMemory Temp = {Arena->Used, Arena};
    return Temp;
}

void EndTemporaryMemory(TemporaryMemory Temp)
{
    // Drops every push made since the begin, so nested scopes must end innermost first.
    Temp.Arena->Used = Temp.Used;
}
