// host_step_source.h - where a game step's input, window size and sound come
// from: the window (live play, which a replay or the loop of a moment may be
// recording), a replay file, or the loop of a moment playing. The frame loop
// asks this one place once per step; only here are the three told apart.
#pragma once

#include "host_replay.h"

struct StepSource
{
    ReplaySession Replay;
    MomentLoop Loop;
};

// Before the game's update: takes the L presses since the last step, and where a
// recorded step plays, puts its input and window size in place of the live ones.
void BeginSourceStep(StepSource *Source, u32 LoopKeyPresses, GameInput *Input, u32 *Width, u32 *Height,
                     GameMemory *Memory, RenderCommands *Commands, GameCode *Game);

// The step's sound: what the recorded step mixed where one plays, else the
// device's free space. Returns the frames the game mixed (0: none).
i32 FeedSourceAudio(StepSource *Source, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples);

// After the step: a recording keeps it, a playback checks it and gives the live
// input back. False once a replay has played to its end (or cannot go on).
bool EndSourceStep(StepSource *Source, GameInput *Input, GameMemory *Memory, i32 AudioFrames,
                   const AudioOutput *Output);

// The word the picture carries while recorded steps play ("REPLAY", "LOOP"), or null.
const char *SourcePlaybackWord(const StepSource *Source);
