// test_windows_replay.cpp - replays across the two builds: a game recorded by the
// Linux build (the real tarnwick under Xvfb, keys from xdotool) is matched hash
// for hash by the Windows build's tarnwick-replay.exe under Wine, and one recorded
// by the Windows build (tarnwick.exe under Wine) by the Linux build's tool. Both
// builds place the game's memory at the same address, give the game the recorded
// seed and compute its frames with the same arithmetic.
//
// Part of windows_host_tests, whose environment makes the one Wine prefix of the
// run (WINEPREFIX is set once it has); without one, every case is skipped.
#include "e2e_support.h"
#include "host_replay.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the Linux build's game library"
#endif

namespace
{

const char WineWithoutAudio[] =
    "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=";

class CrossPlatformReplay : public ::testing::Test
{
  protected:
    XServer Server;
    HostProcess Host;
    std::string LinuxBundle, WindowsBundle, Window;

    void SetUp() override
    {
        if (!getenv("WINEPREFIX"))
        {
            GTEST_SKIP() << "Wine cannot run on this machine (no prefix was made)";
        }
        ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start";
        LinuxBundle = MakeBundle(KORVEL_PATH);
        ASSERT_FALSE(LinuxBundle.empty());
        ASSERT_TRUE(CopyIntoBundleData(LinuxBundle, GAME_DATA_DIRECTORY));
        char Template[] = "/tmp/tarnwick-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(Template));
        WindowsBundle = Template;
        std::string Build = WINDOWS_BUILD_DIR;
        std::string Command = "cp \"" + Build + "/tarnwick.exe\" \"" + Build + "/tarnwick-replay.exe\" \"" + Build +
                              "/korvel.dll\" \"" + WindowsBundle + "/\" && cp -r \"" + Build + "/data\" \"" +
                              WindowsBundle + "/data\"";
        ASSERT_EQ(system(Command.c_str()), 0) << Command << " (is the Windows build made? run 'make windows')";
    }

    void TearDown() override
    {
        RunXdotool(Server.Display, {"keyup", "space", "a", "d"});
        StopHost(&Host);
        RunOnDisplay(-1, {"wineserver", "-k"}, nullptr, 30);
        RunOnDisplay(-1, {"wineserver", "-w"}, nullptr, 30);
        StopXServer(&Server);
        RemoveBundle(LinuxBundle);
        RemoveBundle(WindowsBundle);
    }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    // Plays about 600 frames into the replay at Replay with the host started by
    // Command: both ways, aiming up, firing; then Escape.
    void PlayAndRecord(const std::vector<std::string> &Command, const std::string &Bundle,
                       const std::vector<std::string> &Environment, const std::string &Replay)
    {
        ASSERT_TRUE(StartHostWith(&Host, Bundle, Command, Server.Display, Environment));
        ASSERT_TRUE(WaitUntil(2 * HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << ReadTextFile(Bundle + "/data/log.txt");
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
        Xdo({"windowsize", Window, "640", "360"});
        const char *Moves[] = {"d", "a", "d"};
        for (const char *Move : Moves)
        {
            long Start = ReplayFramesRecorded(Replay);
            Xdo({"mousemove", "--window", Window, "200", "80"});
            Xdo({"keydown", Move});
            Xdo({"keydown", "space"});
            ASSERT_TRUE(WaitUntil(4 * HungSeconds, [&] { return ReplayFramesRecorded(Replay) >= Start + 180; }))
                << "the game stopped; log: " << ReadTextFile(Bundle + "/data/log.txt");
            Xdo({"keyup", Move});
            Xdo({"keyup", "space"});
        }
        Xdo({"key", "Escape"});
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 2 * HungSeconds, &Status));
        EXPECT_EQ(Status, 0);
        std::string Log = ReadTextFile(Bundle + "/data/log.txt");
        ASSERT_NE(Log.find("Recorded a replay of "), std::string::npos) << Log;
        EXPECT_EQ(Log.find("could not be placed"), std::string::npos) << Log;
    }
};

TEST_F(CrossPlatformReplay, AGameRecordedOnLinuxMatchesUnderTheWindowsTool)
{
    std::string Replay = LinuxBundle + "/linux.replay";
    ASSERT_NO_FATAL_FAILURE(PlayAndRecord({LinuxBundle + "/tarnwick"}, LinuxBundle,
                                          {std::string(ReplayRecordVariable) + "=" + Replay}, Replay));
    int Status = -1;
    std::string Output = RunOnDisplay(
        -1, {"sh", "-c", "cd '" + WindowsBundle + "' && wine tarnwick-replay.exe '" + Replay + "' korvel.dll"}, &Status,
        4 * HungSeconds);
    EXPECT_EQ(Status, ReplayExit_Matched) << Output;
    EXPECT_EQ(LineStarting(Output, "result: "), "result: matched") << Output;
}

TEST_F(CrossPlatformReplay, AGameRecordedOnWindowsMatchesUnderTheLinuxTool)
{
    std::string Replay = WindowsBundle + "/windows.replay";
    ASSERT_NO_FATAL_FAILURE(PlayAndRecord({"wine", WindowsBundle + "/tarnwick.exe"}, WindowsBundle,
                                          {WineWithoutAudio, std::string(ReplayRecordVariable) + "=windows.replay"},
                                          Replay));
    int Status = -1;
    std::string Output =
        RunOnDisplay(-1, {TARNWICK_REPLAY_TOOL_PATH, Replay, LinuxBundle + "/korvel.so"}, &Status, 4 * HungSeconds);
    EXPECT_EQ(Status, ReplayExit_Matched) << Output;
    EXPECT_EQ(LineStarting(Output, "result: "), "result: matched") << Output;
}

} // namespace
