// bench_replay.cpp - what recording a replay costs a frame, and how fast the
// headless tool plays one back.
//
// Recording: the real game's state after a few hundred scripted frames; each
// iteration is one frame's recording work (the input kept, the frame record
// buffered, a state hash and an append of the second's records every 60th frame)
// without the game's own update, so the figure is recording's alone. The state
// hash alone (used extent by page residency, then the hash) is the worst frame's
// extra. CPU time beside wall time: the appends are system calls.
//
// Playback: the real tarnwick-replay in a process of its own on a 1200-frame
// replay of the real game; frames per second of wall time, with the child's CPU
// time beside.
#include "scripted_game.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

extern char **environ;

static std::string Scratch(const char *Name)
{
    static std::string Directory;
    if (Directory.empty())
    {
        char Template[] = "/tmp/bench_replay_XXXXXX";
        Directory = mkdtemp(Template) ? Template : "/tmp";
    }
    return Directory + "/" + Name;
}

// The game run for 300 frames, so the state is a played one.
static bool StartPlayedGame(ScriptedGame *Run, benchmark::State &State)
{
    char Reason[LibraryReasonSize];
    if (!StartScriptedGame(Run, KORVEL_PATH, Reason, sizeof(Reason)))
    {
        State.SkipWithError(Reason);
        return false;
    }
    // The game's sounds come from data/, as under the host.
    BackendChangeDirectory(GAME_DATA_DIRECTORY);
    ReplaySession None;
    OpenReplaySession(&None, 0, 0);
    while (Run->Frame < 300)
    {
        RunScriptedFrame(Run, &None);
    }
    return true;
}

static void BM_RecordFrame(benchmark::State &State)
{
    ScriptedGame Run;
    if (!StartPlayedGame(&Run, State))
    {
        return;
    }
    ReplaySession Session;
    std::string Path = Scratch("record.replay");
    OpenReplaySession(&Session, Path.c_str(), 0);
    ReportReplaySession(&Session, Run.Placed.Storage, &Run.Game);
    GameInput Input = ScriptedInput(1);
    for (auto _ : State)
    {
        u32 Width = 640, Height = 360;
        ReplayStepStart(&Session, &Run.Memory, &Run.Game, &Input, &Width, &Height);
        ReplayStepEnd(&Session, &Run.Memory, 800, 48000, 2);
    }
    if (Session.Mode != ReplayMode_Recording)
    {
        State.SkipWithError("the recording stopped");
    }
    FinishReplaySession(&Session, &Run.Memory);
    BackendUnloadLibrary(Run.Game.Library);
    State.counters["permanent_used_KiB"] =
        (double)UsedBlockSize((const u8 *)Run.Memory.PermanentStorage, GamePermanentStorageSize) / 1024;
    State.counters["transient_used_KiB"] =
        (double)UsedBlockSize((const u8 *)Run.Memory.TransientStorage, GameTransientStorageSize) / 1024;
}
BENCHMARK(BM_RecordFrame)->Unit(benchmark::kMicrosecond);

static void BM_StateHash(benchmark::State &State)
{
    ScriptedGame Run;
    if (!StartPlayedGame(&Run, State))
    {
        return;
    }
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(HashGameState(&Run.Memory));
    }
    BackendUnloadLibrary(Run.Game.Library);
}
BENCHMARK(BM_StateHash)->Unit(benchmark::kMicrosecond);

static const u32 PlaybackFrames = 1200;

static void BM_HeadlessReplay(benchmark::State &State)
{
    std::string Replay = Scratch("play.replay");
    if (!RecordScriptedGame(KORVEL_PATH, Replay.c_str(), PlaybackFrames))
    {
        State.SkipWithError("the replay could not be recorded");
        return;
    }
    double ChildSeconds = 0;
    for (auto _ : State)
    {
        rusage Before, After;
        getrusage(RUSAGE_CHILDREN, &Before);
        const char *Arguments[] = {TARNWICK_REPLAY_PATH, Replay.c_str(), KORVEL_PATH, 0};
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t Child = 0;
        int Status = -1;
        if (posix_spawn(&Child, TARNWICK_REPLAY_PATH, &Actions, 0, (char **)Arguments, environ) != 0 ||
            waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        {
            State.SkipWithError("the replay did not match");
        }
        posix_spawn_file_actions_destroy(&Actions);
        getrusage(RUSAGE_CHILDREN, &After);
        ChildSeconds += (After.ru_utime.tv_sec - Before.ru_utime.tv_sec) +
                        (After.ru_stime.tv_sec - Before.ru_stime.tv_sec) +
                        1e-6 * ((After.ru_utime.tv_usec - Before.ru_utime.tv_usec) +
                                (After.ru_stime.tv_usec - Before.ru_stime.tv_usec));
    }
    State.counters["frames_per_second"] =
        benchmark::Counter((double)PlaybackFrames * (double)State.iterations(), benchmark::Counter::kIsRate);
    State.counters["child_cpu_ms"] = benchmark::Counter(1000 * ChildSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HeadlessReplay)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
