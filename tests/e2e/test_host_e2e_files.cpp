// test_host_e2e_files.cpp - what the real host writes, and where, whatever stands
// at its log's path; and a window made larger than the OpenGL driver can draw.
#include "host_e2e_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

// Each row puts something at data/log.txt (or takes data/ away), runs the real
// host until it has shown what it does, and checks that every file outside data/,
// the user's own among them, is as it was. One test per row, so each has the
// time a run of the sanitizer build takes.
struct LogPathCase
{
    const char *Name;
    const char *Setup; // shell commands run in the bundle
    std::string Said;  // the host's line on standard error; none when empty
    bool Runs;         // false: the host ends at once with status 1
    bool Logs;         // data/log.txt is the host's own log afterwards
};

static const std::string LinkRefused =
    "log.txt could not be created (Is a link, which is never written through); running without a log\n";

static const LogPathCase LogPathCases[] = {
    {"AnEarlierLog", "printf 'Log File\\r\\nan earlier run\\r\\n' > data/log.txt", "", true, true},
    {"ALinkToAFileOfTheUsers", "ln -s ../notes.txt data/log.txt", LinkRefused, true, false},
    {"ALinkThatLeadsNowhere", "ln -s ../gone.txt data/log.txt", LinkRefused, true, false},
    {"ASecondNameOfAFileOfTheUsers", "ln notes.txt data/log.txt", LinkRefused, true, false},
    {"APipe", "mkfifo data/log.txt", "log.txt could not be created (Not a regular file); running without a log\n",
     true, false},
    {"ADirectory", "mkdir data/log.txt", "log.txt could not be created (Is a directory); running without a log\n",
     true, false},
    {"NoDataDirectoryAndALogOfTheUsersWhereTheHostStarts", "rm -r data && cp notes.txt log.txt",
     "Tarnwick cannot start: there is no usable data directory \"data\" here (No such file or directory). Start it "
     "from the folder that holds data; nothing was written.\n",
     false, false},
};

