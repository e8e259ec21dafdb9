// test_host_e2e.cpp - the real host program under a private Xvfb, driven with real
// X key and pointer events (xdotool). The probe game library in the bundle writes
// what the host handed it each frame, so the checks are on what a game sees; the
// log is the host's real data/log.txt.
#include "host_e2e_fixture.h"

TEST_F(HostEndToEnd, StartsLoggingAndFeedsTheGameFixedFrameTimes)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(70, [](const ProbeFrame &) { return true; }));

    EXPECT_EQ(LogText().rfind("Log File\r\n", 0), 0u) << LogText();

    std::vector<ProbeFrame> All = Frames();
    ASSERT_GT(All.size(), 70u);
    for (size_t Index = 0; Index < All.size(); ++Index)
    {
        const ProbeFrame &Frame = All[Index];
        ASSERT_EQ(Frame.Frame, Index) << "every game frame is recorded once, in order";
        EXPECT_EQ(Frame.Width, 1280u);
        EXPECT_EQ(Frame.Height, 720u);
        // The frame-end hook ran once after each earlier frame.
        EXPECT_EQ(Frame.FrameEndCount, Frame.Frame);
        EXPECT_LE(Frame.AudioCallCount, Frame.Frame) << "audio is asked for after the update, at most once a frame";
        // TimeScale set by the game in frame 5 applies to frame 6 only; the 40 ms
        // frame 8 changes nothing: the game's time never follows measured time.
        float Expected = Frame.Frame == 6 ? 0.5f * OneFrame : OneFrame;
        EXPECT_EQ(Frame.FrameSeconds, Expected) << "frame " << Frame.Frame;
    }
    EXPECT_GT(All.back().AudioCallCount, 0u) << "the dummy audio device is fed";
    // The frame-end statistics report the slow frame's wall-clock time.
    EXPECT_GE(All[9].LastElapsedSeconds, 0.040f);

    // Paced, never faster than 60 frames a second (slower only under load).
    double MeanMs = (double)(All.back().TimeNs - All[20].TimeNs) / 1e6 / (double)(All.back().Frame - 20);
    EXPECT_GT(MeanMs, 16.4);
}

TEST_F(HostEndToEnd, WithoutTheGameLibraryLogsItAndKeepsRunning)
{
    ASSERT_NO_FATAL_FAILURE(Launch(""));
    ASSERT_TRUE(WaitUntil(5, [&] { return LogText().find("Could not load korvel.so") != std::string::npos; }));
    EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n");

    // The loop still runs: it takes the key and ends normally.
    SleepSeconds(0.3);
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 10, &Status));
    EXPECT_EQ(Status, 0);
}

TEST_F(HostEndToEnd, WithoutADisplayTheWindowFailureIsLoggedAndTheHostEnds)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(StartHost(&Host, Bundle, -1));
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 20, &Status)) << "a host without a display must not run on unseen";
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(LogText(), "Log File\r\nCouldnt register class for the main window\r\n");
    EXPECT_EQ(ReadTextFile(Bundle + "/data/probe.txt"), "") << "no game frame without a window";
}

TEST_F(HostEndToEnd, ALibraryWithOnlyOneGameExportIsNotCalled)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_WITHOUT_AUDIO_PATH));
    // Frames run (the optional frame-end hook is bound on its own) ...
    ASSERT_TRUE(WaitUntil(10, [&] { return atoi(ReadTextFile(Bundle + "/data/ends.txt").c_str()) > 30; }));
    // ... but the update is never called without its partner export.
    EXPECT_EQ(ReadTextFile(Bundle + "/data/probe.txt"), "");
    EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Bundle +
                             "/korvel.so: GameUpdateAndRender and GameGenerateAudioSamples are not both exported\r\n");
}

