// test_host_loop.cpp - the frame loop's platform-independent pieces: the game
// library's path and binding, the command list around the game's update, and the
// pacing arithmetic.
#include "host.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>

TEST(HostLibraryPath, IsTheExecutablesDirectoryAndTheLibraryName)
{
    const struct
    {
        const char *Executable;
        const char *Expected;
    } Cases[] = {
        {"/opt/tarnwick/bin/tarnwick", "/opt/tarnwick/bin/korvel.so"},
        {"/tarnwick", "/korvel.so"},
        {"tarnwick", "korvel.so"}, // no directory at all
        {"/a b/c.d/tarnwick", "/a b/c.d/korvel.so"},
    };
    for (const auto &Case : Cases)
    {
        char Out[64];
        ASSERT_TRUE(BuildLibraryPath(Case.Executable, '/', "korvel.so", Out, sizeof(Out))) << Case.Executable;
        EXPECT_STREQ(Out, Case.Expected);
    }
}

TEST(HostLibraryPath, IsRefusedRatherThanCutWhenItDoesNotFit)
{
    const char *Executable = "/games/tarnwick"; // "/games/korvel.so" is 16 characters
    char Out[32];
    memset(Out, 'x', sizeof(Out));
    EXPECT_TRUE(BuildLibraryPath(Executable, '/', "korvel.so", Out, 17));
    EXPECT_STREQ(Out, "/games/korvel.so");

    memset(Out, 'x', sizeof(Out));
    EXPECT_FALSE(BuildLibraryPath(Executable, '/', "korvel.so", Out, 16));
    EXPECT_STREQ(Out, "");
    EXPECT_EQ(Out[16], 'x') << "nothing written past the buffer";
    EXPECT_FALSE(BuildLibraryPath(Executable, '/', "korvel.so", Out, 0));
}

