// engine_platform.cpp - the module data the host's calls fill, and the refusal
// log: each kind of refusal logged once, so a limit hit every frame does not
// flood the log.
#include "engine_platform.h"

PlatformApi Platform;
DebugRecord DebugRecords[DebugBlockCount];
bool RefusalLogged[GameRefusal_Count];

static const char *const RefusalMessages[GameRefusal_Count] = {
    "korvel: a memory arena is full; the allocation was refused",
    "korvel: the entity table is full (512 entities); the entity was not created",
    "korvel: the collision-volume pool is empty (1024 volumes); the entity was not created",
    "korvel: all 64 world chunks are in use; no new chunk was made",
    "korvel: a world chunk already holds 16 entities; the entity was not added to it",
    "korvel: the render push buffer is full; the rest of the frame's commands were dropped",
    "korvel: a load command without a texture or font slot was dropped",
    "korvel: the game memory blocks are too small for the game state; the frame was skipped",
};

void LogRefusal(GameRefusal Kind)
{
    if (!RefusalLogged[Kind])
    {
        RefusalLogged[Kind] = true;
        if (Platform.Log)
        {
            Platform.Log(RefusalMessages[Kind]);
        }
    }
}

void LogUnusableFile(const char *Path, const char *Line)
{
    if (Platform.Log)
    {
        Platform.Log(Path);
        Platform.Log(Line);
    }
}