TEST_F(HostEndToEnd, EscapeEndsAfterTheFrameInProgress)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));

    // Only the press: a release in the same frame would leave the slot up.
    Xdo({"keydown", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 10, &Status));
    EXPECT_EQ(Status, 0);
    Xdo({"keyup", "Escape"});

    // The frame that took the Escape still reached the game, and its frame end ran.
    std::vector<ProbeFrame> All = Frames();
    ASSERT_FALSE(All.empty());
    EXPECT_EQ(All.back().Keys[SlotEscape].IsDown, 1u);
    EXPECT_EQ(All.back().Keys[SlotEscape].TransitionCount, 1);
    EXPECT_EQ(atoi(ReadTextFile(Bundle + "/data/ends.txt").c_str()), (int)All.back().Frame + 1);
}

TEST_F(HostEndToEnd, AltF4AndClosingTheWindowEndTheProgram)
{
    for (bool ByKey : {true, false})
    {
        SCOPED_TRACE(ByKey ? "Alt+F4" : "close request");
        ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
        ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));
        if (ByKey)
        {
            Xdo({"key", "alt+F4"});
        }
        else
        {
            ASSERT_TRUE(SendCloseRequest(Server.Display, Window));
        }
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 10, &Status));
        EXPECT_EQ(Status, 0);
        // The last frame ran to its end.
        EXPECT_EQ(atoi(ReadTextFile(Bundle + "/data/ends.txt").c_str()), (int)LastFrame() + 1);
        RemoveBundle(Bundle);
    }
}

TEST_F(HostEndToEnd, KeysArriveAsTransitionsWithoutRepeats)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));

    // Held for over a second, past the X server's auto-repeat delay.
    unsigned Before = LastFrame();
    Xdo({"keydown", "w"});
    SleepSeconds(1.2);
    Xdo({"keyup", "w"});
    ProbeFrame Released;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Keys[SlotW].TransitionCount && !F.Keys[SlotW].IsDown; },
                             &Released));

    KeyTally W = TallyKey(Frames(), SlotW, Before, Released.Frame);
    EXPECT_EQ(W.Presses, 1) << "one press, however long it is held";
    EXPECT_LE(W.MostInOneFrame, 1);
    // Many frames, however slowly a loaded machine (or the sanitizer build, which
    // renders each frame in software too) runs them.
    EXPECT_GT(W.HeldFrames, 10);
    EXPECT_EQ(Released.Keys[SlotW].TransitionCount, 1);

    // A quick press and release: two transitions in all, and the key ends up.
    Before = LastFrame();
    Xdo({"keydown", "space", "keyup", "space"});
    // Both events are sent once xdotool returns, which on a busy machine can be
    // many frames after it started: count from there.
    ASSERT_TRUE(WaitForFrame(LastFrame() + 5, [](const ProbeFrame &) { return true; }));
    EXPECT_EQ(TallyKey(Frames(), SlotSpace, Before).Transitions, 2);
    EXPECT_EQ(Frames().back().Keys[SlotSpace].IsDown, 0u);
}

TEST_F(HostEndToEnd, PauseStopsGameFramesAndKeepsKeysAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));

    Xdo({"keydown", "w"});
    ASSERT_TRUE(WaitForFrame(0, [](const ProbeFrame &F) { return F.Keys[SlotW].IsDown == 1; }));

    Xdo({"key", "p"});
    SleepSeconds(0.2);
    unsigned PausedAt = LastFrame();
    double PauseStart = SecondsNow();
    // While paused: W released, Space pressed and released.
    Xdo({"keyup", "w"});
    Xdo({"key", "space"});
    SleepSeconds(0.5);
    EXPECT_EQ(LastFrame(), PausedAt) << "no game frame while paused";
    double PausedFor = SecondsNow() - PauseStart;

    Xdo({"key", "p"});
    ProbeFrame Resumed;
    ASSERT_TRUE(WaitForFrame(PausedAt, [](const ProbeFrame &) { return true; }, &Resumed));
    EXPECT_EQ(Resumed.Frame, PausedAt + 1);

    std::vector<ProbeFrame> All = Frames();
    ASSERT_GT(All.size(), (size_t)Resumed.Frame);
    double GapSeconds = (double)(Resumed.TimeNs - All[PausedAt].TimeNs) * 1e-9;
    EXPECT_GE(GapSeconds, PausedFor) << "the game's frames stood still for the whole pause";

    // What happened to the keys during the pause never reached the game.
    EXPECT_EQ(Resumed.Keys[SlotW].IsDown, 1u);
    EXPECT_EQ(Resumed.Keys[SlotW].TransitionCount, 0);
    EXPECT_EQ(Resumed.Keys[SlotSpace].TransitionCount, 0);

    // W stays down for the game until it is next released.
    unsigned Before = LastFrame();
    Xdo({"keydown", "w"});
    Xdo({"keyup", "w"});
    ProbeFrame Released;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Keys[SlotW].IsDown == 0; }, &Released));
    EXPECT_EQ(Released.Keys[SlotW].TransitionCount, 1);
}

