// test_host_e2e_library.cpp - the real host under Xvfb against what a user's files
// can do to it: a game library that is damaged or not a library at all; a named
// pipe where a sound or the log should be; and, in the sanitizer build, a leak of
// our own. (A library rebuilt while the game runs and a second instance are
// scenarios both platforms run: host_scenarios.cpp.)
#include "host_e2e_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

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
        // The reason is a line of its own after the refusal, read once it is whole.
        std::string Reason;
        ASSERT_TRUE(WaitForLineAfter(LogPath(), "Could not load korvel.so", &Reason)) << LogText();
        EXPECT_EQ(Reason, Library() + ": " + Case.Reason);

        ASSERT_NO_FATAL_FAILURE(EndWithEscape());
        EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Library() + ": " + Case.Reason + "\r\n");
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

TEST_F(HostLibraryEndToEnd, ANamedPipeAtASoundPathDoesNotHoldUpStartUp)
{
    Bundle = MakeBundle(KORVEL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_EQ(mkdir((Bundle + "/data/sound").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((Bundle + "/data/sound/shoot01.wav").c_str(), 0644), 0);

    // The game library reads its sounds through the host in its first frame.
    ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
    ASSERT_TRUE(WaitForLogLine(LogPath(), "sound/shoot05.wav")) << LogText();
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
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status));
    EXPECT_NE(Status, 0) << "the suppressions must not hide the game library's leak";
    std::string Report = ReadTextFile(Bundle + "/stderr.txt");
    EXPECT_NE(Report.find("4321 byte(s) leaked"), std::string::npos) << Report;
}
