// bench_renderer_game.cpp - the real game's frame against the floor, on Mesa's
// software renderer under a private Xvfb, in the host's own 1280 x 720 window.
//
// The game: the real host with the real korvel.so and data/, the frame meter
// (bench/frame_meter.cpp) placed as its game library in front of korvel.so and
// preloaded to see the present. The floor (bench/floor_window.cpp): the host's own
// window, pixel format and wait for the frame's end, with one opaque layer drawn
// over the window in a colour and presented, the least a frame can cost. Both run
// at once and take turns, the other stopped (SIGSTOP), the order alternating round
// by round; a turn measures 60 whole pictures from the meter's records. Reported as
// medians over 15 rounds: process CPU time per picture (the rasteriser's threads
// included), from its first step's start to its present (both present after the wait
// for the step's time, so this holds the spin of its last millisecond too) and
// from present to present; wall time per picture and pictures per second; and the
// game / floor ratios of CPU time per picture. Goals: a ratio of at most 4, 60 frames a second on
// a quiet machine.
//
// The second run does the same with every core kept busy by a spinning process,
// as a player's machine with other work on it: the frame rate drops, the CPU per
// frame should not.
#include "bench_median.h"
#include "metered_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

static const uint64_t WarmUpFrames = 120; // the assets load in the first frame; the first wave comes in
static const uint64_t SkipPresents = 2;   // after a stop: the picture it cut, and one to settle
static const uint64_t TurnPresents = 60;
static const int Rounds = 15;

struct MeteredFigures
{
    std::vector<double> CpuMs, CpuWithWaitMs, WallMs;
};

// The first step that started after the given time, or Count when none did.
static uint64_t FirstStepAfter(const FrameMeterFile *Meter, uint64_t Count, int64_t WallNs)
{
    const FrameMeterRecord *End = Meter->Records + Count;
    const FrameMeterRecord *Found = std::partition_point(
        Meter->Records, End, [WallNs](const FrameMeterRecord &R) { return R.StartWallNs <= WallNs; });
    return (uint64_t)(Found - Meter->Records);
}

// One turn: the host runs alone for TurnPresents whole pictures, then stops again.
// A host that fell behind runs several steps for one picture (after every stop, and
// now and then when busy), so a picture's work runs from the start of its first
// step to its present's return.
static bool TakeTurn(MeteredHost *M, MeteredFigures *F)
{
    uint64_t First = PresentsCounted(M) + SkipPresents;
    ResumeHost(M);
    bool Done = WaitForPresents(M, First + TurnPresents + 1);
    PauseHost(M);
    if (!Done)
    {
        return false;
    }
    const FrameMeterFile *Meter = M->Meter;
    const FrameMeterPresent *P = Meter->Presents + First;
    uint64_t Count = std::min<uint64_t>(StepsCounted(M), FrameMeterCapacity);
    int64_t WorkNs = 0;
    for (uint64_t Picture = 1; Picture <= TurnPresents; ++Picture)
    {
        uint64_t Step = FirstStepAfter(Meter, Count, P[Picture - 1].WallNs);
        if (Step == Count || Meter->Records[Step].StartWallNs > P[Picture].WallNs)
        {
            return false; // a picture with no step: the meter is not in front of the game
        }
        WorkNs += P[Picture].CpuNs - Meter->Records[Step].StartCpuNs;
    }
    F->CpuMs.push_back((double)WorkNs / 1e6 / TurnPresents);
    F->CpuWithWaitMs.push_back((double)(P[TurnPresents].CpuNs - P[0].CpuNs) / 1e6 / TurnPresents);
    F->WallMs.push_back((double)(P[TurnPresents].WallNs - P[0].WallNs) / 1e6 / TurnPresents);
    return true;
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
        MeteredFigures Figures[2];
        Hosts[0].Name = "game";
        Hosts[0].Game = true;
        Hosts[1].Name = "floor";
        std::string Error;
        bool Ok = StartMeteredHost(&Hosts[0], Server.Display, {}, &Error) &&
                  StartMeteredHost(&Hosts[1], Server.Display, {}, &Error);
        for (MeteredHost &M : Hosts)
        {
            if (Ok && !WaitForSteps(&M, WarmUpFrames))
            {
                Ok = false;
                Error = std::string("the ") + M.Name + " host stopped before its warm-up ended";
            }
            if (M.Host.Pid > 0)
            {
                PauseHost(&M);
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
                if (!TakeTurn(M, &Figures[(Turn + Round) % 2]))
                {
                    Ok = false;
                    Error = std::string("the ") + M->Name + " host stopped drawing";
                }
            }
        }
        StopSpinners(&Spinners);

        if (Ok)
        {
            std::vector<double> Ratios, RatiosWithWait;
            for (int Round = 0; Round < Rounds; ++Round)
            {
                Ratios.push_back(Figures[0].CpuMs[Round] / Figures[1].CpuMs[Round]);
                RatiosWithWait.push_back(Figures[0].CpuWithWaitMs[Round] / Figures[1].CpuWithWaitMs[Round]);
            }
            for (int Index = 0; Index < 2; ++Index)
            {
                std::string Name = Hosts[Index].Name;
                State.counters[Name + "_cpu_ms"] = Median(Figures[Index].CpuMs);
                State.counters[Name + "_cpu_with_wait_ms"] = Median(Figures[Index].CpuWithWaitMs);
                State.counters[Name + "_wall_ms"] = Median(Figures[Index].WallMs);
                State.counters[Name + "_fps"] = 1000.0 / Median(Figures[Index].WallMs);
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
