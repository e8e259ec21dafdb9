// probe_game.cpp - a stand-in game library for the host's end-to-end tests.
//
// Placed as the game library in a test bundle, it records what the host hands a
// game each frame (keys, mouse, FrameSeconds, window size, frame-end calls) and
// writes it out through the host's own WriteWholeFile, so the tests read exactly
// what a game sees. A few frames also poke the host: frame 5 halves TimeScale for
// frame 6 only, frame 8 takes 40 ms.
//
// While a file "hold" lies in data/, a frame does not end: it writes "holding.txt"
// (its frame number) and waits for the file to go, so that every window event sent
// meanwhile falls between the same two frames, however slowly it is sent.
//
// Built as variants: the full probe; one (PROBE_WITHOUT_AUDIO_EXPORT) that lacks
// GameGenerateAudioSamples, which the host must then treat as no game at all; a
// rebuilt one (PROBE_BUILD 2) that tells itself apart in every record, for the
// live reload; one (PROBE_LEAKS) that loses a heap block, which the leak
// checker of the sanitizer build must still report; ones that fault while being
// loaded (PROBE_FAULT_AT_LOAD: a segmentation fault, an abort, a load that never
// ends, or a segmentation fault only when loaded by anything but a trial of the
// host) or in a first frame (PROBE_FAULT_IN_FIRST_FRAME; with
// PROBE_FAULT_OUTSIDE_TRIAL in the first frame of a load outside a trial, on a
// running game's memory too); one that lays
// its state out differently (PROBE_STATE_LAYOUT); and a good one whose trial is
// slow (PROBE_SLOW_TRIAL): loaded by a trial while a file "hold-trial" lies in
// data/, it writes "trial-holding.txt" and waits three seconds, and longer while
// the file is still there, six at most: within the host's limit for a trial.
//
// While Space is down the full probe mixes an over-loud constant (2.0) into every
// sample it is handed, so a capture of the device shows when the key's sound
// arrived, and that the host brought it back to full scale; each record counts the
// sample frames handed so far, loud and all.
//
// With TARNWICK_PROBE_BENCH=N in the environment it writes nothing per frame and
// instead writes bench.txt once: the first N intervals between frame ends, in ns.
//
// With TARNWICK_PROBE_FRAME_MS=N every other frame takes N ms more (an uneven
// game), and
// with TARNWICK_PROBE_AUDIO_LOG=1 it writes audio.txt: one line per request for
// samples, its time in ns, the frames asked for (the device buffer's free part),
// whether Space was down (the loud constant mixed) and when the frame before the
// one before ended (0 before there was one).
#include "engine_renderer.h"

#include <stdint.h>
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
#include <unistd.h>
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifndef PROBE_BUILD
#define PROBE_BUILD 1
#endif

// What the probe writes into its layout note when it sets its state up.
#ifndef PROBE_STATE_LAYOUT
#define PROBE_STATE_LAYOUT 0x50524F4245ull
#endif

