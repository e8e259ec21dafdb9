// bench_host_reload.cpp - what watching the game library for a rebuild costs a
// frame while the file stays unchanged: ReloadGameCodeIfChanged at every frame
// end, against the real library file and the real file system; and what trying a
// rebuilt library in a process of its own costs.
//
// Reported per frame: the steady run at 60 frames a second (a stamp query every
// 15th frame), and a run in which every frame end queries (the worst frame). Per
// trial: the real game's whole trial, from the start of its process to its
// report (wall time: the work is the trial process's; CPU time is the host's
// share); and a frame's look at a trial under way.
#include "host.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef PROBE_GAME_HANGING_PATH
#error "PROBE_GAME_HANGING_PATH must name the probe library that never finishes loading"
#endif

// A private copy of a library file, as the host makes one before its trial.
static BackendLibrary CopyOfFile(const char *Path, benchmark::State &State)
{
    BackendLibrary Copy = {};
    Copy.Copy = -1;
    FileContents File = ReadWholeFile(Path);
    char Reason[LibraryReasonSize] = "";
    if (File.Data)
    {
        Copy = BackendCopyLibraryImage(File.Data, File.Size, Reason, sizeof(Reason));
        FreeMemory(File.Data);
    }
    if (Copy.Copy == -1)
    {
        State.SkipWithError("no private copy of the library");
    }
    return Copy;
}

// The watch on an unchanged file that counts as loaded.
static GameCode WatchUnchangedFile()
{
    GameCode Code = {};
    snprintf(Code.Path, sizeof(Code.Path), "%s", KORVEL_PATH);
    BackendGetFileStampAndSize(Code.Path, &Code.TriedStamp, &Code.TriedSize);
    return Code;
}

static void RunFrames(benchmark::State &State, i64 CounterStep)
{
    GameCode Code = WatchUnchangedFile();
    const i64 Frequency = BackendCounterFrequency();
    i64 Counter = BackendReadCounter();
    for (auto _ : State)
    {
        Counter += CounterStep;
        ReloadGameCodeIfChanged(&Code, 0, Counter, Frequency);
        benchmark::DoNotOptimize(Code.UpdateAndRender);
    }
    if (Code.Library.Handle)
    {
        State.SkipWithError("an unchanged file was loaded");
    }
}

static void BM_ReloadWatchAt60Hz(benchmark::State &State)
{
    RunFrames(State, BackendCounterFrequency() / 60);
}
BENCHMARK(BM_ReloadWatchAt60Hz);

static void BM_ReloadWatchQueryEveryFrame(benchmark::State &State)
{
    RunFrames(State, BackendCounterFrequency());
}
BENCHMARK(BM_ReloadWatchQueryEveryFrame);

static void BM_LibraryTrialOfTheGame(benchmark::State &State)
{
    BackendLibrary Copy = CopyOfFile(KORVEL_PATH, State);
    char Reason[LibraryReasonSize] = "";
    for (auto _ : State)
    {
        LibraryTrial Trial;
        LibraryTrialOutcome Outcome = LibraryTrial_Failed;
        if (StartLibraryTrial(&Trial, &Copy, LibraryTrialSeconds, Reason, sizeof(Reason)))
        {
            while ((Outcome = PollLibraryTrial(&Trial, 100, Reason, sizeof(Reason))) == LibraryTrial_Running)
            {
            }
        }
        if (Outcome != LibraryTrial_Passed)
        {
            State.SkipWithError(Reason);
            break;
        }
    }
    BackendUnloadLibrary(Copy);
}
BENCHMARK(BM_LibraryTrialOfTheGame)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_FrameLookAtATrialUnderWay(benchmark::State &State)
{
    BackendLibrary Copy = CopyOfFile(PROBE_GAME_HANGING_PATH, State);
    char Reason[LibraryReasonSize] = "";
    LibraryTrial Trial;
    if (!StartLibraryTrial(&Trial, &Copy, 1000.0f, Reason, sizeof(Reason)))
    {
        State.SkipWithError(Reason);
    }
    for (auto _ : State)
    {
        if (PollLibraryTrial(&Trial, 0, Reason, sizeof(Reason)) != LibraryTrial_Running)
        {
            State.SkipWithError("the trial ended");
            break;
        }
    }
    StopLibraryTrial(&Trial);
    BackendUnloadLibrary(Copy);
}
BENCHMARK(BM_FrameLookAtATrialUnderWay);

BENCHMARK_MAIN();
