// test_replay_e2e.cpp - the real tarnwick with the real korvel.so and data/ under
// a private Xvfb: a game played with xdotool (moving both ways, aiming, firing,
// until the Pillar has lost energy) and recorded with TARNWICK_RECORD; its replay
// matches every hash through the headless tool and in the window
// (TARNWICK_REPLAY), with the recorded game's sound, and differs at a named frame
// on a library with one rule changed. A recording killed mid-game, with a reload
// in it, plays to its last whole record and names the reload's frame. P and L
// while a replay records or plays.
//
// Progress is read from the replay file itself, which grows by whole frame
// records as the game runs: every step waits for frames recorded, never for time.
#include "e2e_support.h"
#include "host_replay.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <unordered_set>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

namespace
{

class ReplayE2E : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;
    std::string Replay;

    void SetUp() override
    {
        ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start";
        Bundle = MakeBundle(KORVEL_PATH);
        ASSERT_FALSE(Bundle.empty());
        ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
        Replay = Bundle + "/game.replay";
    }

    void TearDown() override
    {
        RunXdotool(Server.Display, {"keyup", "space", "a", "d", "e"});
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }

    // The host with its window found, focused and made small (Mesa's software
    // renderer then keeps near 60 frames a second on a loaded machine).
    void Launch(const std::vector<std::string> &Environment)
    {
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display, Environment, Bundle + "/stderr.txt"));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
        EXPECT_TRUE(RunXdotool(Server.Display, {"windowsize", Window, "640", "360"}));
    }

    // Waits until Count more frames are in the file; false when the file stops
    // growing for StallSeconds (the game stopped) .
    bool WaitForFrames(long Count)
    {
        long Target = ReplayFramesRecorded(Replay) + Count;
        long Last = -1;
        double LastGrowth = SecondsNow();
        return WaitUntil(1e9, [&] {
            long Now = ReplayFramesRecorded(Replay);
            if (Now != Last)
            {
                Last = Now;
                LastGrowth = SecondsNow();
            }
            return Now >= Target || SecondsNow() - LastGrowth > StallSeconds;
        }) && Last >= Target;
    }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    std::string Title()
    {
        std::string Name = RunOnDisplay(Server.Display, {"xdotool", "getwindowname", Window});
        return Name.substr(0, Name.find('\n'));
    }

    // The state hash a log line of the loop ends with.
    std::string LoopHash(const std::string &Start)
    {
        std::string Line;
        EXPECT_TRUE(WaitForLogLineWhere(
            Bundle + "/data/log.txt", [&](const std::string &L) { return L.rfind(Start, 0) == 0; }, &Line,
            HungSeconds))
            << "no line " << Start << "; log: " << LogText();
        return Line.size() >= 16 ? Line.substr(Line.size() - 16) : "";
    }

    int EnergyBar()
    {
        Screenshot Shot;
        return TakeScreenshot(Server.Display, Window, Bundle + "/shot.png", &Shot) ? BarWidth(Shot) : -1;
    }
};

// The share of Played's sound (its non-zero samples, in windows of 64) that is
// found, sample for sample, in Recorded's: each step's mix is the recorded
// step's, though the device may drop or pad differently around it.
double SoundFoundIn(const std::vector<float> &Recorded, const std::vector<float> &Played)
{
    auto NonZero = [](const std::vector<float> &Samples) {
        std::vector<float> Kept;
        for (float Sample : Samples)
        {
            if (Sample != 0.0f)
            {
                Kept.push_back(Sample);
            }
        }
        return Kept;
    };
    const size_t Window = 64;
    std::vector<float> From = NonZero(Recorded), Sought = NonZero(Played);
    auto WindowKey = [&](const std::vector<float> &Samples, size_t At) {
        return std::string((const char *)&Samples[At], Window * sizeof(float));
    };
    std::unordered_set<std::string> Windows;
    for (size_t At = 0; At + Window <= From.size(); ++At)
    {
        Windows.insert(WindowKey(From, At));
    }
    size_t Found = 0, Tried = 0;
    for (size_t At = 0; At + Window <= Sought.size(); At += Window, ++Tried)
    {
        Found += Windows.count(WindowKey(Sought, At));
    }
    return Tried ? (double)Found / (double)Tried : 0.0;
}

