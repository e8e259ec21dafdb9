// bench_reload_pickup.cpp - from a rebuilt game library copied over the running
// one to the first frame it runs: the live reload's delay.
//
// The real host runs under a private Xvfb with the probe game library, whose
// records carry the build that wrote them. The two builds of the probe are copied
// in place in turn (as cp does); each switch is timed from the copy's end to the
// first record of the new build, on the same monotonic clock. The host looks at the
// file every quarter second and loads it once two looks agree, so a switch is
// expected within about half a second. Reported: median, minimum and maximum in
// milliseconds and in 60 Hz frames, and the host's CPU seconds per second of wall
// time while it waited.
#include "bench_median.h"
#include "e2e_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#if !defined(PROBE_GAME_PATH) || !defined(PROBE_GAME_REBUILT_PATH)
#error "PROBE_GAME_PATH and PROBE_GAME_REBUILT_PATH must name the two builds of the probe"
#endif

static const int Switches = 9;

static void BM_RebuiltLibraryToItsFirstFrame(benchmark::State &State)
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
        StartHost(&Host, Bundle, Server.Display);
        ProbeReader Probe{Bundle + "/data/probe.txt", {}};
        std::vector<double> Milliseconds, Cpu;
        if (Probe.WaitForFrame(HungSeconds, 30, [](const ProbeFrame &) { return true; }))
        {
            for (int Switch = 0; Switch < Switches; ++Switch)
            {
                int Build = Switch % 2 == 0 ? 2 : 1;
                unsigned Before = Probe.LastFrame();
                double CpuBefore = ProcessCpuSeconds(Host.Pid);
                CopyInPlace(Build == 2 ? PROBE_GAME_REBUILT_PATH : PROBE_GAME_PATH, Bundle + "/korvel.so");
                double Copied = SecondsNow();
                ProbeFrame First;
                if (!Probe.WaitForFrame(HungSeconds, Before, [&](const ProbeFrame &F) { return F.Build == Build; },
                                        &First))
                {
                    break;
                }
                Milliseconds.push_back(((double)First.TimeNs * 1e-9 - Copied) * 1000.0);
                Cpu.push_back((ProcessCpuSeconds(Host.Pid) - CpuBefore) / (SecondsNow() - Copied));
            }
        }
        RunOnDisplay(Server.Display, {"xdotool", "key", "Escape"});
        int Status = -1;
        WaitForHostExit(&Host, HungSeconds, &Status);
        StopXServer(&Server);
        RemoveBundle(Bundle);
        if ((int)Milliseconds.size() != Switches)
        {
            State.SkipWithError("a rebuilt probe did not take over");
            return;
        }
        double Middle = Median(Milliseconds);
        State.counters["switches"] = (double)Milliseconds.size();
        State.counters["median_ms"] = Middle;
        State.counters["median_frames"] = Middle * 60.0 / 1000.0;
        State.counters["min_ms"] = *std::min_element(Milliseconds.begin(), Milliseconds.end());
        State.counters["max_ms"] = *std::max_element(Milliseconds.begin(), Milliseconds.end());
        State.counters["host_cpu_s_per_s"] = Median(Cpu);
    }
}
BENCHMARK(BM_RebuiltLibraryToItsFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
