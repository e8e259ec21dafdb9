// test_host_e2e_files.cpp - what the real host writes, and where, whatever stands
// at its log's path; and a window made larger than the OpenGL driver can draw.
#include "host_e2e_fixture.h"

#include <unistd.h>

// Each row puts something at data/log.txt (or takes data/ away), runs the real
// host until it has shown what it does, and checks that every file outside data/,
// the user's own among them, is as it was (host_scenarios.cpp). One test per row,
// so each has the time a run of the sanitizer build takes.
class HostLogPath : public HostEndToEnd, public ::testing::WithParamInterface<LogPathCase>
{
};

TEST_P(HostLogPath, NothingOutsideDataIsTouched)
{
    NothingOutsideDataIsTouched(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(WhateverStandsAtTheLogsPath, HostLogPath, ::testing::ValuesIn(LogPathCases),
                         [](const ::testing::TestParamInfo<LogPathCase> &Info) { return Info.param.Name; });

TEST_F(HostEndToEnd, AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn)
{
    AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn(*this);
}

// A log that stops taking lines is said on standard error once, and the game goes
// on. A file size limit of 512 bytes (ulimit -f 1, with SIGXFSZ ignored so that a
// write past it fails as one on a full disk does) stands in for a full disk; the
// shader files are taken away, so the first frame logs more than that.
TEST_F(HostEndToEnd, ALogThatStopsTakingLinesIsToldOnStandardErrorOnce)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(RunShellIn(Bundle, "rm data/shaders/*"));
    std::string ErrorPath = Bundle + "-stderr.txt";
    const std::string Said = "log.txt could not be written (File too large); log lines are being lost\n";
    ASSERT_TRUE(StartHostWith(&Host, Bundle, {"sh", "-c", "trap '' XFSZ; ulimit -f 1; exec ./tarnwick"},
                              Server.Display, {}, ErrorPath));
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return ReadTextFile(ErrorPath).find(Said) != std::string::npos; }))
        << "said: " << ReadTextFile(ErrorPath) << "; log: " << ReadTextFile(Bundle + "/data/log.txt");
    ASSERT_NO_FATAL_FAILURE(FindAndFocusWindow());
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_EQ(Status, 0) << "the game went on to the end";
    std::string Text = ReadTextFile(ErrorPath);
    EXPECT_EQ(Text.find(Said), Text.rfind(Said)) << "said once: " << Text;
    std::string Log = ReadTextFile(Bundle + "/data/log.txt");
    EXPECT_EQ(Log.rfind("Log File\r\n", 0), 0u);
    EXPECT_LE(Log.size(), 512u);
    unlink(ErrorPath.c_str());
}
