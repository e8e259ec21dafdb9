// test_host_e2e_paused.cpp - the paused host still keeps its window within the
// driver's limit and still watches a game library being tried: both used to wait
// for the pause to end.
#include "host_e2e_fixture.h"

#ifndef PROBE_GAME_HANGING_PATH
#error "PROBE_GAME_HANGING_PATH must name the probe library whose load never ends"
#endif

static bool AnyProbeFrame(const ProbeFrame &)
{
    return true;
}

class PausedHostEndToEnd : public HostEndToEnd
{
  protected:
    void PauseAndWaitForThePausedPicture()
    {
        Xdo({"key", "p"});
        ASSERT_TRUE(WaitForPausedPicture()) << "no paused picture; log: " << LogText();
    }
};

TEST_F(PausedHostEndToEnd, AWindowResizedPastTheDriversLimitWhilePausedIsKeptAtIt)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, AnyProbeFrame));
    ASSERT_NO_FATAL_FAILURE(PauseAndWaitForThePausedPicture());
    unsigned PausedAt = LastFrame();

    Xdo({"windowsize", Window, "32767", "32767"});
    std::string Kept = "A window of 32767 x 32767 is more than the OpenGL driver can draw; kept at ";
    int Status = -1;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        return LogText().find(Kept) != std::string::npos || HostHasExited(&Host, &Status);
    }));
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status << "; log: " << LogText();
    ASSERT_NE(LogText().find(Kept), std::string::npos) << LogText();
    WindowGeometry Geometry;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Geometry));
    EXPECT_LT(Geometry.Width, 32767);
    EXPECT_LT(Geometry.Height, 32767);
    EXPECT_LE(LastFrame(), PausedAt + 1) << "still paused";

    // Play resumes at the size kept: the window is as wide as the game's picture
    // or as high (the picture is 16:9, the window square).
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForFrame(PausedAt, [&](const ProbeFrame &F) {
        return F.Width == (unsigned)Geometry.Width || F.Height == (unsigned)Geometry.Height;
    })) << "no frame at the size kept";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(PausedHostEndToEnd, AHangingLibraryCopiedInWhilePausedIsRefusedWithinItsLimit)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, AnyProbeFrame));
    ASSERT_NO_FATAL_FAILURE(PauseAndWaitForThePausedPicture());
    unsigned PausedAt = LastFrame();

    ASSERT_TRUE(CopyInPlace(PROBE_GAME_HANGING_PATH, Bundle + "/korvel.so"));
    std::string Refused = "Could not load korvel.so\r\n" + Bundle + "/korvel.so: did not finish loading in 10 s\r\n";
    EXPECT_TRUE(WaitUntil(60, [&] { return LogText().find(Refused) != std::string::npos; }))
        << "the trial was not ended while paused; log: " << LogText();
    EXPECT_LE(LastFrame(), PausedAt + 1) << "still paused";

    // The game that ran goes on.
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForFrame(PausedAt + 2, AnyProbeFrame)) << "the game did not resume";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}
