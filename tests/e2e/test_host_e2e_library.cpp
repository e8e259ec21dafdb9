// test_host_e2e_library.cpp - the real host under Xvfb against what a user's files
// can do to it: a game library that is damaged, not a library at all, or rebuilt
// while the game runs; a named pipe where a sound or the log should be; a second
// instance in the same data/; and, in the sanitizer build, a leak of our own.
#include "host_e2e_fixture.h"

#include <algorithm>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PROBE_GAME_REBUILT_PATH
#error "PROBE_GAME_REBUILT_PATH must name the rebuilt probe library"
#endif
#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef TARNWICK_HOST_PATH
#error "TARNWICK_HOST_PATH must name the host program"
#endif

struct UnusableLibrary;

class HostLibraryEndToEnd : public HostEndToEnd
{
  protected:
    void ExpectRefusedAndRunning(const std::vector<UnusableLibrary> &Cases);

    std::string Library() { return Bundle + "/korvel.so"; }

    bool LogHas(const std::string &Text) { return LogText().find(Text) != std::string::npos; }

    // Escape ends the host normally (in the sanitizer build: without a leak).
    void EndWithEscape()
    {
        Focus();
        Xdo({"key", "Escape"});
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 15, &Status));
        EXPECT_EQ(Status, 0);
    }

    // The first record that a given build of the probe wrote, or null.
    const ProbeFrame *FirstOfBuild(const std::vector<ProbeFrame> &All, int Build, unsigned After = 0)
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
};

struct UnusableLibrary
{
    const char *Name;
    std::string Source; // empty: a text file
    long Length;        // -1: whole
    std::string Reason;
};

// Each file in place of the library: the two lines in the log, and a window that
// runs without the game until Escape ends it.
void HostLibraryEndToEnd::ExpectRefusedAndRunning(const std::vector<UnusableLibrary> &Cases)
{
    for (const UnusableLibrary &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Bundle = MakeBundle(Case.Source.empty() ? "" : KORVEL_PATH);
        ASSERT_FALSE(Bundle.empty());
        if (Case.Source.empty())
        {
            FILE *Text = fopen(Library().c_str(), "w");
            ASSERT_NE(Text, nullptr);
            fputs("This is not a library: only a note left where the game library belongs.\n", Text);
            fclose(Text);
        }
        else
        {
            ASSERT_TRUE(CopyInPlace(Case.Source, Library(), Case.Length));
        }

        ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
        ASSERT_TRUE(WaitUntil(5, [&] { return LogHas("Could not load korvel.so"); }));
        EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Library() + ": " + Case.Reason + "\r\n");

        SleepSeconds(0.3);
        ASSERT_NO_FATAL_FAILURE(EndWithEscape());
        EXPECT_EQ(ReadTextFile(Bundle + "/data/probe.txt"), "");
        RemoveBundle(Bundle);
    }
}

TEST_F(HostLibraryEndToEnd, ALibraryCutShortIsLoggedWithItsReasonAndTheHostRunsOn)
{
    // Cut anywhere before the end of its last loadable segment, the library would
    // be mapped with pages past the end of the file. Cut after it, it still loads.
    const long LoadEnd = LoadableEnd(KORVEL_PATH);
    ASSERT_GT(LoadEnd, 4096);
    const std::string CutShort = "a loadable segment past the end of the file (cut short?)";
    ExpectRefusedAndRunning({
        {"cut to 700 bytes", KORVEL_PATH, 700, CutShort},
        {"cut to half its loadable part", KORVEL_PATH, LoadEnd / 2, CutShort},
        {"cut one byte short", KORVEL_PATH, LoadEnd - 1, CutShort},
    });
}

TEST_F(HostLibraryEndToEnd, AFileThatIsNoLibraryIsLoggedWithItsReasonAndTheHostRunsOn)
{
    ExpectRefusedAndRunning({
        {"cut inside its header", KORVEL_PATH, 40, "shorter than an ELF header"},
        {"a text file", "", -1, "not an ELF file"},
        // Passes the check (a position-independent program is an ELF shared
        // object to the header), so the system loader's own refusal is logged.
        {"the host program", TARNWICK_HOST_PATH, -1, "cannot dynamically load position-independent executable"},
        {"a library with one export missing", PROBE_GAME_WITHOUT_AUDIO_PATH, -1,
         "GameUpdateAndRender and GameGenerateAudioSamples are not both exported"},
    });
}

