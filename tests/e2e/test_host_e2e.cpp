// test_host_e2e.cpp - the real host program under a private Xvfb, driven with real
// X key and pointer events (xdotool). The scenarios are the ones the Windows build
// runs too (host_scenarios.cpp); the probe game library in the bundle writes what
// the host handed it each frame, and the log is the host's real data/log.txt.
#include "host_e2e_fixture.h"

TEST_F(HostEndToEnd, StartsLoggingAndFeedsTheGameFixedFrameTimes)
{
    StartsLoggingAndFeedsTheGameFixedFrameTimes(*this);
}

TEST_F(HostEndToEnd, WithoutTheGameLibraryLogsItAndKeepsRunning)
{
    WithoutTheGameLibraryLogsItAndKeepsRunning(*this);
}

TEST_F(HostEndToEnd, WithoutADisplayTheWindowFailureIsLoggedAndTheHostEnds)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(StartHost(&Host, Bundle, -1));
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "a host without a display must not run on unseen";
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(LogText(), "Log File\r\nCouldnt register class for the main window\r\n");
    EXPECT_EQ(ReadTextFile(Bundle + "/data/probe.txt"), "") << "no game frame without a window";
}

TEST_F(HostEndToEnd, ALibraryWithOnlyOneGameExportIsNotCalled)
{
    ALibraryWithOnlyOneGameExportIsNotCalled(*this);
}

TEST_F(HostEndToEnd, EscapeEndsAfterTheFrameInProgress)
{
    EscapeEndsAfterTheFrameInProgress(*this);
}

TEST_F(HostEndToEnd, AltF4AndClosingTheWindowEndTheProgram)
{
    AltF4AndClosingTheWindowEndTheProgram(*this);
}

TEST_F(HostEndToEnd, KeysArriveAsTransitionsWithoutRepeats)
{
    KeysArriveAsTransitionsWithoutRepeats(*this);
}

TEST_F(HostEndToEnd, PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre)
{
    PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre(*this);
}

TEST_F(HostEndToEnd, AltEnterCoversTheScreenAndRestoresThePlacement)
{
    AltEnterCoversTheScreenAndRestoresThePlacement(*this);
}

TEST_F(HostEndToEnd, AResizeReachesTheGame)
{
    AResizeReachesTheGame(*this);
}

TEST_F(HostEndToEnd, MouseIsInClientPixelsFromTheBottomLeft)
{
    MouseIsInClientPixelsFromTheBottomLeft(*this);
}

TEST_F(HostEndToEnd, ARebuiltLibraryTakesOverAndABrokenOneIsRefused)
{
    ARebuiltLibraryTakesOverAndABrokenOneIsRefused(*this);
}

TEST_F(HostEndToEnd, ASecondInstanceLeavesTheFirstOnesLogAlone)
{
    ASecondInstanceLeavesTheFirstOnesLogAlone(*this);
}
