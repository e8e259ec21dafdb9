// bench_host_play.cpp - the real host playing the real game, beside the bare paced
// loop (bench/floor_window.cpp), under a private Xvfb on Mesa's software renderer:
// at 1280 x 720 and 1920 x 1080, on a quiet machine and with every core kept busy
// by a spinning process.
//
// The game runs behind the frame meter (bench/frame_meter.h), which records every
// game step and every present, and lays a quiet steady tone under the game's sound
// so that silence in what SDL's disk driver played is a gap in the host's feed.
// The game and the loop take turns, the other stopped (SIGSTOP), the order
// alternating round by round; a turn is 120 presents after 2 to settle. Reported:
// - presents a second and game steps a second (wall time of the turns; goal 60),
//   and the game's processor time a second (every thread) beside its wall time;
// - the interval between presents, median, 90th and 99th percentile, of the game
//   and of the bare loop (goal: the game's 99th within 1 ms of the loop's, quiet);
// - sound gaps a minute: runs of at least 1 ms of silence in the disk file over
//   the game's turns (goal 0 at 1280 x 720 busy), and their total length.
#include "bench_median.h"
#include "metered_host.h"

#include <benchmark/benchmark.h>

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

static const uint64_t WarmUpPresents = 180; // assets, the first wave, the sound's write-ahead settled
static const uint64_t SkipPresents = 2;     // after a stop: the picture it cut, and one to settle
static const uint64_t TurnPresents = 120;
static const int Rounds = 10;
static const int DiskRate = 48000; // SDL's disk driver: 48 kHz stereo float
static const int DiskChannels = 2;

struct PlayFigures
{
    std::vector<double> IntervalsMs;
    double TurnSeconds = 0, TurnCpuSeconds = 0;
    uint64_t Steps = 0, Presents = 0;
};

static bool TakeTurn(MeteredHost *M, PlayFigures *F)
{
    uint64_t First = PresentsCounted(M) + SkipPresents;
    ResumeHost(M);
    bool Seen = WaitForPresents(M, First);
    uint64_t FirstStep = StepsCounted(M);
    bool Done = Seen && WaitForPresents(M, First + TurnPresents + 1);
    uint64_t LastStep = StepsCounted(M);
    PauseHost(M);
    if (!Done)
    {
        return false;
    }
    const FrameMeterPresent *P = M->Meter->Presents + First;
    for (uint64_t Index = 1; Index <= TurnPresents; ++Index)
    {
        F->IntervalsMs.push_back((double)(P[Index].WallNs - P[Index - 1].WallNs) / 1e6);
    }
    F->TurnSeconds += (double)(P[TurnPresents].WallNs - P[0].WallNs) / 1e9;
    F->TurnCpuSeconds += (double)(P[TurnPresents].CpuNs - P[0].CpuNs) / 1e9;
    F->Presents += TurnPresents;
    F->Steps += LastStep - FirstStep;
    return true;
}

static double Percentile(std::vector<double> Values, double Fraction)
{
    if (Values.empty())
    {
        return 0;
    }
    std::sort(Values.begin(), Values.end());
    size_t Index = (size_t)ceil(Fraction * (double)Values.size());
    return Values[std::min(Index > 0 ? Index - 1 : 0, Values.size() - 1)];
}

struct SoundGaps
{
    int Count = 0;
    double TotalMs = 0, LongestMs = 0, PlayedSeconds = 0;
};

// Runs of at least a millisecond where every sample is silence, past the first
// SkipSeconds (before the first feed the device plays silence).
static SoundGaps FindSoundGaps(const std::string &Path, double SkipSeconds)
{
    SoundGaps Gaps;
    std::string Bytes = ReadTextFile(Path);
    size_t Frames = Bytes.size() / (sizeof(float) * DiskChannels);
    size_t First = (size_t)(SkipSeconds * DiskRate);
    const float *Samples = (const float *)Bytes.data();
    size_t Run = 0;
    for (size_t Frame = First; Frame <= Frames; ++Frame)
    {
        bool Silent = Frame < Frames && Samples[Frame * DiskChannels] == 0.0f &&
                      Samples[Frame * DiskChannels + 1] == 0.0f;
        if (Silent)
        {
            ++Run;
            continue;
        }
        double Ms = (double)Run * 1000.0 / DiskRate;
        if (Ms >= 1.0)
        {
            ++Gaps.Count;
            Gaps.TotalMs += Ms;
            Gaps.LongestMs = std::max(Gaps.LongestMs, Ms);
        }
        Run = 0;
    }
    Gaps.PlayedSeconds = Frames > First ? (double)(Frames - First) / DiskRate : 0;
    return Gaps;
}