TEST_F(HostLibraryEndToEnd, ALibraryRebuiltInPlaceTakesOverWithinASecondAndABrokenOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(30, [](const ProbeFrame &) { return true; }));

    // The rebuilt library copied over the running one, in place, as cp does.
    ASSERT_TRUE(CopyInPlace(PROBE_GAME_REBUILT_PATH, Library()));
    long long CopiedNs = (long long)(SecondsNow() * 1e9);
    ProbeFrame Rebuilt;
    ASSERT_TRUE(WaitForFrame(0, [](const ProbeFrame &F) { return F.Build == 2; }, &Rebuilt)) << LogText();
    EXPECT_LT((double)(Rebuilt.TimeNs - CopiedNs) * 1e-9, 1.0) << "picked up within a second";
    EXPECT_EQ(LogText(), "Log File\r\nReloaded korvel.so\r\n");

    // The game went on: the frame count in the host's memory carried over, the
    // frame before came from the old library, and nothing was skipped.
    std::vector<ProbeFrame> All = Frames();
    ASSERT_GT(Rebuilt.Frame, 30u);
    ASSERT_GT(All.size(), (size_t)Rebuilt.Frame);
    for (size_t Index = 0; Index < All.size(); ++Index)
    {
        ASSERT_EQ(All[Index].Frame, Index);
        EXPECT_EQ(All[Index].Build, Index < Rebuilt.Frame ? 1 : 2) << "frame " << Index;
        EXPECT_EQ(All[Index].FrameEndCount, All[Index].Frame);
    }

    // A broken file copied in place is refused; the rebuilt library keeps running.
    ASSERT_TRUE(CopyInPlace(PROBE_GAME_PATH, Library(), LoadableEnd(PROBE_GAME_PATH) - 100));
    ASSERT_TRUE(WaitUntil(3, [&] { return LogHas("Could not load korvel.so"); }));
    EXPECT_EQ(LogText(), "Log File\r\nReloaded korvel.so\r\nCould not load korvel.so\r\n" + Library() +
                             ": a loadable segment past the end of the file (cut short?)\r\n");
    unsigned Refused = LastFrame();
    ASSERT_TRUE(WaitForFrame(Refused + 30, [](const ProbeFrame &) { return true; }));
    EXPECT_EQ(FirstOfBuild(Frames(), 1, Rebuilt.Frame), nullptr) << "the old library kept running";

    // Fixed again: the first build back in place.
    ASSERT_TRUE(CopyInPlace(PROBE_GAME_PATH, Library()));
    ProbeFrame Back;
    ASSERT_TRUE(WaitForFrame(Refused, [](const ProbeFrame &F) { return F.Build == 1; }, &Back)) << LogText();
    ASSERT_TRUE(WaitForFrame(Back.Frame + 10, [](const ProbeFrame &) { return true; }));
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(HostLibraryEndToEnd, ANamedPipeAtASoundPathDoesNotHoldUpStartUp)
{
    Bundle = MakeBundle(KORVEL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_EQ(mkdir((Bundle + "/data/sound").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((Bundle + "/data/sound/shoot01.wav").c_str(), 0644), 0);

    // The game library reads its sounds through the host in its first frame.
    ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
    ASSERT_TRUE(WaitUntil(5, [&] { return LogHas("sound/shoot05.wav"); })) << LogText();
    EXPECT_TRUE(LogHas("sound/shoot01.wav\r\nCouldnt create file handle\r\nNot a regular file\r\n")) << LogText();
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(HostLibraryEndToEnd, ANamedPipeAtTheLogPathLeavesTheHostRunningWithoutALog)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_EQ(mkfifo((Bundle + "/data/log.txt").c_str(), 0644), 0);

    ASSERT_NO_FATAL_FAILURE(LaunchInBundle(Bundle + "/stderr.txt"));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));
    EXPECT_EQ(ReadTextFile(Bundle + "/stderr.txt"),
              "log.txt could not be created (Not a regular file); running without a log\n");
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(HostLibraryEndToEnd, ASecondInstanceLeavesTheFirstOnesLogAlone)
{
    ASSERT_NO_FATAL_FAILURE(Launch(""));
    ASSERT_TRUE(WaitUntil(5, [&] { return LogHas("Could not load korvel.so"); }));
    const std::string FirstLog = "Log File\r\nCould not load korvel.so\r\n";
    ASSERT_EQ(LogText(), FirstLog);

    HostProcess Second;
    ASSERT_TRUE(StartHost(&Second, Bundle, Server.Display, {}, Bundle + "/stderr.txt"));
    std::string Said;
    EXPECT_TRUE(WaitUntil(10, [&] { return !(Said = ReadTextFile(Bundle + "/stderr.txt")).empty(); }));
    EXPECT_EQ(Said, "log.txt is the log of another running instance; this one runs without a log\n");
    // The second one runs as far as its own window, without a log.
    EXPECT_TRUE(WaitUntil(10, [&] {
        std::string Windows = RunOnDisplay(Server.Display, {"xdotool", "search", "--name", "^Tarnwick$"});
        return std::count(Windows.begin(), Windows.end(), '\n') == 2;
    }));
    int Status = -1;
    EXPECT_FALSE(HostHasExited(&Second, &Status));
    kill(Second.Pid, SIGTERM); // a quit request, as from the desktop
    EXPECT_TRUE(WaitForHostExit(&Second, 10, &Status));
    EXPECT_EQ(Status, 0);

    EXPECT_EQ(LogText(), FirstLog) << "neither emptied nor written by the second instance";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(HostLibraryEndToEnd, ALeakOfOurOwnStillFailsTheLeakCheck)
{
    if (!TARNWICK_SANITIZED)
    {
        GTEST_SKIP() << "the leak checker is part of the sanitizer build";
    }
    Bundle = MakeBundle(PROBE_GAME_LEAKY_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchInBundle(Bundle + "/stderr.txt"));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));
    Focus();
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
    EXPECT_NE(Status, 0) << "the suppressions must not hide the game library's leak";
    std::string Report = ReadTextFile(Bundle + "/stderr.txt");
    EXPECT_NE(Report.find("4321 byte(s) leaked"), std::string::npos) << Report;
}
