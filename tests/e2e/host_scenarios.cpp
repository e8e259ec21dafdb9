// host_scenarios.cpp - the scenario bodies both launchers run (host_scenarios.h).
// The probe game library in the bundle writes what the host handed it each frame,
// so the checks are on what a game sees; the log is the host's real data/log.txt.
#include "host_scenarios.h"

#include <stdlib.h>

#include <algorithm>

static const float OneFrame = 0.016666668f;

static bool AnyFrame(const ProbeFrame &)
{
    return true;
}

// Every record in order, each game step once, and the frame-end hook called once
// a picture: after each step, or after the last of the few steps a late picture
// runs to catch up (never more than four in a row without a frame end).
static void ExpectFramesInOrder(const std::vector<ProbeFrame> &All)
{
    unsigned StepsWithoutFrameEnd = 0;
    for (size_t Index = 0; Index < All.size(); ++Index)
    {
        ASSERT_EQ(All[Index].Frame, Index) << "every game frame is recorded once, in order";
        if (Index == 0)
        {
            EXPECT_EQ(All[Index].FrameEndCount, 0u) << "no frame end before the first step";
            continue;
        }
        unsigned Ends = All[Index].FrameEndCount - All[Index - 1].FrameEndCount;
        EXPECT_LE(Ends, 1u) << "frame " << Index;
        StepsWithoutFrameEnd = Ends ? 0 : StepsWithoutFrameEnd + 1;
        EXPECT_LT(StepsWithoutFrameEnd, 4u) << "frame " << Index << ": at most four steps a picture";
    }
}

static int EndsCount(HostLauncher &H)
{
    return atoi(ReadTextFile(H.Bundle + "/data/ends.txt").c_str());
}

void StartsLoggingAndFeedsTheGameFixedFrameTimes(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 70));

    std::vector<std::string> Lines = H.GameLogLines();
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines[0], "Log File");

    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_GT(All.size(), 70u);
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));
    for (const ProbeFrame &Frame : All)
    {
        EXPECT_EQ(Frame.Width, 1280u);
        EXPECT_EQ(Frame.Height, 720u);
        EXPECT_LE(Frame.AudioCallCount, Frame.Frame) << "audio is asked for after the update, at most once a frame";
        // TimeScale set by the game in frame 5 applies to frame 6 only; the 40 ms
        // frame 8 changes nothing: the game's time never follows measured time.
        float Expected = Frame.Frame == 6 ? 0.5f * OneFrame : OneFrame;
        EXPECT_EQ(Frame.FrameSeconds, Expected) << "frame " << Frame.Frame;
    }
    if (H.FeedsAudio())
    {
        EXPECT_GT(All.back().AudioCallCount, 0u) << "the audio device is fed";
    }
    // The frame-end statistics report the slow frame's wall-clock time.
    EXPECT_GE(All[9].LastElapsedSeconds, 0.040f);

    // Paced, never faster than 60 frames a second (slower only under load).
    double MeanMs = (double)(All.back().TimeNs - All[20].TimeNs) / 1e6 / (double)(All.back().Frame - 20);
    EXPECT_GT(MeanMs, 16.4);
}

void WithoutTheGameLibraryLogsItAndKeepsRunning(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::None));
    ASSERT_TRUE(WaitForLogLine(H.LogPath(), "Could not load " + H.LibraryName()));

    // The loop runs: it takes the key and ends normally. The log is read once the
    // host has ended and writes no more.
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
    std::vector<std::string> Expected = {"Log File", "Could not load " + H.LibraryName()};
    EXPECT_EQ(H.GameLogLines(), Expected);
}

void ALibraryWithOnlyOneGameExportIsNotCalled(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::ProbeWithoutAudio));
    // Frames run (the optional frame-end hook is bound on its own) ...
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return EndsCount(H) > 30; }));
    // ... but the update is never called without its partner export.
    EXPECT_EQ(ReadTextFile(H.Bundle + "/data/probe.txt"), "");
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
    // The start-up says why, as a reload does.
    EXPECT_EQ(H.GameLogLines(),
              (std::vector<std::string>{"Log File", "Could not load " + H.LibraryName(),
                                        H.LoggedLibraryPath() +
                                            ": GameUpdateAndRender and GameGenerateAudioSamples are not both exported"}));
}

