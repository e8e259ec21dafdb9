// bench_renderer_game.cpp - the real game's frame against the floor, on Mesa's
// software renderer under a private Xvfb, in the host's own 1280 x 720 window.
//
// The game: the real host with the real korvel.so and data/, the frame meter
// (bench/frame_meter.cpp) placed as its game library in front of korvel.so and
// preloaded to see the present. The floor (bench/floor_window.cpp): the host's own
// window, pixel format and wait for the frame's end, with one opaque layer drawn
// over the window in a colour and presented, the least a frame can cost. Both run
// at once and take turns, the other stopped (SIGSTOP), the order alternating round
// by round; a turn measures 60 whole frames from the meter's records. Reported as
// medians over 15 rounds: process CPU time per frame (the rasteriser's threads
// included), from the frame's start to its present and also with the wait for the
// next frame; wall time per frame and frames per second; and the game / floor
// ratios of CPU time per frame. Goals: a ratio of at most 4, 60 frames a second on
// a quiet machine.
//
// The second run does the same with every core kept busy by a spinning process,
// as a player's machine with other work on it: the frame rate drops, the CPU per
// frame should not.
#include "bench_median.h"
#include "e2e_support.h"
#include "frame_meter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#if !defined(FRAME_METER_PATH) || !defined(FLOOR_WINDOW_PATH)
#error "FRAME_METER_PATH and FLOOR_WINDOW_PATH must name the frame meter and the floor"
#endif

static const uint64_t WarmUpFrames = 120; // the assets load in the first frame; the first wave comes in
static const uint64_t SkipFrames = 2;     // after a stop: the frame it cut, and one to settle
static const uint64_t TurnFrames = 60;
static const int Rounds = 15;

struct MeteredHost
{
    const char *Name = "";
    bool Game = false; // the real game; else the floor
    std::string Bundle;
    HostProcess Host;
    FrameMeterFile *Meter = nullptr;
    std::vector<double> CpuMs, CpuWithWaitMs, WallMs;
};

static bool StartMeteredHost(MeteredHost *M, int Display, std::string *Error)
{
    M->Bundle = MakeBundle(M->Game ? FRAME_METER_PATH : "");
    std::string MeterPath = M->Bundle + "/meter.bin";
    std::vector<std::string> Environment = {std::string(FrameMeterFileVariable) + "=" + MeterPath};
    if (M->Bundle.empty() ||
        (M->Game && (!CopyIntoBundleData(M->Bundle, GAME_DATA_DIRECTORY) || !CopyInPlace(KORVEL_PATH, M->Bundle + "/game.so"))))
    {
        *Error = "the bundle could not be made";
        return false;
    }
    if (M->Game)
    {
        Environment.push_back(std::string(FrameMeterGameVariable) + "=" + M->Bundle + "/game.so");
        Environment.push_back(std::string("LD_PRELOAD=") + FRAME_METER_PATH);
    }
    int File = open(MeterPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (File < 0 || ftruncate(File, sizeof(FrameMeterFile)) != 0)
    {
        *Error = "no meter file";
        return false;
    }
    void *Mapped = mmap(nullptr, sizeof(FrameMeterFile), PROT_READ | PROT_WRITE, MAP_SHARED, File, 0);
    close(File);
    if (Mapped == MAP_FAILED)
    {
        *Error = "the meter file could not be mapped";
        return false;
    }
    M->Meter = (FrameMeterFile *)Mapped;
    bool Started = M->Game ? StartHost(&M->Host, M->Bundle, Display, Environment)
                           : StartHostWith(&M->Host, M->Bundle, {FLOOR_WINDOW_PATH}, Display, Environment);
    if (!Started)
    {
        *Error = "the host did not start";
        return false;
    }
    return true;
}

static uint64_t FramesCounted(MeteredHost *M)
{
    return __atomic_load_n(&M->Meter->Count, __ATOMIC_ACQUIRE);
}

// Waits for the meter to reach Frames records; false when the host ends or stops
// counting for a minute (a hung host), not on any figure under test.
static bool WaitForFrames(MeteredHost *M, uint64_t Frames)
{
    uint64_t Last = FramesCounted(M);
    double LastProgress = SecondsNow();
    int Status = 0;
    while (FramesCounted(M) < Frames)
    {
        if (HostHasExited(&M->Host, &Status))
        {
            return false;
        }
        if (FramesCounted(M) != Last)
        {
            Last = FramesCounted(M);
            LastProgress = SecondsNow();
        }
        if (SecondsNow() - LastProgress > 60)
        {
            return false;
        }
        SleepSeconds(0.002);
    }
    return true;
}

// One turn: the host runs alone for TurnFrames whole frames, then stops again.
static bool TakeTurn(MeteredHost *M)
{
    uint64_t First = FramesCounted(M) + SkipFrames;
    kill(M->Host.Pid, SIGCONT);
    bool Done = WaitForFrames(M, First + TurnFrames + 1);
    kill(M->Host.Pid, SIGSTOP);
    if (!Done)
    {
        return false;
    }
    const FrameMeterRecord *R = M->Meter->Records + First;
    int64_t WorkNs = 0;
    for (uint64_t Frame = 0; Frame < TurnFrames; ++Frame)
    {
        if (R[Frame].PresentCpuNs < R[Frame].StartCpuNs)
        {
            return false; // the present was not seen: the meter is not preloaded
        }
        WorkNs += R[Frame].PresentCpuNs - R[Frame].StartCpuNs;
    }
    M->CpuMs.push_back((double)WorkNs / 1e6 / TurnFrames);
    M->CpuWithWaitMs.push_back((double)(R[TurnFrames].StartCpuNs - R[0].StartCpuNs) / 1e6 / TurnFrames);
    M->WallMs.push_back((double)(R[TurnFrames].StartWallNs - R[0].StartWallNs) / 1e6 / TurnFrames);
    return true;
}

static void StopMeteredHost(MeteredHost *M)
{
    if (M->Host.Pid > 0)
    {
        kill(M->Host.Pid, SIGCONT);
        StopHost(&M->Host);
    }
    if (M->Meter)
    {
        munmap(M->Meter, sizeof(FrameMeterFile));
        M->Meter = nullptr;
    }
    if (!M->Bundle.empty())
    {
        RemoveBundle(M->Bundle);
    }
}

// The renderer's identity line of a host's log (Mesa names llvmpipe there).
static std::string RendererLine(const MeteredHost &M)
{
    std::vector<std::string> Lines = LogLines(ReadTextFile(M.Bundle + "/data/log.txt"));
    return Lines.size() > 2 ? Lines[2] : "no renderer line";
}

// A spinning process per core, stopped by the caller with SIGKILL.
static std::vector<pid_t> KeepCoresBusy()
{
    std::vector<pid_t> Spinners;
    long Cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long Core = 0; Core < Cores; ++Core)
    {
        pid_t Pid = fork();
        if (Pid == 0)
        {
            for (volatile unsigned long Spin = 0;; Spin = Spin + 1)
            {
            }
        }
        if (Pid > 0)
        {
            Spinners.push_back(Pid);
        }
    }
    return Spinners;
}

