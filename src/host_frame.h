// host_frame.h - the frame loop's state and its steps. HostMain (host_main.cpp)
// calls each step once per frame, in order; a step names what it does and hides
// how. One frame: the window's events, the game steps that are due, the newest
// picture drawn, the wait for the next step, the picture shown, the frame's end.
#pragma once

#include "host_step_source.h"
#include "host_gamepad.h"

// Everything the loop works with, made at start-up and kept for the run.
struct HostLoop
{
    i64 CounterFrequency;
    bool SleepIsGranular;
    GameCode Game;
    GameMemory Memory;
    RenderCommands *Commands; // at the game memory's fixed place
    AudioOutput Audio;
    Gamepad Pad;
    StepSource Source;
    StepClock Clock;

    // The record the next step fills and the one the last step got.
    GameInput Inputs[2];
    GameInput *NewInput;
    GameInput *OldInput;

    PausedPicture Picture;
    FrameTimeGraph FrameGraph; // drawn with the debug overlay
    DebugFrameStats FrameStats;
    i64 LastFrameCounter; // the counter and cycle readings at the last frame's end
    u64 LastFrameCycles;
};

// Every record in place and the first step due now (after start-up).
void StartFrameLoop(HostLoop *Host);

// 1. The window's queued events into the live input: key changes, quit, pause,
// fullscreen, size; then the gamepad's keys and pause. The keys start as the
// last step left them.
void TakeWindowInput(HostLoop *Host);

// 2. While paused: the last picture drawn again when the window lost it (kept
// within the driver's size limit), a library trial still watched and a rebuilt
// library still tried, then a sleep until the next window event. Play resumes
// with one step, not with the steps the pause would have owed.
void StayPaused(HostLoop *Host);

// 3. The game steps that are due (one at 60 Hz; more, up to a bound, after a
// late picture), each with its input (the gamepad's aim moved in it), its
// update, its loads and its sound. The newest step's list is left for the picture.
void RunDueSteps(HostLoop *Host);

// One game step: the input as the keys stand (with the window's transitions in
// the first step of a picture only), the game's update into a fresh command list,
// the list's loads, the step's sound, and what a replay or the loop makes of it.
// False once a replay has played to its end.
bool RunGameStep(HostLoop *Host, u32 LoopKeyPresses, u32 Width, u32 Height);

// 4. The newest list drawn (with the REPLAY or LOOP mark while one plays, else
// the gamepad's aim cross while it aims; and the volume level for a moment after
// a change), to the end, but not yet shown.
void DrawPicture(HostLoop *Host);

// 5. Sleeps, then spins, until the next step is due.
void WaitForNextStep(HostLoop *Host);

// 6. The picture shown: at the step's time, whatever it took to make, so that
// pictures come at an even pace.
void PresentPicture(HostLoop *Host);

// 7. The frame's statistics (the debug overlay's and the frame-end hook's), then
// a rebuilt game library swapped in between frames.
void EndFrame(HostLoop *Host);