void EscapeEndsAfterTheFrameInProgress(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));

    // Only the press: a release in the same frame would leave the slot up.
    H.Xdo({"keydown", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);
    H.Xdo({"keyup", "Escape"});

    // The frame that took the Escape still reached the game, and its frame end ran.
    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_FALSE(All.empty());
    EXPECT_EQ(All.back().Keys[SlotEscape].IsDown, 1u);
    EXPECT_EQ(All.back().Keys[SlotEscape].TransitionCount, 1);
    EXPECT_EQ(TallyKey(All, SlotEscape, 0).Transitions, 1) << "no frame after the one that took it";
    EXPECT_EQ(EndsCount(H), (int)All.back().FrameEndCount + 1) << "the last picture's frame end ran";
}

void AltF4AndClosingTheWindowEndTheProgram(HostLauncher &H)
{
    for (bool ByKey : {true, false})
    {
        SCOPED_TRACE(ByKey ? "Alt+F4" : "close request");
        ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
        ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));
        if (ByKey)
        {
            H.Xdo({"key", "alt+F4"});
        }
        else
        {
            ASSERT_TRUE(SendCloseRequest(H.Server.Display, H.Window));
        }
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status));
        EXPECT_EQ(Status, 0);
        // The last picture ran to its end.
        EXPECT_EQ(EndsCount(H), (int)H.Frames().back().FrameEndCount + 1);
        H.Finish();
    }
}

void KeysArriveAsTransitionsWithoutRepeats(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));

    // Held past the X server's auto-repeat delay (the window was sent the press
    // three times) and for many frames, however slowly the machine runs them.
    KeyHold W = HoldKeyPastAutoRepeat(H.Server.Display, H.Window, &H.Probe, "w", SlotW, 20, 3);
    ASSERT_TRUE(W.Seen) << "W was not seen pressed, held and released";
    EXPECT_EQ(W.Tally.Presses, 1) << "one press, however long it is held";
    EXPECT_EQ(W.Tally.Transitions, 2) << "the press and the release, no repeat";
    EXPECT_LE(W.Tally.MostInOneFrame, 1);
    EXPECT_GE(W.Tally.HeldFrames, 20);
    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));
    EXPECT_EQ(All[W.Released].Keys[SlotW].TransitionCount, 1);

    // A quick press and release: two transitions in all, and the key ends up.
    unsigned Before = H.LastFrame();
    H.Xdo({"keydown", "space", "keyup", "space"});
    ProbeFrame Both;
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(
        Before, 600, [&](const ProbeFrame &F) { return TallyKey(H.Frames(), SlotSpace, Before, F.Frame).Transitions >= 2; },
        &Both));
    // A few frames more show nothing else.
    ASSERT_TRUE(H.Probe.WaitForFrames(Both.Frame, 5));
    EXPECT_EQ(TallyKey(H.Frames(), SlotSpace, Before).Transitions, 2);
    EXPECT_EQ(H.Frames().back().Keys[SlotSpace].IsDown, 0u);
}

void PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));

    unsigned Before = H.LastFrame();
    H.Xdo({"keydown", "w"});
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(Before, 600, [](const ProbeFrame &F) { return F.Keys[SlotW].IsDown == 1; }));
    double FrameSeconds = H.Probe.RecentFrameSeconds();

    // P, then W released and Space pressed and released: they reach the host in
    // that order, so both key changes come while it is paused.
    H.Xdo({"key", "p"});
    unsigned AtPause = H.LastFrame();
    H.Xdo({"keyup", "w"});
    H.Xdo({"key", "space"});

    // No game frame while paused. Watched for as long as ten frames take at the
    // pace the game just ran (no less than half a second): a host that did not
    // pause would record them. One frame in progress when the P came may end, and
    // one more if the X server hands the event on late.
    SleepSeconds(std::min(5.0, std::max(0.5, 10 * FrameSeconds)));
    unsigned PausedAt = H.LastFrame();
    EXPECT_LE(PausedAt, AtPause + 2) << "game frames ran while paused";

    H.Xdo({"key", "p"});
    ProbeFrame Resumed;
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(PausedAt, 600, AnyFrame, &Resumed)) << "the game did not resume";
    ASSERT_TRUE(H.Probe.WaitForFrames(Resumed.Frame, 3));
    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));

    // A key pressed and released during the pause never reaches the game.
    EXPECT_EQ(TallyKey(All, SlotSpace, Before).Transitions, 0);
    // The game resumes with the keys as they are: the release of W arrives in the
    // first frame after the pause.
    EXPECT_EQ(Resumed.Keys[SlotW].IsDown, 0u);
    EXPECT_EQ(Resumed.Keys[SlotW].TransitionCount, 1) << "the release arrives in the first frame after the pause";

    // The next press and release of W reach the game as such: a press only where
    // the game had W up.
    Before = H.LastFrame();
    H.Xdo({"keydown", "w"});
    H.Xdo({"keyup", "w"});
    ProbeFrame Released;
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(
        Before, 600, [](const ProbeFrame &F) { return F.Keys[SlotW].IsDown == 0 && F.Keys[SlotW].TransitionCount > 0; },
        &Released));
    EXPECT_EQ(TallyKey(H.Frames(), SlotW, Before, Released.Frame).Transitions, 2);
}

void AltEnterCoversTheScreenAndRestoresThePlacement(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    WindowGeometry Framed;
    ASSERT_TRUE(H.MoveWindow(100, 50, &Framed));
    ASSERT_NO_FATAL_FAILURE(H.Focus());

    // Held until the switch is seen, so the press lands in a frame of its own.
    unsigned Before = H.LastFrame();
    H.Xdo({"keydown", "alt+Return"});
    WindowGeometry Geometry;
    ASSERT_TRUE(H.WaitForSize(1920, 1080, &Geometry));
    EXPECT_EQ(Geometry.X, 0);
    EXPECT_EQ(Geometry.Y, 0);
    ProbeFrame Full;
    EXPECT_TRUE(H.WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1920 && F.Height == 1080; }, &Full));
    H.Xdo({"keyup", "alt+Return"});
    // Alt+Enter is also one Enter press for the game.
    EXPECT_EQ(TallyKey(H.Frames(), SlotEnter, Before, Full.Frame).Presses, 1);

    ASSERT_NO_FATAL_FAILURE(H.Focus());
    Before = H.LastFrame();
    H.Xdo({"key", "alt+Return"});
    ASSERT_TRUE(H.WaitForSize(Framed.Width, Framed.Height, &Geometry));
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] {
        return GetWindowGeometry(H.Server.Display, H.Window, &Geometry) && Geometry.X == 100 && Geometry.Y == 50;
    })) << Geometry.X << "," << Geometry.Y;
    EXPECT_TRUE(H.WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1280 && F.Height == 720; }));
}

void AResizeReachesTheGame(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    WindowGeometry Start;
    ASSERT_TRUE(GetWindowGeometry(H.Server.Display, H.Window, &Start));
    unsigned Before = H.LastFrame();
    // The window less the client area (a frame drawn inside the window, if any).
    int FrameWidth = Start.Width - 1280, FrameHeight = Start.Height - 720;
    H.Xdo({"windowsize", H.Window, std::to_string(640 + FrameWidth), std::to_string(480 + FrameHeight)});
    WindowGeometry Geometry;
    ASSERT_TRUE(H.WaitForSize(640 + FrameWidth, 480 + FrameHeight, &Geometry));
    // The game's picture is 16:9, fitted into the window: 640 x 360 with bars.
    EXPECT_TRUE(H.WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 640 && F.Height == 360; }));
}

