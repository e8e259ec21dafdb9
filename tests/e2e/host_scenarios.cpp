// host_scenarios.cpp - the scenario bodies both launchers run (host_scenarios.h).
// The probe game library in the bundle writes what the host handed it each frame,
// so the checks are on what a game sees; the log is the host's real data/log.txt.
#include "host_scenarios.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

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
    ASSERT_TRUE(H.StartInBundle(&Second, Errors));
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

// The refusal of a library at the host's path, as the log's two lines.
static std::vector<std::string> Refusal(HostLauncher &H, const std::string &Reason)
{
    return {"Could not load " + H.LibraryName(), H.LoggedLibraryPath() + ": " + Reason};
}

static std::vector<std::string> Joined(std::vector<std::string> A, const std::vector<std::string> &B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

static bool AllEnded(const std::vector<pid_t> &Processes)
{
    return std::all_of(Processes.begin(), Processes.end(), ProcessEnded);
}

void ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame(HostLauncher &H)
{
    for (const FaultingLibrary &Case : H.FaultingLibraries())
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_NO_FATAL_FAILURE(H.LaunchWith(Case.Library));
        std::vector<std::string> Expected = Joined({"Log File"}, Refusal(H, Case.Reason));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return H.GameLogLines() == Expected; })) << ReadTextFile(H.LogPath());
        EXPECT_TRUE(H.TrialProcesses().empty()) << "the trial process is gone";

        // The loop runs without the game: it takes the key and ends normally.
        ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
        EXPECT_EQ(H.GameLogLines(), Expected);
        EXPECT_EQ(ReadTextFile(H.Bundle + "/data/probe.txt"), "") << "no frame of the library's";
        H.Finish();
    }
}

// The process that tries a library, once it has started loading it.
static std::vector<pid_t> WaitForTrialProcesses(HostLauncher &H)
{
    std::vector<pid_t> Found;
    EXPECT_TRUE(WaitUntil(H.StartUpSeconds(), [&] { return !(Found = H.TrialProcesses()).empty(); }))
        << "no trial process; log: " << ReadTextFile(H.LogPath());
    return Found;
}

void ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 30));

    std::vector<FaultingLibrary> Cases = H.FaultingLibraries();
    Cases.push_back({"its state laid out otherwise", GameLibrary::ProbeOtherLayout,
                     "its game state is laid out differently from the running game's; restart to use it", false});
    std::vector<std::string> Expected = {"Log File"};
    for (const FaultingLibrary &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_TRUE(CopyInPlace(H.LibraryPath(Case.Library), H.LibraryInBundle()));
        long long TrialSeenNs = 0;
        if (Case.RunsOutOfTime)
        {
            ASSERT_FALSE(WaitForTrialProcesses(H).empty());
            TrialSeenNs = (long long)(SecondsNow() * 1e9);
        }
        Expected = Joined(Expected, Refusal(H, Case.Reason));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return H.GameLogLines() == Expected; })) << ReadTextFile(H.LogPath());
        long long RefusedNs = (long long)(SecondsNow() * 1e9);

        // The old game draws on, and only it, without a frame lost.
        ProbeFrame After;
        ASSERT_TRUE(H.WaitForFrame(0, [&](const ProbeFrame &F) { return F.TimeNs > RefusedNs; }, &After));
        ASSERT_TRUE(H.Probe.WaitForFrames(After.Frame, 30)) << "the game stopped";
        std::vector<ProbeFrame> All = H.Frames();
        ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));
        int DuringTrial = 0;
        for (const ProbeFrame &Frame : All)
        {
            ASSERT_EQ(Frame.Build, 1) << "frame " << Frame.Frame << " is not the old library's";
            DuringTrial += Frame.TimeNs > TrialSeenNs && Frame.TimeNs < RefusedNs;
        }
        // The frames never waited for the trial, not even for one that ran out of
        // its time (a host that waited would show none between its start and end).
        if (Case.RunsOutOfTime)
        {
            EXPECT_GE(DuringTrial, 10) << "the game stood still while the library was tried";
        }
    }
    EXPECT_EQ(H.GameLogLines(), Expected);
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
}

