// bench_host_pacing.cpp - the real host's frame pacing and its resident memory.
//
// The host runs under a private Xvfb with the probe game library in bench mode: a
// frame that does nothing, and the time of every frame end taken by the library
// itself. Reported: the median and the 99th percentile of |interval - 1/60 s| over
// 660 intervals (after 60 warm-up frames), and the resident memory one second
// after start-up, while the 320 MiB game reservation is untouched.
#include "e2e_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif

static const int WarmUpIntervals = 60;
static const int MeasuredIntervals = 660;

static double Percentile(std::vector<double> Values, double Fraction)
{
    std::sort(Values.begin(), Values.end());
    size_t Index = (size_t)std::ceil(Fraction * (double)Values.size()) - 1;
    return Values[std::min(Index, Values.size() - 1)];
}

static void BM_HostFramePacing(benchmark::State &State)
{
    for (auto _ : State)
    {
        XServer Server;
        if (!StartXServer(&Server))
        {
            State.SkipWithError("Xvfb did not start");
            return;
        }
        std::string Bundle = MakeBundle(PROBE_GAME_PATH);
        HostProcess Host;
        int Total = WarmUpIntervals + MeasuredIntervals;
        StartHost(&Host, Bundle, Server.Display, {"TARNWICK_PROBE_BENCH=" + std::to_string(Total)});

        WaitUntil(20, [&] { return !FindHostWindow(Server.Display).empty(); });
        SleepSeconds(1.0);
        long ResidentAfterStart = ResidentKiB(Host.Pid);

        std::string Text;
        WaitUntil(60, [&] {
            Text = ReadTextFile(Bundle + "/data/bench.txt");
            return std::count(Text.begin(), Text.end(), '\n') == Total;
        });
        RunOnDisplay(Server.Display, {"xdotool", "key", "Escape"});
        int Status = -1;
        WaitForHostExit(&Host, 10, &Status);
        StopXServer(&Server);
        RemoveBundle(Bundle);

        std::vector<double> Deviations;
        std::vector<double> Intervals;
        std::istringstream Lines(Text);
        long long Nanoseconds;
        for (int Index = 0; Lines >> Nanoseconds; ++Index)
        {
            if (Index >= WarmUpIntervals)
            {
                double Milliseconds = (double)Nanoseconds / 1e6;
                Intervals.push_back(Milliseconds);
                Deviations.push_back(std::fabs(Milliseconds - 1000.0 / 60.0));
            }
        }
        if ((int)Deviations.size() != MeasuredIntervals)
        {
            State.SkipWithError("the probe did not report its frame intervals");
            return;
        }

        State.counters["intervals"] = (double)Deviations.size();
        State.counters["median_interval_ms"] = Percentile(Intervals, 0.5);
        State.counters["median_abs_dev_ms"] = Percentile(Deviations, 0.5);
        State.counters["p99_abs_dev_ms"] = Percentile(Deviations, 0.99);
        State.counters["max_abs_dev_ms"] = Percentile(Deviations, 1.0);
        State.counters["rss_after_start_MiB"] = (double)ResidentAfterStart / 1024.0;
        State.counters["exit_status"] = Status;
    }
}
BENCHMARK(BM_HostFramePacing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