const std::vector<std::string> DiskAudio(const std::string &Capture)
{
    return {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Capture};
}

TEST_F(ReplayE2E, APlayedGameMatchesHeadlessAndInTheWindowAndDiffersOnAChangedRule)
{
    std::vector<std::string> Recording = DiskAudio(Bundle + "/recorded.raw");
    Recording.push_back(std::string(ReplayRecordVariable) + "=" + Replay);
    Launch(Recording);
    ASSERT_TRUE(WaitForFrames(30)) << "nothing recorded; log: " << LogText();
    int FullBar = 0;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return (FullBar = EnergyBar()) > 0; })) << "no energy bar";

    // About 20 s of play: right and left, aiming up at both sides, firing, and
    // on until the Pillar has been hit.
    const char *Aims[][2] = {{"120", "80"}, {"520", "90"}, {"200", "60"}, {"450", "120"}};
    for (int Step = 0; Step < 8; ++Step)
    {
        Xdo({"mousemove", "--window", Window, Aims[Step % 4][0], Aims[Step % 4][1]});
        Xdo({"keydown", Step % 2 ? "a" : "d"});
        Xdo({"keydown", "space"});
        ASSERT_TRUE(WaitForFrames(150)) << "the game stopped; log: " << LogText();
        Xdo({"keyup", Step % 2 ? "a" : "d"});
    }
    Xdo({"keyup", "space"});
    int Bar = FullBar;
    ASSERT_TRUE(WaitUntil(StallSeconds * 10, [&] { return (Bar = EnergyBar()) < FullBar || !WaitForFrames(10); }));
    EXPECT_LT(Bar, FullBar) << "the Pillar never lost energy";

    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);
    std::string Recorded = LineStarting(LogText(), "Recorded a replay of ");
    ASSERT_FALSE(Recorded.empty()) << LogText();
    long Frames = atol(Recorded.c_str() + strlen("Recorded a replay of "));
    EXPECT_GE(Frames, 1200);
    std::string FrameLine = "frames: " + std::to_string(Frames);

    // Headless, with the game's folder (its data/ beside the library): every hash.
    std::string Headless =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, Bundle + "/korvel.so"}, &Status, HungSeconds);
    EXPECT_EQ(Status, 0) << Headless;
    EXPECT_EQ(LineStarting(Headless, "frames: "), FrameLine);
    EXPECT_EQ(LineStarting(Headless, "result: "), "result: matched");

    // One rule changed: the frame of the first hash that differs.
    ASSERT_TRUE(CopyInPlace(KORVEL_CHANGED_RULES_PATH, Bundle + "/changed.so"));
    std::string Changed =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, Bundle + "/changed.so"}, &Status, HungSeconds);
    EXPECT_EQ(Status, 1) << Changed;
    std::string First = LineStarting(Changed, "first differing frame: ");
    ASSERT_FALSE(First.empty()) << Changed;
    long FirstFrame = atol(First.c_str() + strlen("first differing frame: "));
    EXPECT_GT(FirstFrame, 0);
    EXPECT_TRUE(FirstFrame % ReplayHashInterval == 0 || FirstFrame == Frames) << First;

    // In the window, with its picture and the recorded game's sound; live keys
    // other than Escape and P reach nothing (L says so in the log). Done when the
    // host ends by itself.
    std::vector<std::string> Playing = DiskAudio(Bundle + "/played.raw");
    Playing.push_back(std::string(ReplayPlayVariable) + "=" + Replay);
    Launch(Playing);
    Xdo({"key", "d", "space", "a", "l"});
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds * 10, &Status)) << LogText();
    EXPECT_EQ(Status, 0) << LogText();
    EXPECT_EQ(LineStarting(LogText(), "Replay matched: "),
              "Replay matched: every state hash of " + std::to_string(Frames) + " frames");
    EXPECT_NE(LogText().find("Loop: only while a game runs without a replay"), std::string::npos) << LogText();
    EXPECT_NE(ReadTextFile(Bundle + "/stderr.txt").find("Replay matched: "), std::string::npos);

    AudioCapture RecordedSound(Bundle + "/recorded.raw"), PlayedSound(Bundle + "/played.raw");
    RecordedSound.Read();
    PlayedSound.Read();
    ASSERT_GT(RecordedSound.Loud, 48000u) << "the recorded game made no sound";
    EXPECT_GT(PlayedSound.Loud, RecordedSound.Loud * 9 / 10);
    EXPECT_LT(PlayedSound.Loud, RecordedSound.Loud * 11 / 10);
    EXPECT_GT(SoundFoundIn(RecordedSound.Samples, PlayedSound.Samples), 0.9);
}