// The trial of the slow library says so in data/trial-holding.txt and takes three
// seconds, or as long as data/hold-trial lies there (six at most, within the
// limit): the test holds it until the running game has drawn frames meanwhile.
void AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));
    const std::string Hold = H.Bundle + "/data/hold-trial", Holding = H.Bundle + "/data/trial-holding.txt";
    ASSERT_TRUE(WriteTextFile(Hold, ""));
    ASSERT_TRUE(CopyInPlace(H.LibraryPath(GameLibrary::ProbeSlowTrial), H.LibraryInBundle()));
    ASSERT_TRUE(WaitUntil(H.StartUpSeconds(), [&] { return FileSize(Holding) > 0; }))
        << "the trial never held; log: " << ReadTextFile(H.LogPath());
    unsigned HoldSeen = H.LastFrame();
    ASSERT_TRUE(H.Probe.WaitForFrames(HoldSeen, 20)) << "the game stood still while the library was tried";
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File"})) << "decided before the trial ended";
    ASSERT_EQ(unlink(Hold.c_str()), 0);

    const std::string Reloaded = "Reloaded " + H.LibraryName();
    ProbeFrame Slow;
    bool Refused = false;
    // A refusal names the library and a reason; the line the host writes while it
    // loads a tried copy itself (taken back once the load returns) is none.
    auto RefusalSeen = [&] {
        for (const std::string &Line : H.GameLogLines())
        {
            if (Line.rfind(H.LoggedLibraryPath() + ": ", 0) == 0 &&
                Line.find("the program ended while loading it") == std::string::npos)
            {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        Refused = RefusalSeen();
        return Refused || H.Probe.WaitForFrame(0, HoldSeen, [](const ProbeFrame &F) { return F.Build == 5; }, &Slow);
    })) << ReadTextFile(H.LogPath());
    ASSERT_FALSE(Refused) << "a good library was refused; log: " << ReadTextFile(H.LogPath());
    ASSERT_TRUE(WaitForLogLine(H.LogPath(), Reloaded));
    ASSERT_TRUE(H.Probe.WaitForFrames(Slow.Frame, 5));
    std::vector<ProbeFrame> All = H.Frames();
    ASSERT_NO_FATAL_FAILURE(ExpectFramesInOrder(All));
    for (const ProbeFrame &Frame : All)
    {
        EXPECT_EQ(Frame.Build, Frame.Frame < Slow.Frame ? 1 : 5) << "frame " << Frame.Frame;
    }
    EXPECT_GT(Slow.Frame, HoldSeen + 20);
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File", Reloaded}));
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
}

// A library whose trial passed can still fault in the host's own load or first
// frame (it faults only outside a trial). A fault that ends the host leaves a log
// that says which file it was loading, or that the file had been loaded; where the
// system's loader catches a fault in the library's initialiser, the library is
// refused with the loader's text and the host goes on, with the game it had.
void AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan(HostLauncher &H)
{
    const std::string Caught = H.LoaderCaughtFault();
    const struct
    {
        const char *Name;
        GameLibrary Library;
        bool InLoad; // else in its first frame
    } Cases[] = {
        {"in its load", GameLibrary::ProbeCrashingOutsideTrial, true},
        {"in its first frame", GameLibrary::ProbeCrashingFirstFrameOutsideTrial, false},
    };
    // The log's lines: the file being loaded when the host ended (or refused with
    // the loader's text), or, for a fault in a frame, what had been loaded (nothing
    // said at start-up).
    auto Expected = [&](bool InLoad, bool Reload) {
        std::vector<std::string> Lines = {"Log File"};
        if (InLoad)
        {
            return Joined(Lines, Refusal(H, Caught.empty() ? "the program ended while loading it, after a trial that passed"
                                                           : Caught));
        }
        if (Reload)
        {
            Lines.push_back("Reloaded " + H.LibraryName());
        }
        return Lines;
    };
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const bool Ends = !(Case.InLoad && !Caught.empty());
        int Status = 0;
        if (Ends)
        {
            ASSERT_NO_FATAL_FAILURE(H.MakeBundleWith(Case.Library));
            ASSERT_TRUE(H.StartInBundle(&H.Host));
            ASSERT_TRUE(WaitForHostExit(&H.Host, H.StartUpSeconds(), &Status))
                << "the host did not end; log: " << ReadTextFile(H.LogPath());
            EXPECT_NE(Status, 0);
        }
        else
        {
            // Refused: the loop runs without the game until Escape ends it.
            ASSERT_NO_FATAL_FAILURE(H.LaunchWith(Case.Library));
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return H.GameLogLines() == Expected(true, false); }))
                << ReadTextFile(H.LogPath());
            ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
        }
        EXPECT_EQ(H.GameLogLines(), Expected(Case.InLoad, false));
        EXPECT_EQ(ReadTextFile(H.Bundle + "/data/probe.txt"), "");
        H.Finish();

        ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
        ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));
        ASSERT_TRUE(CopyInPlace(H.LibraryPath(Case.Library), H.LibraryInBundle()));
        if (Ends)
        {
            ASSERT_TRUE(WaitForHostExit(&H.Host, H.StartUpSeconds(), &Status))
                << "the host did not end; log: " << ReadTextFile(H.LogPath());
            EXPECT_NE(Status, 0);
        }
        else
        {
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return H.GameLogLines() == Expected(true, true); }))
                << ReadTextFile(H.LogPath());
            ASSERT_TRUE(H.Probe.WaitForFrames(H.LastFrame(), 10)) << "the old game stopped";
            ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
        }
        EXPECT_EQ(H.GameLogLines(), Expected(Case.InLoad, true));
        for (const ProbeFrame &Frame : H.Frames())
        {
            ASSERT_EQ(Frame.Build, 1) << "frame " << Frame.Frame << " is not the old library's";
        }
        H.Finish();
    }
}

