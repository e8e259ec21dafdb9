// bench_host_reload.cpp - what watching the game library for a rebuild costs a
// frame while the file stays unchanged: ReloadGameCodeIfChanged at every frame
// end, against the real library file and the real file system.
//
// Reported per frame: the steady run at 60 frames a second (a stamp query every
// 15th frame), and a run in which every frame end queries (the worst frame).
#include "host.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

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

BENCHMARK_MAIN();