// A game whose pictures come late now and then: the host runs the steps that fell
// due before the next picture, and the recording holds every step, so the
// headless tool (one step after the other, no pictures) matches it.
TEST_F(ReplayE2E, AGameThatCaughtUpOnStepsMatchesHeadless)
{
    RemoveBundle(Bundle);
    Bundle = MakeBundle(KORVEL_SLOWED_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
    ASSERT_TRUE(CopyInPlace(KORVEL_PATH, Bundle + "/game.so"));
    Replay = Bundle + "/game.replay";
    Launch({std::string(ReplayRecordVariable) + "=" + Replay, "TARNWICK_SLOWED_GAME=" + Bundle + "/game.so"});
    ASSERT_TRUE(WaitForFrames(60)) << "nothing recorded; log: " << LogText();
    Xdo({"mousemove", "--window", Window, "200", "80"});
    Xdo({"keydown", "d"});
    Xdo({"keydown", "space"});
    ASSERT_TRUE(WaitForFrames(300)) << "the game stopped; log: " << LogText();
    Xdo({"keyup", "d"});
    Xdo({"keydown", "a"});
    ASSERT_TRUE(WaitForFrames(300)) << "the game stopped; log: " << LogText();
    Xdo({"keyup", "a"});
    Xdo({"keyup", "space"});
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);

    // Fewer pictures than steps: some pictures ran more than one.
    unsigned Steps = 0, Pictures = 0;
    ASSERT_EQ(sscanf(ReadTextFile(Bundle + "/data/slowed.txt").c_str(), "%u %u", &Steps, &Pictures), 2);
    EXPECT_GE(Steps, 600u);
    EXPECT_GE(Steps - Pictures, Steps / 40) << "a slow step every 40 is made up for by at least one more";

    std::string Recorded = LineStarting(LogText(), "Recorded a replay of ");
    ASSERT_FALSE(Recorded.empty()) << LogText();
    std::string Output =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, Bundle + "/game.so"}, &Status, HungSeconds);
    EXPECT_EQ(Status, ReplayExit_Matched) << Output;
    EXPECT_EQ(LineStarting(Output, "frames: "), "frames: " + Recorded.substr(strlen("Recorded a replay of "),
                                                                            Recorded.find(" frames") -
                                                                                strlen("Recorded a replay of ")));
}

// Killed in the middle of a game, after its library was rebuilt: the replay
// plays to its last whole record (at most a second before the kill), says where
// the reload came and ends with the cut-short status.
TEST_F(ReplayE2E, ARecordingKilledAfterAReloadPlaysToItsLastRecordAndNamesTheReload)
{
    Launch({std::string(ReplayRecordVariable) + "=" + Replay});
    ASSERT_TRUE(WaitForFrames(120)) << "nothing recorded; log: " << LogText();
    long BeforeReload = ReplayFramesRecorded(Replay);
    ASSERT_TRUE(CopyInPlace(KORVEL_CHANGED_RULES_PATH, Bundle + "/korvel.so"));
    ASSERT_TRUE(WaitForLogLine(Bundle + "/data/log.txt", "Reloaded korvel.so")) << LogText();
    ASSERT_TRUE(WaitForFrames(180)) << "the game stopped; log: " << LogText();
    long Written = ReplayFramesRecorded(Replay);
    kill(Host.Pid, SIGKILL);
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));

    std::string Output =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, Bundle + "/korvel.so"}, &Status, HungSeconds);
    EXPECT_EQ(Status, ReplayExit_CutShort) << Output;
    EXPECT_EQ(LineStarting(Output, "result: "), "result: cut short") << Output;
    long Played = atol(LineStarting(Output, "frames: ").c_str() + strlen("frames: "));
    EXPECT_GE(Played, Written) << Output;
    std::string Reload = LineStarting(Output, "reloaded after frame: ");
    ASSERT_FALSE(Reload.empty()) << Output;
    long ReloadFrame = atol(Reload.c_str() + strlen("reloaded after frame: "));
    EXPECT_GE(ReloadFrame, BeforeReload);
    EXPECT_LT(ReloadFrame, Written);
}