enum
{
    ProbeFault_Segfault = 1,
    ProbeFault_Abort = 2,
    ProbeFault_Hang = 3,
    ProbeFault_SegfaultOutsideTrial = 4,
};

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
    u64 AudioFrames;     // sample frames handed to the audio export so far
    u64 LoudAudioFrames; // those it mixed the loud constant into
    bool SettingsRead;
    u32 FrameDelayMilliseconds;
    bool AudioLog;
    u64 AudioTextSize;
    i64 FrameEndNs[2]; // when the last frame ended, and the one before it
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
    if (!State->SettingsRead)
    {
        State->SettingsRead = true;
        const char *Delay = getenv("TARNWICK_PROBE_FRAME_MS");
        State->FrameDelayMilliseconds = Delay ? (u32)strtoul(Delay, 0, 10) : 0;
        State->AudioLog = getenv("TARNWICK_PROBE_AUDIO_LOG") != 0;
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

static bool FileExists(const char *Path)
{
    FILE *File = fopen(Path, "rb");
    if (File)
    {
        fclose(File);
    }
    return File != 0;
}

// A minute at most: a test that failed to remove the file must not hang the host.
static void HoldWhileAsked(GameMemory *Memory, u32 Frame)
{
    if (!FileExists("hold"))
    {
        return;
    }
    char Text[32];
    int Length = snprintf(Text, sizeof(Text), "%u\n", Frame);
    Memory->Platform.WriteWholeFile("holding.txt", (u32)Length, Text);
    for (u32 Waited = 0; Waited < 60000 && FileExists("hold"); Waited += 5)
    {
        SleepMilliseconds(5);
    }
}
#if defined(PROBE_FAULT_AT_LOAD) || defined(PROBE_FAULT_IN_FIRST_FRAME)
static void Segfault()
{
    int *volatile Nowhere = (int *)(uintptr_t)8; // never mapped; the compiler cannot see through it
    *Nowhere = 1;
}
#endif

#if defined(PROBE_FAULT_AT_LOAD) || defined(PROBE_FAULT_OUTSIDE_TRIAL) || defined(PROBE_SLOW_TRIAL)
// A trial of the host is, on Linux, a fork of it, so its parent is the host program
// itself; on Windows the host program started again with the trial's argument.
static bool LoadedByTrial()
{
#if defined(_WIN32)
    return strstr(GetCommandLineA(), "--try-game-library") != 0;
#else
    char Path[64];
    snprintf(Path, sizeof(Path), "/proc/%d/comm", (int)getppid());
    char Name[32] = "";
    FILE *File = fopen(Path, "r");
    if (File)
    {
        if (!fgets(Name, sizeof(Name), File))
        {
            Name[0] = 0;
        }
        fclose(File);
    }
    return strcmp(Name, "tarnwick\n") == 0;
#endif
}
#endif

#ifdef PROBE_FAULT_AT_LOAD
__attribute__((constructor)) static void FaultWhileLoading()
{
    switch (PROBE_FAULT_AT_LOAD)
    {
    case ProbeFault_Segfault: Segfault(); break;
    case ProbeFault_Abort: abort(); break;
    case ProbeFault_Hang:
        for (;;)
        {
            SleepMilliseconds(500);
        }
    case ProbeFault_SegfaultOutsideTrial:
        if (!LoadedByTrial())
        {
            Segfault();
        }
        break;
    }
}
#endif

#ifdef PROBE_SLOW_TRIAL
// A trial writes nothing through the host; this marker is the probe's own.
__attribute__((constructor)) static void HoldTheTrial()
{
    if (!LoadedByTrial() || !FileExists("hold-trial"))
    {
        return;
    }
    FILE *Marker = fopen("trial-holding.txt", "wb");
    if (Marker)
    {
        fputs("holding\n", Marker);
        fclose(Marker);
    }
    for (u32 Waited = 0; Waited < 3000 || (Waited < 6000 && FileExists("hold-trial")); Waited += 5)
    {
        SleepMilliseconds(5);
    }
}
#endif

PROBE_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
#if defined(PROBE_FAULT_IN_FIRST_FRAME) && defined(PROBE_FAULT_OUTSIDE_TRIAL)
    // The first frame of this load, on fresh memory or on a running game's.
    static bool Called = false;
    if (!Called && !LoadedByTrial())
    {
        Segfault();
    }
    Called = true;
#endif
    ProbeState *State = GetState(Memory);
    u32 Frame = State->FrameCount++;
    if (Frame == 0)
    {
        *GameStateLayoutNote(Memory->PermanentStorage, Memory->PermanentStorageSize) = PROBE_STATE_LAYOUT;
#if defined(PROBE_FAULT_IN_FIRST_FRAME) && !defined(PROBE_FAULT_OUTSIDE_TRIAL)
        Segfault();
#endif
    }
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
    Length += snprintf(Line + Length, sizeof(Line) - Length, " %d %u %.9g", PROBE_BUILD, Debug ? 1u : 0u,
                       Debug ? (double)Debug->FrameStats.ElapsedSeconds : 0.0);
    // What the audio export was handed so far, so a capture can be checked sample for sample.
    Length += snprintf(Line + Length, sizeof(Line) - Length, " %llu %llu\n", (unsigned long long)State->AudioFrames,
                       (unsigned long long)State->LoudAudioFrames);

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
    HoldWhileAsked(Memory, Frame);
    if (State->FrameDelayMilliseconds && Frame % 2)
    {
        SleepMilliseconds(State->FrameDelayMilliseconds);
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
// Past the bench intervals in the transient block.
static const u64 ProbeAudioTextCapacity = 16ull << 20;
static char *ProbeAudioText(GameMemory *Memory)
{
    return (char *)Memory->TransientStorage + (32ull << 20);
}

PROBE_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples)
{
    ProbeState *State = GetState(Memory);
    ++State->AudioCallCount;
    State->AudioFrames += (u64)SoundBuffer->FrameCount;
    if (State->AudioLog)
    {
        char Line[96];
        int Length = snprintf(Line, sizeof(Line), "%lld %d %d %lld\n", (long long)NowNs(), SoundBuffer->FrameCount,
                              State->SpaceDown ? 1 : 0, (long long)State->FrameEndNs[1]);
        if (State->AudioTextSize + (u64)Length < ProbeAudioTextCapacity)
        {
            memcpy(ProbeAudioText(Memory) + State->AudioTextSize, Line, (size_t)Length);
            State->AudioTextSize += (u64)Length;
        }
        Memory->Platform.WriteWholeFile("audio.txt", (u32)State->AudioTextSize, ProbeAudioText(Memory));
    }
    if (State->SpaceDown)
    {
        State->LoudAudioFrames += (u64)SoundBuffer->FrameCount;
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
    State->FrameEndNs[1] = State->FrameEndNs[0];
    State->FrameEndNs[0] = NowNs();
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
