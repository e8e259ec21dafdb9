// host_audio.h - the host's audio output: its state record and the calls the
// frame loop makes. The device itself is reached through a table of the backend's
// audio functions, so the rules here (free space, zero fill, loss and re-open, log
// lines) run the same over any device, a scripted one included.
#pragma once

#include "game_interface.h"
#include "host_platform.h"

struct AudioDeviceCalls
{
    BackendAudioOpenResult (*Open)(BackendAudioFormat *Format);
    bool (*QueuedFrames)(i32 *Frames);
    f32 *(*GetBuffer)(i32 FrameCount);
    bool (*ReleaseBuffer)(i32 FrameCount);
    void (*Close)();
};

struct AudioOutput
{
    i32 Initialized; // open and started: fed every frame
    i32 DeviceLost;  // a frame's call failed: the next frame re-opens
    i32 SampleRate;
    i32 BytesPerSample;
    i32 ChannelCount;
    i32 BufferFrames;
    AudioDeviceCalls Device;
};

// The platform backend's audio functions.
AudioDeviceCalls BackendAudioDeviceCalls();

// Start-up: the audio system, then the device. Failures are logged; the host then
// runs silent.
void StartAudioOutput(AudioOutput *Output);

// Opens and starts the device through Output->Device and logs the outcome.
// Returns Initialized.
i32 InitAudioOutput(AudioOutput *Output);

// Each frame after the game's update: re-opens a device lost in an earlier frame
// (once), then tops the device buffer up to full with the game's mix, or with
// silence when no game is bound. Returns the frames the game mixed (0: none).
i32 UpdateAudioOutput(AudioOutput *Output, GameMemory *Memory, GameGenerateAudioSamplesFn *GenerateAudioSamples);

// The game's mix is an unclamped sum; the device gets it within +-1 (NaN as 0).
void ClampAudioSamples(f32 *Samples, u32 Count);
