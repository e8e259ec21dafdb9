// scripted_game.h - the real game driven in this process with scripted input, at
// the fixed address, as the host's frame drives it (no window, no renderer, a
// mix of 800 stereo frames at 48 kHz each frame). For the replay tests and the
// replay benchmark.
#pragma once

#include "host_replay.h"

// A player's first seconds: walk right, fire at the sky, walk left, recharge.
GameInput ScriptedInput(u32 Frame);

struct ScriptedGame
{
    PlacedGameMemory Placed; // taken once per process: the fixed range is then held
    GameMemory Memory;
    GameCode Game;
    u32 Frame; // frames run
};

// Places the memory (once per process) and loads the library. False, with
// Reason, when either cannot be had.
bool StartScriptedGame(ScriptedGame *Run, const char *LibraryPath, char *Reason, u32 ReasonSize);

// One frame, with the session's hooks around it as the host has them.
bool RunScriptedFrame(ScriptedGame *Run, ReplaySession *Session);

// Records Frames frames of a fresh game into ReplayPath; false when any step failed.
bool RecordScriptedGame(const char *LibraryPath, const char *ReplayPath, u32 Frames);