static void BM_HostPlay(benchmark::State &State)
{
    const int Width = (int)State.range(0);
    const int Height = (int)State.range(1);
    const bool Busy = State.range(2) != 0;
    for (auto _ : State)
    {
        XServer Server;
        if (!StartXServer(&Server))
        {
            State.SkipWithError("Xvfb did not start");
            return;
        }
        MeteredHost Hosts[2];
        PlayFigures Figures[2];
        Hosts[0].Name = "game";
        Hosts[0].Game = true;
        Hosts[1].Name = "floor";
        std::string Error;
        std::string Capture;
        bool Ok = true;
        for (MeteredHost &M : Hosts)
        {
            std::vector<std::string> Environment;
            if (M.Game)
            {
                Capture = "/tmp/tarnwick-bench-play-" + std::to_string(getpid()) + ".raw";
                Environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Capture,
                               std::string(FrameMeterToneVariable) + "=1"};
            }
            Ok = Ok && StartMeteredHost(&M, Server.Display, Environment, &Error);
            if (Ok && !ResizeHostWindow(M, Server.Display, Width, Height))
            {
                Ok = false;
                Error = "the window could not be resized";
            }
            if (Ok && !WaitForPresents(&M, WarmUpPresents))
            {
                Ok = false;
                Error = std::string("the ") + M.Name + " host stopped before its warm-up ended";
            }
            if (M.Host.Pid > 0)
            {
                PauseHost(&M);
            }
        }
        // Everything the game played during its warm-up: its sound is judged from here.
        double WarmUpSoundSeconds = (double)ReadTextFile(Capture).size() / (sizeof(float) * DiskChannels) / DiskRate;

        std::vector<pid_t> Spinners = Ok && Busy ? KeepCoresBusy() : std::vector<pid_t>();
        for (int Round = 0; Ok && Round < Rounds; ++Round)
        {
            for (int Turn = 0; Ok && Turn < 2; ++Turn)
            {
                int Index = (Turn + Round) % 2;
                if (!TakeTurn(&Hosts[Index], &Figures[Index]))
                {
                    Ok = false;
                    Error = std::string("the ") + Hosts[Index].Name + " host stopped drawing";
                }
            }
        }
        StopSpinners(&Spinners);

        if (Ok)
        {
            for (int Index = 0; Index < 2; ++Index)
            {
                const PlayFigures &F = Figures[Index];
                std::string Name = Hosts[Index].Name;
                State.counters[Name + "_fps"] = (double)F.Presents / F.TurnSeconds;
                State.counters[Name + "_p50_ms"] = Percentile(F.IntervalsMs, 0.5);
                State.counters[Name + "_p90_ms"] = Percentile(F.IntervalsMs, 0.9);
                State.counters[Name + "_p99_ms"] = Percentile(F.IntervalsMs, 0.99);
                State.counters[Name + "_cpu_s_per_s"] = F.TurnCpuSeconds / F.TurnSeconds;
            }
            State.counters["game_steps_per_s"] = (double)Figures[0].Steps / Figures[0].TurnSeconds;
            SoundGaps Gaps = FindSoundGaps(Capture, WarmUpSoundSeconds);
            double Minutes = Gaps.PlayedSeconds / 60.0;
            State.counters["sound_gaps_per_min"] = Minutes > 0 ? Gaps.Count / Minutes : 0;
            State.counters["sound_gap_total_ms"] = Gaps.TotalMs;
            State.counters["sound_gap_longest_ms"] = Gaps.LongestMs;
            State.counters["sound_played_s"] = Gaps.PlayedSeconds;
            State.SetLabel(RendererLine(Hosts[0]));
        }
        for (MeteredHost &M : Hosts)
        {
            StopMeteredHost(&M);
        }
        StopXServer(&Server);
        remove(Capture.c_str());
        if (!Ok)
        {
            State.SkipWithError(Error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_HostPlay)
    ->ArgNames({"width", "height", "busy"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