void MouseIsInClientPixelsFromTheBottomLeft(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    // Away from the screen's edge, so that the pointer can go left of it.
    WindowGeometry Geometry;
    ASSERT_TRUE(H.MoveWindow(100, 50, &Geometry));
    // The client area lies at the bottom right of the window (a frame drawn inside
    // it, if any, is above and left of it).
    int Left = Geometry.X + Geometry.Width - 1280, Top = Geometry.Y + Geometry.Height - 720;

    struct
    {
        int DX, DY;
        float X, Y;
    } Cases[] = {
        {0, 719, 0, 0},       // the bottom-left pixel
        {0, 720, 0, -1},      // one pixel below the client area
        {1279, 0, 1279, 719}, // the top-right pixel
        {-5, 10, -5, 709},    // left of the window
    };
    for (const auto &Case : Cases)
    {
        unsigned Before = H.LastFrame();
        H.Xdo({"mousemove", std::to_string(Left + Case.DX), std::to_string(Top + Case.DY)});
        EXPECT_TRUE(H.WaitForFrame(Before, [&](const ProbeFrame &F) { return F.MouseX == Case.X && F.MouseY == Case.Y; }))
            << "pointer at client +" << Case.DX << ",+" << Case.DY << "; last seen at " << H.Frames().back().MouseX
            << "," << H.Frames().back().MouseY;
    }

    // A click: one press and one release, at most one transition per frame.
    H.Xdo({"mousemove", std::to_string(Left + 200), std::to_string(Top + 200)});
    unsigned Before = H.LastFrame();
    H.Xdo({"mousedown", "1"});
    ProbeFrame Down;
    ASSERT_TRUE(H.WaitForFrame(Before, [](const ProbeFrame &F) { return F.MouseButtons[0].IsDown == 1; }, &Down));
    EXPECT_EQ(Down.MouseX, 200.0f);
    EXPECT_EQ(Down.MouseY, 719.0f - 200.0f);
    H.Xdo({"mouseup", "1"});
    ProbeFrame Up;
    ASSERT_TRUE(H.WaitForFrame(
        Before, [](const ProbeFrame &F) { return F.MouseButtons[0].TransitionCount && !F.MouseButtons[0].IsDown; }, &Up));
    int Transitions = 0;
    for (const ProbeFrame &Frame : H.Frames())
    {
        if (Frame.Frame > Before && Frame.Frame <= Up.Frame)
        {
            EXPECT_LE(Frame.MouseButtons[0].TransitionCount, 1);
            Transitions += Frame.MouseButtons[0].TransitionCount;
        }
    }
    EXPECT_EQ(Transitions, 2);
}

// The first record a given build of the probe wrote after a frame, or null.
static const ProbeFrame *FirstOfBuild(const std::vector<ProbeFrame> &All, int Build, unsigned After)
{
    for (const ProbeFrame &Frame : All)
    {
        if (Frame.Build == Build && Frame.Frame > After)
        {
            return &Frame;
        }
    }
    return nullptr;
}

