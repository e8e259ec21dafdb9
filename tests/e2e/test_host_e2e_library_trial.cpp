// test_host_e2e_library_trial.cpp - the real host under Xvfb against game libraries
// that fault while being loaded (a segmentation fault, an abort, a load that never
// ends), present at start-up or copied in while a game runs, against one whose
// trial is slow, ones that fault only after a trial that passed, and against the
// real game rebuilt with its state laid out otherwise. The host tries each new
// library in a process of its own first: it must run on, with the old game still
// drawing, and say why in the log. All but the real game's case are scenarios the
// Windows build runs too (host_scenarios.cpp).
#include "host_e2e_fixture.h"

#ifndef KORVEL_CHANGED_STATE_PATH
#error "KORVEL_CHANGED_STATE_PATH must name the game library built with a changed state"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

TEST_F(HostEndToEnd, ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame)
{
    ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame(*this);
}

TEST_F(HostEndToEnd, ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn)
{
    ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn(*this);
}

TEST_F(HostEndToEnd, AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn)
{
    AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn(*this);
}

TEST_F(HostEndToEnd, AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan)
{
    AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan(*this);
}

TEST_F(HostEndToEnd, AQuitRequestDuringATrialEndsTheHostAndTheTrial)
{
    AQuitRequestDuringATrialEndsTheHostAndTheTrial(*this);
}

// Two screenshots of the window differ: the game is drawing.
static bool PictureMoves(HostLauncher &H)
{
    Screenshot First, Later;
    std::string Path = H.Bundle + "/shot.png";
    if (!TakeScreenshot(H.Server.Display, H.Window, Path, &First))
    {
        return false;
    }
    return WaitUntil(HungSeconds,
                     [&] { return TakeScreenshot(H.Server.Display, H.Window, Path, &Later) && Later.Rgb != First.Rgb; });
}

TEST_F(HostEndToEnd, TheRealGameRebuiltWithAnotherStateLayoutIsRefusedAndDrawsOn)
{
    Bundle = MakeBundle(KORVEL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
    ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
    ASSERT_TRUE(PictureMoves(*this)) << "the game does not draw; log: " << LogText();

    // The same build copied in again lays its state out alike: taken.
    std::string Expected = "Log File\r\n";
    ASSERT_TRUE(CopyInPlace(KORVEL_PATH, LibraryInBundle()));
    Expected += "Reloaded korvel.so\r\n";
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return LogText() == Expected; })) << LogText();

    // One field more in GameState: the running game's memory does not fit it.
    ASSERT_TRUE(CopyInPlace(KORVEL_CHANGED_STATE_PATH, LibraryInBundle()));
    Expected += "Could not load korvel.so\r\n" + LibraryInBundle() +
                ": its game state is laid out differently from the running game's; restart to use it\r\n";
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return LogText() == Expected; })) << LogText();
    EXPECT_TRUE(PictureMoves(*this)) << "the game stopped drawing; log: " << LogText();
    EXPECT_EQ(LogText(), Expected);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}