TEST(HostGameCode, AMissingLibraryLeavesEveryEntryNullAndIsLogged)
{
    // The test binary has no game library beside it.
    char Template[] = "/tmp/tarnwick-loop-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string LogPath = std::string(Template) + "/log.txt";
    OpenLogFile(LogPath.c_str());
    GameCode Code = LoadGameCode();
    CloseLogFile();

    EXPECT_EQ(Code.UpdateAndRender, nullptr);
    EXPECT_EQ(Code.GenerateAudioSamples, nullptr);
    EXPECT_EQ(Code.FrameEnd, nullptr);
    std::ifstream In(LogPath, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_EQ(Text.str(), "Could not load korvel.so\r\n");
    std::string Command = std::string("rm -rf '") + Template + "'";
    EXPECT_EQ(system(Command.c_str()), 0);
}

TEST(HostCommandList, IsClosedWhereTheGameLeftTheCursor)
{
    u8 Buffer[512]; // the push buffer is the first half
    RenderCommands Commands = {};
    Commands.PushBufferSize = 256;
    Commands.PushBufferBase = Buffer;
    Commands.PushBufferAt = Buffer + 40;

    BeginCommandList(&Commands);
    EXPECT_EQ(Commands.PushBufferAt, Buffer);

    Commands.PushBufferAt += 100; // the game's pushes
    EndCommandList(&Commands);
    EXPECT_EQ(Commands.PushBufferEnd, Buffer + 100);
    EXPECT_EQ(Commands.PushBufferAt, Buffer);

    // No game: an empty list.
    BeginCommandList(&Commands);
    EndCommandList(&Commands);
    EXPECT_EQ(Commands.PushBufferEnd, Buffer);

    // A cursor left outside the buffer is not walked.
    Commands.PushBufferAt = Buffer + 257;
    EndCommandList(&Commands);
    EXPECT_EQ(Commands.PushBufferEnd, Buffer);
    Commands.PushBufferAt = Buffer + 256;
    EndCommandList(&Commands);
    EXPECT_EQ(Commands.PushBufferEnd, Buffer + 256) << "a full buffer is still a whole list";
}

// Worked out by hand: a 60th of a second of a nanosecond counter is 16666667 ticks
// (rounded), the float nearest to 1/60 is 0.016666668; a counter at 10 MHz (the
// Windows one's usual rate) gives a tenth of a second for 1000000 ticks. A
// counter read days after it started (2^52 ticks, past a float's 24 bits) gives
// the same seconds: the difference is taken before anything turns to float.
TEST(HostPacing, SecondsAreTheCounterDifferenceOverItsFrequencyWhereverTheCounterStands)
{
    const struct
    {
        i64 Start, Ticks, Frequency;
        f32 Seconds;
    } Cases[] = {
        {1000, 16666667, 1000000000, 0.016666668f},
        {5, 3000000, 3000000, 1.0f},
        {7, 0, 1000000000, 0.0f},
        {0, 1000000, 10000000, 0.1f},
        {1ll << 52, 16666667, 1000000000, 0.016666668f},
        {(1ll << 52) + 12345, 1000000, 10000000, 0.1f},
        {1ll << 52, 0, 1000000000, 0.0f},
    };
    for (const auto &Case : Cases)
    {
        EXPECT_EQ(SecondsElapsed(Case.Start, Case.Start + Case.Ticks, Case.Frequency), Case.Seconds)
            << Case.Ticks << " ticks at " << Case.Frequency << " Hz from " << Case.Start;
    }
}

TEST(HostPacing, SleepsAllButTheLastMillisecondOfWhatRemains)
{
    const struct
    {
        f32 Elapsed;
        bool Granular;
        u32 SleepMilliseconds;
    } Cases[] = {
        {0.0f, true, 15},      // 16.67 ms left: 16 whole, one kept for the spin
        {0.004f, true, 11},    // 12.67 ms left
        {0.010f, true, 5},     // 6.67 ms left
        {0.0146f, true, 1},    // 2.07 ms left
        {0.0155f, true, 0},    // 1.17 ms left: spin only
        {0.0166f, true, 0},    // under a millisecond left
        {0.016666668f, true, 0}, // on time: no wait at all
        {0.040f, true, 0},     // a slow frame: no wait, the next frame starts at once
        {0.0f, false, 0},      // no 1 ms sleeps: spin for the whole wait
    };
    for (const auto &Case : Cases)
    {
        EXPECT_EQ(FrameSleepMilliseconds(Case.Elapsed, Case.Granular), Case.SleepMilliseconds)
            << Case.Elapsed << (Case.Granular ? "" : " without granular sleep");
    }
}

TEST(HostPacing, TheWaitEndsAtTheFrameTimeAndNotBefore)
{
    i64 Frequency = BackendCounterFrequency();
    for (bool Granular : {true, false})
    {
        i64 Start = BackendReadCounter();
        WaitForFrameEnd(Start, Frequency, Granular);
        EXPECT_GE(SecondsElapsed(Start, BackendReadCounter(), Frequency), TargetFrameSeconds);
    }

    // A frame already past its time returns at once, however late it is: it never
    // sleeps (no voluntary switch away from the thread; a busy machine preempts it
    // at most, which counts apart). The clock is only a limit for a hang.
    i64 LongAgo = BackendReadCounter() - 10 * Frequency;
    rusage Before, After;
    getrusage(RUSAGE_THREAD, &Before);
    i64 Start = BackendReadCounter();
    WaitForFrameEnd(LongAgo, Frequency, true);
    f32 Took = SecondsElapsed(Start, BackendReadCounter(), Frequency);
    getrusage(RUSAGE_THREAD, &After);
    EXPECT_EQ(After.ru_nvcsw, Before.ru_nvcsw) << "the late frame slept";
    EXPECT_LT(Took, 5.0f);
}

TEST(HostDebugOverlay, IsAskedForByAnyValueButEmptyOrZero)
{
    EXPECT_FALSE(DebugOverlayRequested(nullptr)) << "unset: off by default";
    EXPECT_FALSE(DebugOverlayRequested(""));
    EXPECT_FALSE(DebugOverlayRequested("0"));
    EXPECT_TRUE(DebugOverlayRequested("1"));
    EXPECT_TRUE(DebugOverlayRequested("yes"));
    EXPECT_TRUE(DebugOverlayRequested("00")) << "only a plain 0 turns it off";
}