// While a game records, P pauses it as ever (nothing is recorded meanwhile, and
// the replay matches across the pause) and L is refused with a line in the log
// (the loop would put the game back in time, which a recording of one run from
// its start cannot hold). While a replay plays in the window, P pauses and
// resumes it, and Escape stops it before its end with a status of its own.
TEST_F(ReplayE2E, PAndLWhileARecordingOrAReplayRunsDoWhatTheySay)
{
    Launch({std::string(ReplayRecordVariable) + "=" + Replay});
    Xdo({"keydown", "d"});
    ASSERT_TRUE(WaitForFrames(120)) << "nothing recorded; log: " << LogText();
    Xdo({"key", "p"});
    Xdo({"keyup", "d"});
    Xdo({"key", "l"});
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForLogLine(Bundle + "/data/log.txt", "Loop: only while a game runs without a replay"))
        << LogText();
    ASSERT_TRUE(WaitForFrames(120)) << "the game did not resume; log: " << LogText();
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);
    std::string Headless =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, Bundle + "/korvel.so"}, &Status, HungSeconds);
    EXPECT_EQ(Status, ReplayExit_Matched) << Headless;

    Launch({std::string(ReplayPlayVariable) + "=" + Replay});
    Xdo({"key", "p"});
    Xdo({"key", "p"});
    Xdo({"key", "Escape"});
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, ReplayExit_Stopped) << LogText();
    EXPECT_NE(LogText().find("Replay stopped before its end, after "), std::string::npos) << LogText();
}

// L, play, L: each pass from the saved moment ends in the recorded state; a
// library rebuilt with one rule changed (the player's drive, held in the
// stretch) while it loops takes over for every pass after the one it came in.
TEST_F(ReplayE2E, TheLoopRepeatsItsStateEachPassAndAReloadTakesOverFromTheNextPass)
{
    Launch({});
    Xdo({"key", "l"});
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Title().rfind("Tarnwick - loop: recording", 0) == 0; }))
        << Title();
    Xdo({"mousemove", "--window", Window, "150", "80"});
    Xdo({"keydown", "d"});
    Xdo({"keydown", "space"});
    unsigned Recording = 0;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        return sscanf(Title().c_str(), "Tarnwick - loop: recording %u frames", &Recording) == 1 && Recording >= 120;
    })) << Title();
    Xdo({"keyup", "d"});
    Xdo({"keyup", "space"});
    Xdo({"key", "l"});

    std::string Recorded = LoopHash("Loop: playing ");
    for (const char *Pass : {"Loop pass 1: ", "Loop pass 2: ", "Loop pass 3: "})
    {
        EXPECT_EQ(LoopHash(Pass), Recorded) << Pass;
    }
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return Title().rfind("Tarnwick - loop: pass ", 0) == 0; })) << Title();

    ASSERT_TRUE(CopyInPlace(KORVEL_CHANGED_RULES_PATH, Bundle + "/korvel.so"));
    ASSERT_TRUE(WaitForLogLine(Bundle + "/data/log.txt", "Reloaded korvel.so")) << LogText();
    // The pass under way when the new library came in, then two whole ones on it.
    std::vector<std::string> Lines = LogLines(LogText());
    unsigned Before = 0;
    for (const std::string &Line : Lines)
    {
        if (Line == "Reloaded korvel.so")
        {
            break;
        }
        sscanf(Line.c_str(), "Loop pass %u:", &Before);
    }
    std::string Next = LoopHash("Loop pass " + std::to_string(Before + 2) + ": ");
    EXPECT_NE(Next, Recorded);
    EXPECT_EQ(LoopHash("Loop pass " + std::to_string(Before + 3) + ": "), Next);

    Xdo({"key", "l"});
    EXPECT_TRUE(WaitForLogLine(Bundle + "/data/log.txt", "Loop: off")) << LogText();
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return Title() == "Tarnwick"; })) << Title();
    Xdo({"key", "Escape"});
    int Status = -1;
    EXPECT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0);
}

} // namespace