TEST_F(HostEndToEnd, AltEnterCoversTheScreenAndRestoresThePlacement)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    Xdo({"windowmove", "--sync", Window, "100", "50"});
    WindowGeometry Geometry;
    ASSERT_TRUE(WaitUntil(5, [&] { return GetWindowGeometry(Server.Display, Window, &Geometry) && Geometry.X == 100; }));
    Focus();

    // Held until the switch is seen, so the press lands in a frame of its own.
    unsigned Before = LastFrame();
    Xdo({"keydown", "alt+Return"});
    ASSERT_TRUE(WaitForSize(1920, 1080, &Geometry));
    EXPECT_EQ(Geometry.X, 0);
    EXPECT_EQ(Geometry.Y, 0);
    ProbeFrame Full;
    EXPECT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1920 && F.Height == 1080; }, &Full));

    // Alt+Enter is also an Enter press for the game.
    int EnterPresses = 0;
    for (const ProbeFrame &Frame : Frames())
    {
        if (Frame.Frame > Before && Frame.Frame <= Full.Frame)
        {
            EnterPresses += Frame.Keys[SlotEnter].IsDown ? Frame.Keys[SlotEnter].TransitionCount : 0;
        }
    }
    EXPECT_EQ(EnterPresses, 1);
    Xdo({"keyup", "alt+Return"});

    Focus();
    Before = LastFrame();
    Xdo({"key", "alt+Return"});
    ASSERT_TRUE(WaitForSize(1280, 720, &Geometry));
    EXPECT_TRUE(WaitUntil(5, [&] {
        return GetWindowGeometry(Server.Display, Window, &Geometry) && Geometry.X == 100 && Geometry.Y == 50;
    })) << Geometry.X << "," << Geometry.Y;
    EXPECT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1280 && F.Height == 720; }));
}

TEST_F(HostEndToEnd, AResizeReachesTheGame)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    unsigned Before = LastFrame();
    Xdo({"windowsize", Window, "640", "480"});
    WindowGeometry Geometry;
    ASSERT_TRUE(WaitForSize(640, 480, &Geometry));
    EXPECT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 640 && F.Height == 480; }));
}

TEST_F(HostEndToEnd, MouseIsInClientPixelsFromTheBottomLeft)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    WindowGeometry Geometry;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Geometry));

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
        unsigned Before = LastFrame();
        Xdo({"mousemove", std::to_string(Geometry.X + Case.DX), std::to_string(Geometry.Y + Case.DY)});
        EXPECT_TRUE(WaitForFrame(Before, [&](const ProbeFrame &F) { return F.MouseX == Case.X && F.MouseY == Case.Y; }))
            << "pointer at window +" << Case.DX << ",+" << Case.DY;
    }

    // A click: one press and one release, at most one transition per frame.
    Xdo({"mousemove", std::to_string(Geometry.X + 200), std::to_string(Geometry.Y + 200)});
    unsigned Before = LastFrame();
    Xdo({"mousedown", "1"});
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.MouseButtons[0].IsDown == 1; }));
    Xdo({"mouseup", "1"});
    ProbeFrame Up;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.MouseButtons[0].TransitionCount && !F.MouseButtons[0].IsDown; }, &Up));
    int Transitions = 0;
    for (const ProbeFrame &Frame : Frames())
    {
        if (Frame.Frame > Before && Frame.Frame <= Up.Frame)
        {
            EXPECT_LE(Frame.MouseButtons[0].TransitionCount, 1);
            Transitions += Frame.MouseButtons[0].TransitionCount;
        }
    }
    EXPECT_EQ(Transitions, 2);
}
