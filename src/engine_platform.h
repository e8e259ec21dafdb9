// engine_platform.h - what every part of the game library reaches the host
// through: the platform table the host hands over each frame, the library's
// timing table, and the refusal log built on the table. It sits beneath every
// other library file, so memory, entities or the renderer log a refusal without
// reaching up to the frame in korvel.cpp.
#pragma once

#include "game_interface.h"

// Module data (zero when the library is loaded); korvel.cpp sets Platform at the
// start of every call from the host.
extern PlatformApi Platform;
extern DebugRecord DebugRecords[DebugBlockCount];

// What the game refuses rather than writing past a fixed limit. Each kind is
// logged through the platform the first time it happens.
enum GameRefusal
{
    GameRefusal_ArenaFull,
    GameRefusal_EntityTableFull,
    GameRefusal_VolumePoolEmpty,
    GameRefusal_ChunkTableFull,
    GameRefusal_ChunkEntitiesFull,
    GameRefusal_PushBufferFull,
    GameRefusal_NullAssetSlot,
    GameRefusal_StorageTooSmall,

    GameRefusal_Count,
};
extern bool RefusalLogged[GameRefusal_Count]; // cleared only by tests
void LogRefusal(GameRefusal Kind);

// A file the game read but cannot use: its path, then Line (why, and what that
// means for the game), as the host logs a file it cannot read. Each asset file
// is read once, so each is logged once.
void LogUnusableFile(const char *Path, const char *Line);