static void BM_GameFrameAgainstFloor(benchmark::State &State)
{
    const bool Busy = State.range(0) != 0;
    for (auto _ : State)
    {
        XServer Server;
        if (!StartXServer(&Server))
        {
            State.SkipWithError("Xvfb did not start");
            return;
        }
        MeteredHost Hosts[2];
        Hosts[0].Name = "game";
        Hosts[0].Game = true;
        Hosts[1].Name = "floor";
        std::string Error;
        bool Ok = StartMeteredHost(&Hosts[0], Server.Display, &Error) && StartMeteredHost(&Hosts[1], Server.Display, &Error);
        for (MeteredHost &M : Hosts)
        {
            if (Ok && !WaitForFrames(&M, WarmUpFrames))
            {
                Ok = false;
                Error = std::string("the ") + M.Name + " host stopped before its warm-up ended";
            }
            if (M.Host.Pid > 0)
            {
                kill(M.Host.Pid, SIGSTOP);
            }
        }
        if (Ok && (Hosts[0].Meter->Mode != FrameMeter_Game || Hosts[1].Meter->Mode != FrameMeter_Floor))
        {
            Ok = false;
            Error = "the meter did not load the game library";
        }

        std::vector<pid_t> Spinners = Ok && Busy ? KeepCoresBusy() : std::vector<pid_t>();
        for (int Round = 0; Ok && Round < Rounds; ++Round)
        {
            for (int Turn = 0; Ok && Turn < 2; ++Turn)
            {
                MeteredHost *M = &Hosts[(Turn + Round) % 2];
                if (!TakeTurn(M))
                {
                    Ok = false;
                    Error = std::string("the ") + M->Name + " host stopped drawing";
                }
            }
        }
        for (pid_t Pid : Spinners)
        {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }

        if (Ok)
        {
            std::vector<double> Ratios, RatiosWithWait;
            for (int Round = 0; Round < Rounds; ++Round)
            {
                Ratios.push_back(Hosts[0].CpuMs[Round] / Hosts[1].CpuMs[Round]);
                RatiosWithWait.push_back(Hosts[0].CpuWithWaitMs[Round] / Hosts[1].CpuWithWaitMs[Round]);
            }
            for (MeteredHost &M : Hosts)
            {
                std::string Name = M.Name;
                State.counters[Name + "_cpu_ms"] = Median(M.CpuMs);
                State.counters[Name + "_cpu_with_wait_ms"] = Median(M.CpuWithWaitMs);
                State.counters[Name + "_wall_ms"] = Median(M.WallMs);
                State.counters[Name + "_fps"] = 1000.0 / Median(M.WallMs);
            }
            State.counters["cpu_game_vs_floor"] = Median(Ratios);
            State.counters["cpu_with_wait_game_vs_floor"] = Median(RatiosWithWait);
            State.SetLabel(RendererLine(Hosts[0]));
        }
        for (MeteredHost &M : Hosts)
        {
            StopMeteredHost(&M);
        }
        StopXServer(&Server);
        if (!Ok)
        {
            State.SkipWithError(Error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_GameFrameAgainstFloor)->ArgName("busy")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