void AQuitRequestDuringATrialEndsTheHostAndTheTrial(HostLauncher &H)
{
    // At start-up, waiting for a library that never finishes loading.
    ASSERT_NO_FATAL_FAILURE(H.MakeBundleWith(GameLibrary::ProbeHanging));
    ASSERT_TRUE(H.StartInBundle(&H.Host));
    std::vector<pid_t> Trial = WaitForTrialProcesses(H);
    ASSERT_FALSE(Trial.empty());
    H.EndWithoutWindow(&H.Host);
    int Status = 0;
    ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status)) << "the host did not end";
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return AllEnded(Trial); })) << "the trial outlived the host";
    H.Finish();

    // While a game runs.
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    ASSERT_TRUE(H.Probe.WaitForFrames(0, 10));
    ASSERT_TRUE(CopyInPlace(H.LibraryPath(GameLibrary::ProbeHanging), H.LibraryInBundle()));
    Trial = WaitForTrialProcesses(H);
    ASSERT_FALSE(Trial.empty());
    H.RequestQuit(&H.Host, H.Window);
    ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status)) << "the host did not end";
    EXPECT_EQ(Status, 0);
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return AllEnded(Trial); })) << "the trial outlived the host";
    EXPECT_EQ(H.GameLogLines(), (std::vector<std::string>{"Log File"}));
}

const LogPathCase LogPathCases[7] = {
    {"AnEarlierLogAndAShaderThatIsNotThere",
     "printf 'Log File\\r\\nan earlier run\\r\\n' > data/log.txt && rm data/shaders/simple_frag.shader",
     LogPathSaid::Nothing, true, true},
    {"ALinkToAFileOfTheUsers", "ln -s ../notes.txt data/log.txt", LogPathSaid::LinkRefused, true, false},
    {"ALinkThatLeadsNowhere", "ln -s ../gone.txt data/log.txt", LogPathSaid::LinkRefused, true, false},
    {"ASecondNameOfAFileOfTheUsers", "ln notes.txt data/log.txt", LogPathSaid::LinkRefused, true, false},
    {"APipe", "mkfifo data/log.txt", LogPathSaid::NotARegularFile, true, false},
    {"ADirectory", "mkdir data/log.txt", LogPathSaid::ADirectory, true, false},
    {"NoDataDirectoryAndALogOfTheUsersWhereTheHostStarts", "rm -r data && cp notes.txt log.txt",
     LogPathSaid::NoDataDirectory, false, false},
};

