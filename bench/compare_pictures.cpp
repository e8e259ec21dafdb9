// compare_pictures.cpp - two hosts' pictures of the same game frame, compared pixel
// by pixel: how the renderer's shortcuts (or a change of the pictures) show on
// screen. Each host runs under its own Xvfb at 1280 x 720 with the real korvel.so,
// the frame meter as its game library, frozen at one frame (every later frame
// repeats that frame's commands), and its window is captured with import.
//
// Usage: compare_pictures HOST_A DATA_A HOST_B DATA_B OUTPUT_DIRECTORY [FRAME]
//   HOST_x: a tarnwick program; DATA_x: a data directory (shaders, textures, fonts).
// Writes a.png and b.png to OUTPUT_DIRECTORY and prints the share of pixels that
// differ, by how much (the largest difference of a channel), and where.
#include "e2e_support.h"
#include "frame_meter.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#ifndef FRAME_METER_PATH
#error "FRAME_METER_PATH must name the frame meter library"
#endif

// Runs Host with Data frozen at Frame and captures its window into PngPath.
static bool Capture(const std::string &Host, const std::string &Data, unsigned Frame, const std::string &PngPath,
                    Screenshot *Shot)
{
    XServer Server;
    if (!StartXServer(&Server))
    {
        fprintf(stderr, "Xvfb did not start\n");
        return false;
    }
    std::string Bundle = MakeBundle(FRAME_METER_PATH);
    bool Ok = !Bundle.empty() && CopyInPlace(Host, Bundle + "/tarnwick") && CopyIntoBundleData(Bundle, Data) &&
              CopyInPlace(KORVEL_PATH, Bundle + "/game.so");
    HostProcess Process;
    Ok = Ok && StartHost(&Process, Bundle, Server.Display,
                         {std::string(FrameMeterGameVariable) + "=" + Bundle + "/game.so",
                          std::string(FrameMeterFreezeVariable) + "=" + std::to_string(Frame)});
    // The frozen frame is on screen once a few more frames have been drawn; the
    // host's log (which the meter does not touch) is no help, so the window is read
    // until two captures in a row agree.
    std::string Window;
    Ok = Ok && WaitUntil(60, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); });
    Screenshot Previous;
    bool Steady = false;
    for (int Attempt = 0; Ok && !Steady && Attempt < 120; ++Attempt)
    {
        SleepSeconds(0.5);
        Ok = TakeScreenshot(Server.Display, Window, PngPath, Shot);
        Steady = Ok && Attempt > 0 && Shot->Rgb == Previous.Rgb;
        Previous = *Shot;
    }
    StopHost(&Process);
    StopXServer(&Server);
    RemoveBundle(Bundle);
    if (!Ok || !Steady)
    {
        fprintf(stderr, "no steady picture from %s\n", Host.c_str());
    }
    return Ok && Steady;
}

int main(int ArgumentCount, char **Arguments)
{
    if (ArgumentCount < 6)
    {
        fprintf(stderr, "usage: compare_pictures HOST_A DATA_A HOST_B DATA_B OUTPUT_DIRECTORY [FRAME]\n");
        return 2;
    }
    unsigned Frame = ArgumentCount > 6 ? (unsigned)atoi(Arguments[6]) : 20;
    std::string Output = Arguments[5];
    Screenshot A, B;
    if (!Capture(Arguments[1], Arguments[2], Frame, Output + "/a.png", &A) ||
        !Capture(Arguments[3], Arguments[4], Frame, Output + "/b.png", &B))
    {
        return 1;
    }
    if (A.Width != B.Width || A.Height != B.Height)
    {
        fprintf(stderr, "the pictures differ in size: %d x %d and %d x %d\n", A.Width, A.Height, B.Width, B.Height);
        return 1;
    }
    // Pixels by their largest channel difference: 0, 1, 2 to 4, 5 to 16, 17 to 64, more.
    const int Bounds[] = {0, 1, 4, 16, 64, 255};
    long Counts[6] = {};
    int Left = A.Width, Right = -1, Top = A.Height, Bottom = -1;
    for (int Y = 0; Y < A.Height; ++Y)
    {
        for (int X = 0; X < A.Width; ++X)
        {
            const unsigned char *P = A.At(X, Y), *Q = B.At(X, Y);
            int Most = std::max({abs(P[0] - Q[0]), abs(P[1] - Q[1]), abs(P[2] - Q[2])});
            int Bin = 0;
            while (Most > Bounds[Bin])
            {
                ++Bin;
            }
            ++Counts[Bin];
            if (Most > 0)
            {
                Left = std::min(Left, X), Right = std::max(Right, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
            }
        }
    }
    double All = (double)A.Width * A.Height;
    printf("frame %u, %d x %d: %.4f %% of the pixels differ\n", Frame, A.Width, A.Height, 100.0 * (All - Counts[0]) / All);
    const char *Names[] = {"same", "by 1", "by 2 to 4", "by 5 to 16", "by 17 to 64", "by more than 64"};
    for (int Bin = 0; Bin < 6; ++Bin)
    {
        printf("  %-16s %9ld  %.4f %%\n", Names[Bin], Counts[Bin], 100.0 * Counts[Bin] / All);
    }
    if (Right >= 0)
    {
        printf("  differences within x %d to %d, y %d to %d (from the top)\n", Left, Right, Top, Bottom);
    }
    return 0;
}
