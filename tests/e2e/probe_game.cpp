// probe_game.cpp - a stand-in game library for the host's end-to-end tests.
//
// Placed as the game library in a test bundle, it records what the host hands a
// game each frame (keys, mouse, FrameSeconds, window size, frame-end calls) and
// writes it out through the host's own WriteWholeFile, so the tests read exactly
// what a game sees. A few frames also poke the host: frame 5 halves TimeScale for
// frame 6 only, frame 8 takes 40 ms.
//
// Built as variants: the full probe; one (PROBE_WITHOUT_AUDIO_EXPORT) that lacks
// GameGenerateAudioSamples, which the host must then treat as no game at all; a
// rebuilt one (PROBE_BUILD 2) that tells itself apart in every record, for the
// live reload; and one (PROBE_LEAKS) that loses a heap block, which the leak
// checker of the sanitizer build must still report.
//
// While Space is down the full probe mixes an over-loud constant (2.0) into every
// sample it is handed, so a capture of the device shows when the key's sound
// arrived, and that the host brought it back to full scale.
//
// With TARNWICK_PROBE_BENCH=N in the environment it writes nothing per frame and
// instead writes bench.txt once: the first N intervals between frame ends, in ns.
#include "engine_renderer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Also cross-built as a DLL for the Windows build's tests under Wine.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef PROBE_BUILD
#define PROBE_BUILD 1
#endif

struct ProbeState
{
    u32 FrameCount;
    u32 FrameEndCount;
    u32 AudioCallCount;
    u32 BenchIntervalsWanted; // 0: per-frame records
    u32 BenchIntervalCount;
    bool BenchWritten;
    i64 LastFrameEndNs;
    f32 LastElapsedSeconds;
    u64 TextSize;
    bool SpaceDown;
};

#ifdef PROBE_LEAKS
void *volatile ProbeLostBlock; // the only pointer to the block, dropped at once
#endif

static const u64 ProbeTextCapacity = 48ull << 20;
static const u32 ProbeMaxBenchIntervals = 100000;

static ProbeState *GetState(GameMemory *Memory)
{
    ProbeState *State = (ProbeState *)Memory->PermanentStorage;
    if (State->FrameCount == 0 && State->FrameEndCount == 0 && State->BenchIntervalsWanted == 0)
    {
        const char *Bench = getenv("TARNWICK_PROBE_BENCH");
        if (Bench)
        {
            u32 Wanted = (u32)strtoul(Bench, 0, 10);
            State->BenchIntervalsWanted = Wanted < ProbeMaxBenchIntervals ? Wanted : ProbeMaxBenchIntervals;
        }
    }
    return State;
}

static char *ProbeText(GameMemory *Memory)
{
    return (char *)Memory->PermanentStorage + 4096;
}

static i64 *BenchIntervals(GameMemory *Memory)
{
    return (i64 *)((u8 *)Memory->TransientStorage + 4096);
}

static i64 NowNs()
{
#if defined(_WIN32)
    LARGE_INTEGER Counter, Frequency;
    QueryPerformanceCounter(&Counter);
    QueryPerformanceFrequency(&Frequency);
    return (i64)((double)Counter.QuadPart * 1e9 / (double)Frequency.QuadPart);
#else
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (i64)Now.tv_sec * 1000000000 + Now.tv_nsec;
#endif
}

static void SleepMilliseconds(u32 Milliseconds)
{
#if defined(_WIN32)
    Sleep(Milliseconds);
#else
    timespec Wait = {0, (long)Milliseconds * 1000000};
    nanosleep(&Wait, 0);
#endif
}

