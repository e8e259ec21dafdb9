// host_audio.cpp - the host's audio output: opening the device at start-up and
// topping it up with the game's mix once per game step.
//
// The host keeps about 50 ms queued. Each step asks how much is still queued,
// lets the game mix into exactly the rest and hands that back, so the game is
// heard about 50 ms later. On a machine too busy to feed it in time the host
// writes further ahead, and comes back to 50 ms once it is calm again. A failed
// call drops the device; the next step opens it again, once.
#include "host.h"

#include <stdio.h>
#include <string.h>

AudioDeviceCalls BackendAudioDeviceCalls()
{
    AudioDeviceCalls Calls;
    Calls.Open = BackendOpenAudioDevice;
    Calls.QueuedFrames = BackendQueuedAudioFrames;
    Calls.GetBuffer = BackendGetAudioBuffer;
    Calls.ReleaseBuffer = BackendReleaseAudioBuffer;
    Calls.Close = BackendCloseAudioDevice;
    return Calls;
}

void StartAudioOutput(AudioOutput *Output)
{
    Output->Device = BackendAudioDeviceCalls();
    switch (BackendStartAudioSystem())
    {
    case BackendAudioSystem_Started:
        InitAudioOutput(Output);
        break;
    case BackendAudioSystem_ThreadFailed:
        Log("Could not initialize COM on main thread");
        break;
    case BackendAudioSystem_EnumeratorFailed:
        Log("Could not create audio device enumerator");
        break;
    }
}

static const char *AudioOpenFailureLine(BackendAudioOpenResult Result)
{
    switch (Result)
    {
    case BackendAudioOpen_Opened: break;
    case BackendAudioOpen_DeviceFailed: return "Could not create audio write device";
    case BackendAudioOpen_ClientFailed: return "Could not create audio write client";
    case BackendAudioOpen_FormatFailed: return "Could not retrieve mix format";
    case BackendAudioOpen_InitializeFailed: return "Could not initialize write client";
    case BackendAudioOpen_BufferSizeFailed: return "Could not get write client buffer size";
    case BackendAudioOpen_RenderClientFailed: return "Could not retrieve audio render client";
    case BackendAudioOpen_StartFailed: return "Could not start audio render client";
    }
    return 0;
}

i32 InitAudioOutput(AudioOutput *Output)
{
    Output->Initialized = 0;
    BackendAudioFormat Format = {};
    BackendAudioOpenResult Result = Output->Device.Open(&Format);
    // A device that reports no usable format cannot be fed.
    if (Result == BackendAudioOpen_Opened && (Format.SampleRate <= 0 || Format.ChannelCount <= 0))
    {
        Output->Device.Close();
        Result = BackendAudioOpen_FormatFailed;
    }
    else if (Result == BackendAudioOpen_Opened && Format.BufferFrames <= 0)
    {
        Output->Device.Close();
        Result = BackendAudioOpen_BufferSizeFailed;
    }
    if (Result != BackendAudioOpen_Opened)
    {
        Log(AudioOpenFailureLine(Result));
        Log("Failed to start audio device");
        return 0;
    }

    Output->SampleRate = Format.SampleRate;
    Output->BytesPerSample = Format.BytesPerSample;
    Output->ChannelCount = Format.ChannelCount;
    Output->BufferFrames = Format.BufferFrames;
    Output->CapacityFrames = Format.CapacityFrames > Format.BufferFrames ? Format.CapacityFrames : Format.BufferFrames;
    Output->AheadFrames = Output->BufferFrames;
    Output->QueuedAfterFeed = 0;
    Output->CalmFrames = 0;
    Output->NoJudgement = true;
    Output->Initialized = 1;

    // The block ends in CR LF and the log adds one: an empty line follows it.
    char Text[1024];
    snprintf(Text, sizeof(Text), "SampleRate: %d\r\nSampleSize: %d\r\nChannelCount: %d\r\nBufferSize: %d\r\n",
             Output->SampleRate, Output->BytesPerSample, Output->ChannelCount, Output->BufferFrames);
    Log("--- Audio ------");
    Log(Text);
    return 1;
}

