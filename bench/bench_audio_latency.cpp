// bench_audio_latency.cpp - from the Space key's press to the first samples of its
// sound in what the device plays.
//
// The real host runs under a private Xvfb with SDL's disk audio driver, which
// writes the device's buffer into a file as it plays it; the file is watched while
// Space is held (xdotool), so the arrival time of every sample is known. Two game
// libraries, in alternating runs:
// - the probe, which mixes a constant in the very frame that sees Space down: the
//   host's own share (input, the 50 ms device buffer, the driver's period);
// - the real game, whose first shot comes in the 7th frame of holding the key.
// Reported: median, minimum and maximum in milliseconds and in 60 Hz frames,
// counted from starting xdotool (an upper bound), the median counted from its
// return (a lower bound: the press lies between), and the host's CPU time per
// second of wall time while the key was held.
#include "bench_median.h"
#include "e2e_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif
#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

static const int Rounds = 7;

struct LatencyRun
{
    bool Measured = false;
    bool SilentBefore = false;
    double Milliseconds = 0;       // from starting the key press
    double AfterKeyMilliseconds = 0; // from xdotool's return, when the press surely was sent
    double HostCpuPerSecond = 0;
};

static LatencyRun MeasureOnce(int Display, const std::string &Library, bool WithData)
{
    LatencyRun Run;
    std::string Bundle = MakeBundle(Library);
    if (Bundle.empty() || (WithData && !CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY)))
    {
        RemoveBundle(Bundle);
        return Run;
    }
    HostProcess Host;
    std::string Capture = Bundle + "/capture.raw";
    StartHost(&Host, Bundle, Display, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Capture});
    std::string Window;
    if (WaitUntil(20, [&] { return !(Window = FindHostWindow(Display)).empty(); }) && FocusWindow(Display, Window))
    {
        // Early enough that no enemy has fired yet: the capture is silent until Space.
        SleepSeconds(0.4);
        double CpuBefore = ProcessCpuSeconds(Host.Pid);
        double WallBefore = SecondsNow();
        SpaceToSound Heard = HoldSpaceAndListen(Display, Capture, 0.7);
        Run.HostCpuPerSecond = (ProcessCpuSeconds(Host.Pid) - CpuBefore) / (SecondsNow() - WallBefore);
        Run.Measured = Heard.Heard;
        Run.SilentBefore = Heard.SilentBefore;
        Run.Milliseconds = Heard.Milliseconds;
        Run.AfterKeyMilliseconds = Heard.Milliseconds - Heard.KeySentMilliseconds;
        RunXdotool(Display, {"key", "Escape"});
    }
    int Status = -1;
    WaitForHostExit(&Host, 10, &Status);
    RemoveBundle(Bundle);
    return Run;
}

static void Report(benchmark::State &State, const char *Name, const std::vector<LatencyRun> &Runs)
{
    std::vector<double> Milliseconds;
    std::vector<double> AfterKey;
    std::vector<double> Cpu;
    int Loud = 0;
    for (const LatencyRun &Run : Runs)
    {
        if (Run.Measured && Run.SilentBefore)
        {
            Milliseconds.push_back(Run.Milliseconds);
            AfterKey.push_back(Run.AfterKeyMilliseconds);
            Cpu.push_back(Run.HostCpuPerSecond);
        }
        Loud += Run.Measured && !Run.SilentBefore;
    }
    std::string Prefix = Name;
    State.counters[Prefix + "_runs"] = (double)Milliseconds.size();
    State.counters[Prefix + "_runs_not_silent_before"] = Loud;
    if (Milliseconds.empty())
    {
        return;
    }
    double Middle = Median(Milliseconds);
    State.counters[Prefix + "_median_ms"] = Middle;
    State.counters[Prefix + "_median_frames"] = Middle * 60.0 / 1000.0;
    State.counters[Prefix + "_min_ms"] = *std::min_element(Milliseconds.begin(), Milliseconds.end());
    State.counters[Prefix + "_max_ms"] = *std::max_element(Milliseconds.begin(), Milliseconds.end());
    State.counters[Prefix + "_after_key_sent_median_ms"] = Median(AfterKey);
    State.counters[Prefix + "_host_cpu_s_per_s"] = Median(Cpu);
}

static void BM_SpaceToFirstSample(benchmark::State &State)
{
    for (auto _ : State)
    {
        XServer Server;
        if (!StartXServer(&Server))
        {
            State.SkipWithError("Xvfb did not start");
            return;
        }
        std::vector<LatencyRun> Probe;
        std::vector<LatencyRun> Game;
        for (int Round = 0; Round < Rounds; ++Round)
        {
            Probe.push_back(MeasureOnce(Server.Display, PROBE_GAME_PATH, false));
            Game.push_back(MeasureOnce(Server.Display, KORVEL_PATH, true));
        }
        StopXServer(&Server);
        Report(State, "probe", Probe);
        Report(State, "game", Game);
    }
}
BENCHMARK(BM_SpaceToFirstSample)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