PROBE_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
    ProbeState *State = GetState(Memory);
    u32 Frame = State->FrameCount++;
    State->SpaceDown = Input->Keys[10].IsDown != 0;
    if (State->BenchIntervalsWanted)
    {
        return;
    }
    // A colour of its own, its red the window's width modulo 256: a picture shows
    // that the host presented a frame made for that width.
    Commands->ClearColor = V4{(f32)(Commands->WindowWidth % 256) / 255.0f, 0.5f, 0.75f, 1.0f};

    // One line per frame, numbers only, in the order ParseProbeFrames reads them.
    char Line[512];
    int Length = snprintf(Line, sizeof(Line), "%u %lld %u %u %.9g %.9g %.9g %u %u %.9g", Frame, (long long)NowNs(),
                          Commands->WindowWidth, Commands->WindowHeight, (double)Input->MouseP.x,
                          (double)Input->MouseP.y, (double)Input->FrameSeconds, State->FrameEndCount,
                          State->AudioCallCount, (double)State->LastElapsedSeconds);
    for (u32 Index = 0; Index < GameKeyCount; ++Index)
    {
        Length += snprintf(Line + Length, sizeof(Line) - Length, " %u %d", Input->Keys[Index].IsDown,
                           Input->Keys[Index].TransitionCount);
    }
    for (u32 Index = 0; Index < GameMouseButtonCount; ++Index)
    {
        Length += snprintf(Line + Length, sizeof(Line) - Length, " %u %d", Input->MouseButtons[Index].IsDown,
                           Input->MouseButtons[Index].TransitionCount);
    }
    // The build, whether the host backs a debug block, and the frame figures it
    // copied there.
    DebugState *Debug = (DebugState *)Memory->DebugStorage;
    Length += snprintf(Line + Length, sizeof(Line) - Length, " %d %u %.9g\n", PROBE_BUILD, Debug ? 1u : 0u,
                       Debug ? (double)Debug->FrameStats.ElapsedSeconds : 0.0);

    if (State->TextSize + (u64)Length < ProbeTextCapacity)
    {
        memcpy(ProbeText(Memory) + State->TextSize, Line, (size_t)Length);
        State->TextSize += (u64)Length;
    }
    Memory->Platform.WriteWholeFile("probe.txt", (u32)State->TextSize, ProbeText(Memory));

    if (Frame == 5)
    {
        Commands->TimeScale = 0.5f;
    }
    if (Frame == 6)
    {
        Commands->TimeScale = 1.0f;
    }
    if (Frame == 8)
    {
        SleepMilliseconds(40);
    }
#ifdef PROBE_LEAKS
    if (Frame == 1)
    {
        ProbeLostBlock = malloc(4321);
        ProbeLostBlock = 0;
    }
#endif
}

#ifndef PROBE_WITHOUT_AUDIO_EXPORT
PROBE_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples)
{
    ProbeState *State = GetState(Memory);
    ++State->AudioCallCount;
    if (State->SpaceDown)
    {
        for (i32 Index = 0; Index < SoundBuffer->FrameCount * SoundBuffer->ChannelCount; ++Index)
        {
            SoundBuffer->Samples[Index] += 2.0f;
        }
    }
}
#endif

PROBE_EXPORT DEBUG_GAME_FRAME_END(DEBUGGameFrameEnd)
{
    ProbeState *State = GetState(Memory);
    ++State->FrameEndCount;
    State->LastElapsedSeconds = Stats->ElapsedSeconds;
    (void)HostRecords;

    if (State->BenchIntervalsWanted)
    {
        i64 Now = NowNs();
        if (State->LastFrameEndNs && State->BenchIntervalCount < State->BenchIntervalsWanted)
        {
            BenchIntervals(Memory)[State->BenchIntervalCount++] = Now - State->LastFrameEndNs;
        }
        State->LastFrameEndNs = Now;
        if (State->BenchIntervalCount == State->BenchIntervalsWanted && !State->BenchWritten)
        {
            State->BenchWritten = true;
            char *Text = ProbeText(Memory);
            u64 Size = 0;
            for (u32 Index = 0; Index < State->BenchIntervalCount; ++Index)
            {
                Size += (u64)snprintf(Text + Size, 32, "%lld\n", (long long)BenchIntervals(Memory)[Index]);
            }
            Memory->Platform.WriteWholeFile("bench.txt", (u32)Size, Text);
        }
        return;
    }

    char Line[64];
    int Length = snprintf(Line, sizeof(Line), "%u %.9g\n", State->FrameEndCount, (double)Stats->ElapsedSeconds);
    Memory->Platform.WriteWholeFile("ends.txt", (u32)Length, Line);
}