void ClampAudioSamples(f32 *Samples, u32 Count)
{
    for (u32 Index = 0; Index < Count; ++Index)
    {
        f32 Sample = Samples[Index];
        if (Sample > 1.0f)
        {
            Samples[Index] = 1.0f;
        }
        else if (Sample < -1.0f)
        {
            Samples[Index] = -1.0f;
        }
        else if (Sample != Sample)
        {
            Samples[Index] = 0.0f;
        }
    }
}

void ReadyMixForDevice(f32 *Samples, u32 Count)
{
    ClampAudioSamples(Samples, Count);
    ScaleAudioSamples(Samples, Count, OutputGain(&HostVolume));
}

i32 AudioFramesToWrite(AudioOutput *Output, i32 Queued)
{
    i32 Played = Output->QueuedAfterFeed - Queued;
    if (Output->NoJudgement)
    {
        Output->NoJudgement = false;
    }
    else if (Queued < Output->AheadFrames / 2)
    {
        // Less than half left: this feed came late by half the write-ahead or
        // more. Written further ahead before the next late one empties it.
        Output->CalmFrames = 0;
        if (Output->AheadFrames < Output->CapacityFrames)
        {
            i32 Doubled = Output->AheadFrames * 2;
            Output->AheadFrames = Doubled < Output->CapacityFrames ? Doubled : Output->CapacityFrames;
        }
    }
    else if (Queued >= Output->AheadFrames / 2)
    {
        Output->CalmFrames += Played > 0 ? Played : 0;
        if (Output->CalmFrames >= (i64)Output->SampleRate * AudioCalmSecondsToShrink &&
            Output->AheadFrames > Output->BufferFrames)
        {
            i32 Less = Output->AheadFrames - (i32)((i64)Output->SampleRate * AudioShrinkMilliseconds / 1000);
            Output->AheadFrames = Less > Output->BufferFrames ? Less : Output->BufferFrames;
            Output->CalmFrames = 0;
        }
    }
    else
    {
        Output->CalmFrames = 0;
    }
    i32 Free = Output->AheadFrames - Queued;
    if (Free <= 0 || Free > Output->CapacityFrames)
    {
        Output->QueuedAfterFeed = Queued;
        return 0;
    }
    Output->QueuedAfterFeed = Queued + Free;
    return Free;
}

void AudioOutputPaused(AudioOutput *Output)
{
    Output->NoJudgement = true;
}

i32 UpdateAudioOutput(AudioOutput *Output, GameMemory *Memory, GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    // One re-open per loss: a failed one leaves the output closed for good, since
    // a closed output is never fed and so never lost again.
    if (Output->DeviceLost)
    {
        Output->Device.Close();
        InitAudioOutput(Output);
        Output->DeviceLost = 0;
    }
    if (!Output->Initialized)
    {
        return 0;
    }

    i32 Queued = 0;
    i32 Mixed = 0;
    if (Output->Device.QueuedFrames(&Queued))
    {
        i32 FreeFrames = AudioFramesToWrite(Output, Queued);
        if (FreeFrames <= 0)
        {
            return 0;
        }
        f32 *Samples = Output->Device.GetBuffer(FreeFrames);
        if (Samples)
        {
            u32 SampleCount = (u32)FreeFrames * (u32)Output->ChannelCount;
            memset(Samples, 0, SampleCount * sizeof(f32));
            if (GenerateAudioSamples)
            {
                SoundOutputBuffer Buffer;
                Buffer.SamplesPerSecond = Output->SampleRate;
                Buffer.ChannelCount = Output->ChannelCount;
                Buffer.FrameCount = FreeFrames;
                Buffer.Samples = Samples;
                GenerateAudioSamples(Memory, &Buffer);
                ReadyMixForDevice(Samples, SampleCount);
                Mixed = FreeFrames;
            }
            if (Output->Device.ReleaseBuffer(FreeFrames))
            {
                return Mixed;
            }
        }
    }
    Output->DeviceLost = 1;
    Log("Device lost, trying to refresh");
    return Mixed;
}
