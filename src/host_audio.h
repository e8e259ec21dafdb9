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

    // How far ahead of the device the host writes: BufferFrames on a calm machine,
    // more (up to CapacityFrames) after a feed came late enough to leave less
    // than half of it queued, and back down step by step once feeds come on
    // time again.
    i32 CapacityFrames;
    i32 AheadFrames;
    i32 QueuedAfterFeed; // what the last feed left queued
    i64 CalmFrames;      // frames played since the queue was last found less than half full
    bool NoJudgement;    // the next feed follows an open or a pause: its queue says nothing of the pace

    AudioDeviceCalls Device;
};

// How long every feed must find the queue at least half full before the host
// writes less far ahead, and by how much it then does.
#define AudioCalmSecondsToShrink 3
#define AudioShrinkMilliseconds 10

// The frames to write now with Queued still queued, after judging the pace by
// Queued: a queue found less than half full (a feed late by half the
// write-ahead) doubles the write-ahead, up to the capacity; a long calm brings it
// back towards BufferFrames. 0 when the device already holds enough.
i32 AudioFramesToWrite(AudioOutput *Output, i32 Queued);

// The loop stood still (paused): the device played out what it held, which says
// nothing of the pace.
void AudioOutputPaused(AudioOutput *Output);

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

// A finished mix as the device gets it: clamped, then at the host's volume
// (HostVolume). Only the device's buffer is touched, after the game wrote it.
void ReadyMixForDevice(f32 *Samples, u32 Count);
