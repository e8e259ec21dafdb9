// test_gamepad_e2e.cpp - the real host with a gamepad that SDL makes up in the
// host's own process (a virtual game controller), driven through the host's test
// seam: a file named by TARNWICK_TEST_GAMEPAD whose every line is a command
// (attach, detach, axis, button). The probe records what the game got each frame.
#include "host_e2e_fixture.h"

#include <stdio.h>

namespace
{
const char TestGamepadName[] = "Tarnwick test gamepad";

bool AnyFrame(const ProbeFrame &)
{
    return true;
}
} // namespace

class GamepadEndToEnd : public HostEndToEnd
{
  protected:
    std::string Commands;

    bool StartInBundle(HostProcess *Process, const std::string &StandardErrorPath = "") override
    {
        Commands = Bundle + "/gamepad.txt";
        FILE *File = fopen(Commands.c_str(), "wb");
        if (!File)
        {
            return false;
        }
        fclose(File);
        return StartHost(Process, Bundle, Server.Display, {"TARNWICK_TEST_GAMEPAD=" + Commands}, StandardErrorPath);
    }

    // One command, whole, at the end of the file the host reads as it grows.
    void Send(const std::string &Command)
    {
        FILE *File = fopen(Commands.c_str(), "ab");
        ASSERT_NE(File, nullptr);
        std::string Line = Command + "\n";
        ASSERT_EQ(fwrite(Line.data(), 1, Line.size(), File), Line.size());
        fclose(File);
    }

    bool WaitForLog(const std::string &Line) { return WaitForLogLine(LogPath(), Line); }

    // Starts the host with the probe and plugs the gamepad in.
    void LaunchWithGamepad()
    {
        ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
        ASSERT_TRUE(WaitForLog("Test gamepad: commands from " + Commands)) << LogText();
        ASSERT_TRUE(WaitForLog(NoGamepadLine)) << ReadTextFile(LogPath());
        ASSERT_NO_FATAL_FAILURE(Send("attach"));
        ASSERT_TRUE(WaitForLog(std::string("Gamepad connected: ") + TestGamepadName)) << LogText();
    }

    // Sends the commands that press, waits for a frame with the key down, lets it
    // hold for a few frames, sends the commands that release and waits for the key
    // up: the key had one press and one release, however many frames it was held.
    void ExpectOnePress(const char *Name, const std::vector<std::string> &Press,
                        const std::vector<std::string> &Release, ProbeKeySlot Slot)
    {
        SCOPED_TRACE(Name);
        unsigned Before = LastFrame();
        for (const std::string &Command : Press)
        {
            ASSERT_NO_FATAL_FAILURE(Send(Command));
        }
        ProbeFrame Down;
        ASSERT_TRUE(WaitForFrame(Before, [&](const ProbeFrame &F) { return F.Keys[Slot].IsDown == 1; }, &Down))
            << "the key never went down; log: " << LogText();
        ASSERT_TRUE(Probe.WaitForFrames(Down.Frame, 5));
        for (const std::string &Command : Release)
        {
            ASSERT_NO_FATAL_FAILURE(Send(Command));
        }
        ProbeFrame Up;
        ASSERT_TRUE(WaitForFrame(Down.Frame, [&](const ProbeFrame &F) { return F.Keys[Slot].IsDown == 0; }, &Up))
            << "the key never came up; log: " << LogText();
        KeyTally Tally = TallyKey(Frames(), Slot, Before, Up.Frame);
        EXPECT_EQ(Tally.Presses, 1);
        EXPECT_EQ(Tally.Transitions, 2);
        EXPECT_EQ(Tally.MostInOneFrame, 1);
        EXPECT_GE(Tally.HeldFrames, 5);
    }
};