void PrintTo(const LogPathCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// What the host says about the log's path: a whole line of standard error.
static std::string Said(HostLauncher &H, LogPathSaid What)
{
    const std::string Refused = "log.txt could not be created (";
    const std::string WithoutLog = "); running without a log" + H.StandardErrorLineEnd();
    switch (What)
    {
    case LogPathSaid::Nothing: return "";
    case LogPathSaid::LinkRefused: return Refused + "Is a link, which is never written through" + WithoutLog;
    case LogPathSaid::NotARegularFile: return Refused + "Not a regular file" + WithoutLog;
    case LogPathSaid::ADirectory: return Refused + H.IsADirectoryText() + WithoutLog;
    case LogPathSaid::NoDataDirectory:
        return "Tarnwick cannot start: there is no usable data directory \"data\" here (" + H.NoSuchFileText() +
               "). Start it from the folder that holds data; nothing was written." + H.StandardErrorLineEnd();
    }
    return "";
}

// The host's own log stands at data/log.txt: its first line whole, nothing of an
// earlier run's.
static bool HostsOwnLog(const std::string &Text)
{
    return Text.rfind("Log File\r\n", 0) == 0 && Text.find("an earlier run") == std::string::npos;
}

// Whatever stands at data/log.txt, or with no data/ at all, the host shows what it
// does and every file outside data/, the user's own among them, stays as it was.
void NothingOutsideDataIsTouched(HostLauncher &H, const LogPathCase &Case)
{
    const std::string Theirs = "their notes, not the game's\n";
    const std::string Said = ::Said(H, Case.Said);
    ASSERT_NO_FATAL_FAILURE(H.MakeBundleWith(GameLibrary::Probe));
    ASSERT_TRUE(WriteTextFile(H.Bundle + "/notes.txt", Theirs));
    ASSERT_TRUE(RunShellIn(H.Bundle, Case.Setup)) << Case.Setup;
    std::string ErrorPath = H.Bundle + "-stderr.txt"; // outside the bundle
    std::map<std::string, std::string> Before = TreeOutsideData(H.Bundle);

    int Status = -1;
    if (Case.Runs)
    {
        ASSERT_NO_FATAL_FAILURE(H.StartAndWaitForWindow(ErrorPath));
        ASSERT_TRUE(H.Probe.WaitForFrames(0, 5)) << "no game frames";
        // What the host did with the path: its own log there, or its line said.
        if (Case.Logs)
        {
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return HostsOwnLog(ReadTextFile(H.LogPath())); }))
                << "log: " << ReadTextFile(H.LogPath());
        }
        else
        {
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return ReadTextFile(ErrorPath).find(Said) != std::string::npos; }))
                << "said: " << ReadTextFile(ErrorPath);
        }
        ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
        EXPECT_EQ(ReadTextFile(ErrorPath), Said) << "said once, and nothing else";
    }
    else
    {
        ASSERT_TRUE(H.StartInBundle(&H.Host, ErrorPath));
        // Said before a message box, if any, waits for the user.
        EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return ReadTextFile(ErrorPath) == Said; }))
            << "said: " << ReadTextFile(ErrorPath);
        H.AnswerStartFailure();
        ASSERT_TRUE(WaitForHostExit(&H.Host, HungSeconds, &Status));
        EXPECT_EQ(Status, 1);
        EXPECT_EQ(ReadTextFile(ErrorPath), Said);
        struct stat Data;
        EXPECT_NE(lstat((H.Bundle + "/data").c_str(), &Data), 0) << "no data directory was made";
    }

    EXPECT_EQ(TreeOutsideData(H.Bundle), Before);
    EXPECT_EQ(ReadTextFile(H.Bundle + "/notes.txt"), Theirs);
    if (Case.Logs)
    {
        std::string Log = ReadTextFile(H.LogPath());
        EXPECT_TRUE(HostsOwnLog(Log)) << Log;
        // The missing shader's reason is a line of its own, with no empty one after it.
        const std::string Shader = "shaders/simple_frag.shader";
        EXPECT_NE(Log.find(Shader + "\r\nCouldnt create file handle\r\n" + H.NoSuchFileText() + "\r\n" + Shader +
                           "\r\nShader returned no contents\r\n"),
                  std::string::npos)
            << Log;
    }
    unlink(ErrorPath.c_str());
}

// Past its limits the driver's buffers cannot be had: at 32767 x 32767 Mesa's
// software renderer sizes its back buffer in 64-pixel tiles, 32768 x 32768 x 4
// bytes, which wraps its 32-bit size to 0, and the next buffer swap writes past
// the block (an abort in the X connection, or a heap overflow). The host keeps the
// window at the largest size the driver takes (where the system does not keep it
// to the screen first), and frames go on.
// The game's 16:9 picture as the host fits it into a window: as wide as the window
// or as high, the other side to the nearest pixel.
static void FittedPicture(unsigned Width, unsigned Height, unsigned *PictureWidth, unsigned *PictureHeight)
{
    bool Wide = (unsigned long long)Width * 9 > (unsigned long long)Height * 16;
    *PictureWidth = Wide ? (unsigned)(((unsigned long long)Height * 16 * 2 + 9) / 18) : Width;
    *PictureHeight = Wide ? Height : (unsigned)(((unsigned long long)Width * 9 * 2 + 16) / 32);
}

void AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn(HostLauncher &H)
{
    ASSERT_NO_FATAL_FAILURE(H.LaunchWith(GameLibrary::Probe));
    WindowGeometry Start;
    ASSERT_TRUE(GetWindowGeometry(H.Server.Display, H.Window, &Start));
    // The window less the client area (a frame drawn inside the window, if any).
    const int FrameWidth = Start.Width - 1280, FrameHeight = Start.Height - 720;
    unsigned Before = H.LastFrame();
    H.Xdo({"windowsize", H.Window, "32767", "32767"});

    ProbeFrame Large;
    bool Ended = false;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        int Status = -1;
        Ended = HostHasExited(&H.Host, &Status);
        return Ended || H.Probe.WaitForFrame(0, Before, [](const ProbeFrame &F) { return F.Width > 1280; }, &Large);
    })) << "no larger frame; log: " << ReadTextFile(H.LogPath());
    ASSERT_FALSE(Ended) << "the host ended; log: " << ReadTextFile(H.LogPath());
    EXPECT_LE(Large.Width, 16384u);
    EXPECT_LE(Large.Height, 16384u);

    if (H.WindowCanPassTheDriversLimit())
    {
        // The numbers are copied out while the line they were matched in still lives.
        unsigned Width = 0, Height = 0;
        const std::regex Kept(
            "^A window of 32767 x 32767 is more than the OpenGL driver can draw; kept at (\\d+) x (\\d+)$");
        ASSERT_TRUE(WaitForLogLineWhere(H.LogPath(), [&](const std::string &Line) {
            std::smatch Match;
            if (!std::regex_match(Line, Match, Kept))
            {
                return false;
            }
            Width = (unsigned)std::stoul(Match[1].str());
            Height = (unsigned)std::stoul(Match[2].str());
            return true;
        })) << ReadTextFile(H.LogPath());
        EXPECT_LT(Width, 32767u);
        EXPECT_LT(Height, 32767u);
        unsigned PictureWidth = 0, PictureHeight = 0;
        FittedPicture(Width, Height, &PictureWidth, &PictureHeight);
        ASSERT_TRUE(H.WaitForFrame(
            Before, [&](const ProbeFrame &F) { return F.Width == PictureWidth && F.Height == PictureHeight; }, &Large))
            << "no frame at " << PictureWidth << " x " << PictureHeight;
    }

    // Frames go on at that size: the game is handed the picture fitted into it,
    // and (where the host keeps it) the window has it.
    ASSERT_TRUE(H.Probe.WaitForFrames(Large.Frame, 5)) << "the frames stopped";
    if (H.WindowCanPassTheDriversLimit())
    {
        WindowGeometry Geometry;
        ASSERT_TRUE(GetWindowGeometry(H.Server.Display, H.Window, &Geometry));
        unsigned PictureWidth = 0, PictureHeight = 0;
        FittedPicture((unsigned)(Geometry.Width - FrameWidth), (unsigned)(Geometry.Height - FrameHeight),
                      &PictureWidth, &PictureHeight);
        EXPECT_EQ(PictureWidth, Large.Width);
        EXPECT_EQ(PictureHeight, Large.Height);
    }

    // Still drawing: back at a size whose picture this X server shows, the window's
    // client area holds, corner to corner, the clear colour the probe gives a frame
    // 640 wide (red 640 % 256; every frame before was 1280 or more wide).
    H.Xdo({"windowsize", H.Window, std::to_string(640 + FrameWidth), std::to_string(360 + FrameHeight)});
    ASSERT_TRUE(H.WaitForFrame(Large.Frame, [](const ProbeFrame &F) { return F.Width == 640 && F.Height == 360; }))
        << "the window did not come back to 640 x 360";
    Screenshot Shot;
    std::string Colours;
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] {
        if (!TakeScreenshot(H.Server.Display, H.Window, H.Bundle + "/window.png", &Shot) ||
            Shot.Width != 640 + FrameWidth)
        {
            return false;
        }
        Colours.clear();
        bool All = true;
        for (int Y : {0, 180, 359})
        {
            for (int X : {0, 320, 639})
            {
                const unsigned char *P = Shot.At(FrameWidth + X, FrameHeight + Y);
                Colours += std::to_string(P[0]) + "," + std::to_string(P[1]) + "," + std::to_string(P[2]) + " ";
                All = All && abs(P[0] - 128) <= 2 && abs(P[1] - 128) <= 2 && abs(P[2] - 191) <= 2;
            }
        }
        return All;
    })) << "the window shows " << Colours;
    ASSERT_NO_FATAL_FAILURE(H.EndWithEscape());
}
