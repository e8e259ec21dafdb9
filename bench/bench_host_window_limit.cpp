// bench_host_window_limit.cpp - what keeping the window within the OpenGL
// driver's limit costs a frame: BackendLimitClientSize, called before every frame
// is rendered, asks the X server for the window's size (one round trip) and finds
// it within the limit. Beside it, its floor: the bare XGetGeometry round trip on
// the same connection, which any check of the server's own size pays.
//
// Reported per call, wall and CPU time; make bench runs the two interleaved and
// gives their medians. Target: the check's CPU time under 1 % of a 16.7 ms frame,
// and its wall time that of the bare round trip (the wait is the X server's, and
// grows with its load).
#include "gl_world.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

static bool WorldStarted;

static bool StartOnce(benchmark::State &State)
{
    std::string Error;
    if (!WorldStarted && !StartGLWorld(320, 240, &Error))
    {
        State.SkipWithError(Error.c_str());
        return false;
    }
    WorldStarted = true;
    return true;
}

static void BM_LimitClientSize(benchmark::State &State)
{
    if (!StartOnce(State))
    {
        return;
    }
    u32 Width = 0, Height = 0;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(BackendLimitClientSize(16384, 16384, &Width, &Height));
    }
}
BENCHMARK(BM_LimitClientSize);

static void BM_BareGeometryRoundTrip(benchmark::State &State)
{
    if (!StartOnce(State))
    {
        return;
    }
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (!SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &Info) || Info.subsystem != SDL_SYSWM_X11)
    {
        State.SkipWithError("no X11 window");
        return;
    }
    for (auto _ : State)
    {
        ::Window Root;
        int X, Y;
        unsigned int Width, Height, Border, Depth;
        XGetGeometry(Info.info.x11.display, Info.info.x11.window, &Root, &X, &Y, &Width, &Height, &Border, &Depth);
        benchmark::DoNotOptimize(Width);
    }
}
BENCHMARK(BM_BareGeometryRoundTrip);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (WorldStarted)
    {
        StopGLWorld();
    }
    benchmark::Shutdown();
    return 0;
}