void ARebuiltLibraryTakesOverAndABrokenOneIsRefused(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 30));
    const std::string Reloaded = "Reloaded " + H.LibraryName();
    const std::string Refused = "Could not load " + H.LibraryName();

    // The rebuilt library copied over the running one, in place, as cp does. The
    // host looks every quarter second and loads a file that held still between
    // two looks: well within a few hundred frames.
    unsigned Copied = H.LastFrame();
    ASSERT_TRUE(CopyInPlace(H.LibraryPath(GameLibrary::ProbeRebuilt), H.LibraryInBundle()));
    ProbeFrame Rebuilt;
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(Copied, 600, [](const ProbeFrame &F) { return F.Build == 2; }, &Rebuilt))
        << ReadTextFile(H.LogPath());
    ASSERT_TRUE(WaitForLogLine(H.LogPath(), Reloaded));
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File", Reloaded}));

    // The game went on: the frame count in the host's memory carried over, the
    // frame before came from the old library, and nothing was skipped.
    ASSERT_TRUE(H.Probe.WaitForFrames(Rebuilt.Frame, 5));
    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_GT(Rebuilt.Frame, 30u);
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));
    for (const ProbeFrame &Frame : All)
    {
        EXPECT_EQ(Frame.Build, Frame.Frame < Rebuilt.Frame ? 1 : 2) << "frame " << Frame.Frame;
    }

    // A broken file copied in place is refused with its reason, a line of its own
    // after the refusal; it is read once that line is whole. The rebuilt library
    // keeps running.
    std::string Reason;
    long Cut = H.CutLength(H.LibraryPath(GameLibrary::Probe), &Reason);
    ASSERT_GT(Cut, 0);
    ASSERT_TRUE(CopyInPlace(H.LibraryPath(GameLibrary::Probe), H.LibraryInBundle(), Cut));
    std::string ReasonLine;
    ASSERT_TRUE(WaitForLineAfter(H.LogPath(), Refused, &ReasonLine)) << ReadTextFile(H.LogPath());
    EXPECT_EQ(ReasonLine, H.LoggedLibraryPath() + ": " + Reason);
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File", Reloaded, Refused, ReasonLine}));
    unsigned RefusedAt = H.LastFrame();
    ASSERT_TRUE(H.Probe.WaitForFrames(RefusedAt, 30)) << "the game stopped";
    EXPECT_EQ(FirstOfBuild(H.Frames(), 1, Rebuilt.Frame), nullptr) << "the rebuilt library kept running";

    // Fixed again: the first build back in place, and the frames still in order.
    ASSERT_TRUE(CopyInPlace(H.LibraryPath(GameLibrary::Probe), H.LibraryInBundle()));
    ProbeFrame Back;
    ASSERT_TRUE(H.Probe.WaitForFrameWithin(RefusedAt, 600, [](const ProbeFrame &F) { return F.Build == 1; }, &Back))
        << ReadTextFile(H.LogPath());
    ASSERT_TRUE(H.Probe.WaitForFrames(Back.Frame, 10));
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(H.Frames()));
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
}

void ASecondInstanceLeavesTheFirstOnesLogAlone(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::None));
    const std::string Refused = "Could not load " + H.LibraryName();
    ASSERT_TRUE(WaitForLogLine(H.LogPath(), Refused));

    HostProcess Second;
    std::string Errors = H.Bundle + "/second-stderr.txt";
    ASSERT_TRUE(H.StartSecondHost(&Second, Errors));
    // It says why on standard error (a whole line) and runs as far as its own window.
    std::string Said;
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] {
        Said = ReadTextFile(Errors);
        return !Said.empty() && Said.back() == '\n';
    }));
    EXPECT_NE(Said.find("log.txt is the log of another running instance; this one runs without a log"),
              std::string::npos)
        << Said;
    std::string SecondWindow;
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] {
        std::string Found = RunOnDisplay(H.Server.Display, {"xdotool", "search", "--name", "^Tarnwick$"});
        for (size_t Start = 0, End; (End = Found.find('\n', Start)) != std::string::npos; Start = End + 1)
        {
            if (Found.substr(Start, End - Start) != H.Window)
            {
                SecondWindow = Found.substr(Start, End - Start);
            }
        }
        return !SecondWindow.empty();
    })) << "the second instance did not open its window";
    int Status = -1;
    EXPECT_FALSE(HostHasExited(&Second, &Status)) << "the second instance ended with status " << Status;
    H.RequestQuit(&Second, SecondWindow);
    EXPECT_TRUE(WaitForHostExit(&Second, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);

    // The first one, asked to close as well. Its whole log, read once it has ended:
    // neither emptied nor written by the second instance (whose start-up lines
    // would be there twice).
    ASSERT_TRUE(SendCloseRequest(H.Server.Display, H.Window));
    ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File", Refused}));
}