static void PrintTo(const LogPathCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class HostLogPath : public HostEndToEnd, public ::testing::WithParamInterface<LogPathCase>
{
};

TEST_P(HostLogPath, NothingOutsideDataIsTouched)
{
    const LogPathCase &Case = GetParam();
    const std::string Theirs = "their notes, not the game's\n";
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(WriteTextFile(Bundle + "/notes.txt", Theirs));
    ASSERT_TRUE(RunShellIn(Bundle, Case.Setup)) << Case.Setup;
    std::string ErrorPath = Bundle + "-stderr.txt"; // outside the bundle
    std::map<std::string, std::string> Before = TreeOutsideData(Bundle);

    int Status = -1;
    if (Case.Runs)
    {
        ASSERT_NO_FATAL_FAILURE(LaunchInBundle(ErrorPath));
        ASSERT_TRUE(WaitUntil(20, [&] { return Frames().size() > 5; })) << "no game frames";
        ASSERT_TRUE(WaitUntil(10, [&] { return ReadTextFile(ErrorPath).find(Case.Said) != std::string::npos; }))
            << "said: " << ReadTextFile(ErrorPath);
        Xdo({"key", "Escape"});
        ASSERT_TRUE(WaitForHostExit(&Host, 20, &Status));
        EXPECT_EQ(Status, 0);
        std::string Said = ReadTextFile(ErrorPath);
        EXPECT_EQ(Said.find("log.txt"), Case.Said.empty() ? std::string::npos : Said.find(Case.Said)) << Said;
        EXPECT_EQ(Said.find("log.txt", Said.find("log.txt") + 1), std::string::npos) << "said once: " << Said;
    }
    else
    {
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display, {}, ErrorPath));
        ASSERT_TRUE(WaitForHostExit(&Host, 20, &Status));
        EXPECT_EQ(Status, 1);
        EXPECT_EQ(ReadTextFile(ErrorPath), Case.Said);
        struct stat Data;
        EXPECT_NE(lstat((Bundle + "/data").c_str(), &Data), 0) << "no data directory was made";
    }

    EXPECT_EQ(TreeOutsideData(Bundle), Before);
    EXPECT_EQ(ReadTextFile(Bundle + "/notes.txt"), Theirs);
    if (Case.Logs)
    {
        EXPECT_EQ(ReadTextFile(Bundle + "/data/log.txt").rfind("Log File\r\n", 0), 0u);
        EXPECT_EQ(ReadTextFile(Bundle + "/data/log.txt").find("an earlier run"), std::string::npos);
    }
    unlink(ErrorPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(WhateverStandsAtTheLogsPath, HostLogPath, ::testing::ValuesIn(LogPathCases),
                         [](const ::testing::TestParamInfo<LogPathCase> &Info) { return Info.param.Name; });

// Past its limits the driver's buffers cannot be had: at 32767 x 32767 Mesa's
// software renderer sizes its back buffer in 64-pixel tiles, 32768 x 32768 x 4
// bytes, which wraps its 32-bit size to 0, and the next buffer swap writes past
// the block (an abort in the X connection, or a heap overflow). The host keeps the
// window at the largest size the driver takes, and frames go on.
TEST_F(HostEndToEnd, AWindowPastTheDriversLimitIsKeptAtItAndTheGameGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    Xdo({"windowsize", Window, "32767", "32767"});

    // The numbers are copied out while the line they were matched in still lives.
    unsigned Width = 0, Height = 0;
    const std::regex Kept("^A window of 32767 x 32767 is more than the OpenGL driver can draw; kept at (\\d+) x (\\d+)$");
    ASSERT_TRUE(WaitUntil(20, [&] {
        for (const std::string &Line : LogLines(ReadTextFile(Bundle + "/data/log.txt")))
        {
            std::smatch Match;
            if (std::regex_match(Line, Match, Kept))
            {
                Width = (unsigned)std::stoul(Match[1].str());
                Height = (unsigned)std::stoul(Match[2].str());
                return true;
            }
        }
        int Status = -1;
        return HostHasExited(&Host, &Status);
    })) << ReadTextFile(Bundle + "/data/log.txt");
    ASSERT_NE(Width, 0u) << "the host ended; log: " << ReadTextFile(Bundle + "/data/log.txt");
    EXPECT_LT(Width, 32767u);
    EXPECT_LT(Height, 32767u);

    // Frames go on at the limit: the window is kept at it, and the game is handed
    // the 16:9 picture fitted into it.
    unsigned PictureWidth = Width * 9 <= Height * 16 ? Width : (Height * 16 + 4) / 9;
    unsigned PictureHeight = Width * 9 <= Height * 16 ? (Width * 9 + 8) / 16 : Height;
    ProbeFrame AtLimit;
    ASSERT_TRUE(WaitForFrame(
        0, [&](const ProbeFrame &F) { return F.Width == PictureWidth && F.Height == PictureHeight; }, &AtLimit))
        << "no frame at " << PictureWidth << " x " << PictureHeight;
    ASSERT_TRUE(WaitForFrame(AtLimit.Frame + 2, [](const ProbeFrame &) { return true; })) << "the frames stopped";
    WindowGeometry Geometry;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Geometry));
    EXPECT_EQ((unsigned)Geometry.Width, Width);
    EXPECT_EQ((unsigned)Geometry.Height, Height);

    // Still drawing: back at a size whose picture this X server shows, the window
    // holds, corner to corner, the clear colour the probe gives a frame 640 wide
    // (red 640 % 256; every frame before was 1280 or the limit wide, red 0).
    Xdo({"windowsize", Window, "640", "360"});
    ASSERT_TRUE(WaitForFrame(AtLimit.Frame, [](const ProbeFrame &F) { return F.Width == 640 && F.Height == 360; },
                             &AtLimit))
        << "the window did not come back to 640 x 360";
    Screenshot Shot;
    std::string Colours;
    EXPECT_TRUE(WaitUntil(20, [&] {
        if (!TakeScreenshot(Server.Display, Window, Bundle + "/window.png", &Shot) || Shot.Width != 640)
        {
            return false;
        }
        Colours.clear();
        bool All = true;
        for (int Y : {0, 180, 359})
        {
            for (int X : {0, 320, 639})
            {
                const unsigned char *P = Shot.At(X, Y);
                Colours += std::to_string(P[0]) + "," + std::to_string(P[1]) + "," + std::to_string(P[2]) + " ";
                All = All && abs(P[0] - 128) <= 2 && abs(P[1] - 128) <= 2 && abs(P[2] - 191) <= 2;
            }
        }
        return All;
    })) << "the window shows " << Colours;

    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
    EXPECT_EQ(Status, 0);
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
    ASSERT_TRUE(WaitUntil(20, [&] { return ReadTextFile(ErrorPath).find(Said) != std::string::npos; }))
        << "said: " << ReadTextFile(ErrorPath) << "; log: " << ReadTextFile(Bundle + "/data/log.txt");
    ASSERT_TRUE(WaitUntil(20, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }));
    Focus();
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 20, &Status));
    EXPECT_EQ(Status, 0) << "the game went on to the end";
    std::string Text = ReadTextFile(ErrorPath);
    EXPECT_EQ(Text.find(Said), Text.rfind(Said)) << "said once: " << Text;
    std::string Log = ReadTextFile(Bundle + "/data/log.txt");
    EXPECT_EQ(Log.rfind("Log File\r\n", 0), 0u);
    EXPECT_LE(Log.size(), 512u);
    unlink(ErrorPath.c_str());
}