TEST_F(GamepadEndToEnd, TheSticksDPadAndButtonsHoldTheGameKeysOnePressAHold)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithGamepad());
    // SDL's y axes point down.
    ExpectOnePress("left stick right", {"axis leftx 32767"}, {"axis leftx 0"}, SlotD);
    ExpectOnePress("left stick left", {"axis leftx -32768"}, {"axis leftx 0"}, SlotA);
    ExpectOnePress("left stick up", {"axis lefty -32768"}, {"axis lefty 0"}, SlotW);
    ExpectOnePress("left stick a little right and up, past the dead zone", {"axis leftx 20000", "axis lefty -3000"},
                   {"axis leftx 0", "axis lefty 0"}, SlotD);
    ExpectOnePress("d-pad down", {"button dpdown 1"}, {"button dpdown 0"}, SlotS);
    ExpectOnePress("d-pad left", {"button dpleft 1"}, {"button dpleft 0"}, SlotA);
    ExpectOnePress("south fires", {"button a 1"}, {"button a 0"}, SlotSpace);
    ExpectOnePress("west recharges", {"button x 1"}, {"button x 0"}, SlotE);
    ExpectOnePress("back is the restart key", {"button back 1"}, {"button back 0"}, SlotR);

    // Inside the dead zone nothing is held.
    Send("axis leftx 5000");
    unsigned Before = LastFrame();
    ASSERT_TRUE(Probe.WaitForFrames(Before, 10));
    for (const ProbeFrame &Frame : Frames())
    {
        EXPECT_TRUE(Frame.Frame <= Before || !Frame.Keys[SlotD].IsDown) << "frame " << Frame.Frame;
    }
    Send("axis leftx 0");

    // The right stick and the other buttons hold no game key.
    Before = LastFrame();
    Send("button b 1");
    Send("button y 1");
    Send("axis rightx 32767");
    Send("axis lefty 20000");
    ProbeFrame Down;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Keys[SlotS].IsDown == 1; }, &Down));
    for (unsigned Slot = 0; Slot < 14; ++Slot)
    {
        EXPECT_EQ(Down.Keys[Slot].IsDown, Slot == SlotS ? 1u : 0u) << "slot " << Slot;
    }
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(GamepadEndToEnd, StartPausesAndResumesAsPDoes)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithGamepad());
    Send("button start 1");
    ASSERT_TRUE(WaitForPausedPicture()) << "no paused picture; log: " << LogText();
    unsigned PausedAt = LastFrame();

    // Held on, it stays paused (the picture taken once more); let go and pressed
    // again, play resumes.
    ASSERT_TRUE(WaitForPausedPicture());
    EXPECT_LE(LastFrame(), PausedAt + 1) << "frames ran while paused";
    Send("button start 0");
    Send("button start 1");
    ASSERT_TRUE(WaitForFrame(PausedAt + 1, AnyFrame)) << "Start did not resume the game";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(GamepadEndToEnd, TheRightStickMovesTheAimSteadilyAndTheMouseTakesItBack)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithGamepad());
    Xdo({"mousemove", "--window", Window, "200", "300"});
    ProbeFrame AtMouse;
    ASSERT_TRUE(WaitForFrame(LastFrame(), [](const ProbeFrame &F) { return F.MouseX == 200; }, &AtMouse))
        << "the mouse did not reach the game";
    ASSERT_EQ(AtMouse.Height, 720u);
    const float Y = AtMouse.MouseY;

    // Fully right: 0.75 of the picture's height a second, 9 pixels a step at 720
    // high, straight across from where the mouse pointed.
    Send("axis rightx 32767");
    ProbeFrame Moved;
    ASSERT_TRUE(WaitForFrame(AtMouse.Frame, [](const ProbeFrame &F) { return F.MouseX >= 400; }, &Moved))
        << "the aim did not move";
    // Every step from the first that moved it, the same distance.
    std::vector<ProbeFrame> All = Frames();
    int Steps = 0;
    for (size_t Index = 1; Index < All.size() && All[Index].Frame <= Moved.Frame; ++Index)
    {
        const ProbeFrame &Previous = All[Index - 1], &Frame = All[Index];
        if (Frame.Frame <= AtMouse.Frame || Frame.MouseX == 200)
        {
            continue;
        }
        EXPECT_NEAR(Frame.MouseX - Previous.MouseX, 9.0f, 0.01f) << "frame " << Frame.Frame;
        EXPECT_EQ(Frame.MouseY, Y) << "frame " << Frame.Frame;
        ++Steps;
    }
    EXPECT_GE(Steps, 20);

    // Let go, the aim stays where it went; the mouse moved, the aim is the mouse's again.
    Send("axis rightx 0");
    ProbeFrame Stopped;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        std::vector<ProbeFrame> Now = Frames();
        if (Now.size() < 5)
        {
            return false;
        }
        for (size_t Index = Now.size() - 1; Index >= 4 && Now[Index].Frame > Moved.Frame; --Index)
        {
            if (Now[Index].MouseX == Now[Index - 4].MouseX && Now[Index - 4].Frame > Moved.Frame)
            {
                Stopped = Now[Index];
                return true;
            }
        }
        return false;
    })) << "the aim did not stop";
    EXPECT_GT(Stopped.MouseX, 400.0f);
    EXPECT_EQ(Stopped.MouseY, Y);
    Xdo({"mousemove", "--window", Window, "100", "100"});
    ASSERT_TRUE(WaitForFrame(Stopped.Frame, [](const ProbeFrame &F) { return F.MouseX == 100; }))
        << "the mouse did not take the aim back";
    EXPECT_EQ(Frames().back().MouseY, 719.0f - 100.0f);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(GamepadEndToEnd, PulledOutWhileFiringReleasesAndTheKeyboardGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(LaunchWithGamepad());
    unsigned Before = LastFrame();
    Send("button a 1");
    ProbeFrame Firing;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Keys[SlotSpace].IsDown == 1; }, &Firing));

    Send("detach");
    ASSERT_TRUE(WaitForLog(std::string("Gamepad removed: ") + TestGamepadName)) << LogText();
    ProbeFrame Released;
    ASSERT_TRUE(WaitForFrame(Firing.Frame, [](const ProbeFrame &F) { return F.Keys[SlotSpace].IsDown == 0; },
                             &Released))
        << "fire stayed held after the gamepad was pulled out";
    EXPECT_EQ(Released.Keys[SlotSpace].TransitionCount, 1);

    // The keyboard as before: a held key is one press.
    KeyHold Hold = HoldKeyForFrames(Server.Display, &Probe, "space", SlotSpace, 3);
    ASSERT_TRUE(Hold.Seen) << LogText();
    EXPECT_EQ(Hold.Tally.Presses, 1);

    // Commands for a gamepad that is gone, and ones that make no sense, are logged
    // and ignored; the game goes on.
    Send("button a 1");
    Send("axis nosuchaxis 5");
    Send("button a 7");
    Send(std::string(300, 'x'));
    ASSERT_TRUE(WaitForLog("Test gamepad: ignored \"button a 1\"")) << LogText();
    ASSERT_TRUE(WaitForLog("Test gamepad: ignored \"axis nosuchaxis 5\"")) << LogText();
    ASSERT_TRUE(WaitForLog("Test gamepad: ignored \"button a 7\"")) << LogText();
    ASSERT_TRUE(WaitForLog("Test gamepad: ignored a line longer than 127 characters")) << LogText();
    ASSERT_TRUE(Probe.WaitForFrames(LastFrame(), 5)) << "the game stopped";

    // Plugged in again: taken, and logged.
    Send("attach");
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        std::string Log = LogText();
        std::string Connected = std::string("Gamepad connected: ") + TestGamepadName;
        size_t First = Log.find(Connected);
        return First != std::string::npos && Log.find(Connected, First + 1) != std::string::npos;
    })) << LogText();
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}
