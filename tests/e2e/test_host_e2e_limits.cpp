// test_host_e2e_limits.cpp - the real host under Xvfb against the limits of the
// machine it runs on: a file size limit (ulimit -f, as shared machines set it),
// from the start or met in the middle of a run, and a huge game library file (a
// sparse one, which costs no disk) at start-up or put in place while it runs.
//
// A limit from the start is set by prlimit in the host's own process before it
// runs the host; one met mid-run is set on the running host. Standard error comes
// through a pipe, which no file size limit reaches. The probe's own record file
// grows past any small limit, so frames under a limit are counted in its small
// ends.txt (the frame ends so far), which every limit here leaves room for.
#include "host_e2e_fixture.h"

#include "host.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

class HostLimitsEndToEnd : public HostEndToEnd
{
  protected:
    int StandardError = -1; // the test's end of the host's standard error
    std::string Said;       // what came through it so far

    void TearDown() override
    {
        ClosePipe();
        HostEndToEnd::TearDown();
    }

    void ClosePipe()
    {
        if (StandardError >= 0)
        {
            close(StandardError);
        }
        StandardError = -1;
        Said.clear();
    }

    // Done with one run of a test that makes several.
    void FinishRun()
    {
        ClosePipe();
        Finish();
    }

    // Waits for Condition while the host runs (within HungSeconds); false at once
    // when the host has ended, with how it ended added to the test's record.
    template <typename F> bool WaitWhileRunning(F Condition)
    {
        int Status = -1;
        bool Ended = false;
        bool Met = WaitUntil(HungSeconds, [&] { return Condition() || (Ended = HostHasExited(&Host, &Status)); });
        if (Ended && !Condition())
        {
            ADD_FAILURE() << "the host ended, with status " << Status << " (-1: not by exiting)";
            return false;
        }
        return Met;
    }

    std::string Library() { return Bundle + "/korvel.so"; }

    // Starts the bundle's host, under a file size limit of Limit bytes when one is
    // given, and waits for its window (focused).
    void LaunchLimited(u64 Limit, const std::vector<std::string> &Environment = {})
    {
        std::string Pipe = Bundle + "/stderr.pipe";
        ASSERT_EQ(mkfifo(Pipe.c_str(), 0644), 0);
        // Open for reading first, so that the host's open for writing finds a reader.
        StandardError = open(Pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(StandardError, 0);
        std::vector<std::string> Command = {Bundle + "/tarnwick"};
        if (Limit)
        {
            Command.insert(Command.begin(), {"prlimit", "--fsize=" + std::to_string(Limit)});
        }
        Probe = {Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartHostWith(&Host, Bundle, Command, Server.Display, Environment, Pipe));
        int Status = -1;
        bool Exited = false;
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
            Exited = HostHasExited(&Host, &Status);
            return Exited || !FindHostWindow(Server.Display).empty();
        }));
        ASSERT_FALSE(Exited) << "the host ended with status " << Status << "; log: " << LogText()
                             << "; standard error: " << StandardErrorText();
        ASSERT_NO_FATAL_FAILURE(FindAndFocusWindow());
    }

    std::string StandardErrorText()
    {
        char Buffer[4096];
        ssize_t Count;
        while (StandardError >= 0 && (Count = read(StandardError, Buffer, sizeof(Buffer))) > 0)
        {
            Said.append(Buffer, (size_t)Count);
        }
        return Said;
    }

    // Waits for the library's refusal and, complete, the line with its reason.
    bool WaitForRefusal(std::string *Reason)
    {
        return WaitWhileRunning([&] {
            std::vector<std::string> Lines = LogLines(ReadTextFile(LogPath()));
            auto Refused = std::find(Lines.begin(), Lines.end(), "Could not load korvel.so");
            if (Refused == Lines.end() || Refused + 1 == Lines.end())
            {
                return false;
            }
            *Reason = Refused[1];
            return true;
        });
    }

    // The size of the probe's record file as last written whole: it is emptied and
    // written again every frame, so a look may catch it empty in between.
    long ProbeRecordSize()
    {
        long Size = 0;
        WaitUntil(HungSeconds, [&] { return (Size = FileSize(Bundle + "/data/probe.txt")) > 0; });
        return Size;
    }

    // The probe's frame ends so far (0 before the first).
    unsigned FrameEnds()
    {
        std::ifstream In(Bundle + "/data/ends.txt");
        unsigned Count = 0;
        return In >> Count ? Count : 0;
    }

    // Waits for Count more frame ends after After, while they keep coming.
    bool WaitForFrameEnds(unsigned After, unsigned Count)
    {
        unsigned Last = 0;
        double LastNew = SecondsNow();
        return WaitUntil(1e9, [&] {
            unsigned Now = FrameEnds();
            if (Now != Last)
            {
                Last = Now;
                LastNew = SecondsNow();
            }
            return Now >= After + Count || SecondsNow() - LastNew > StallSeconds;
        }) && Last >= After + Count;
    }

    // The host's reads so far, in bytes (its read calls, whatever they read).
    u64 BytesReadByHost()
    {
        std::ifstream In("/proc/" + std::to_string(Host.Pid) + "/io");
        std::string Key;
        u64 Value = 0;
        while (In >> Key >> Value)
        {
            if (Key == "rchar:")
            {
                return Value;
            }
        }
        ADD_FAILURE() << "no rchar for the host";
        return 0;
    }

    // The limit a running host meets from its next write on.
    void LimitRunningHost(u64 Limit)
    {
        rlimit Limited = {Limit, Limit};
        ASSERT_EQ(prlimit(Host.Pid, RLIMIT_FSIZE, &Limited, nullptr), 0) << strerror(errno);
    }

    std::string LogLost() { return "log.txt could not be written (" + std::string(strerror(EFBIG)) + "); log lines are being lost\n"; }
};

static std::string LibraryTooLarge(u64 Size)
{
    return std::to_string(Size) + " bytes, larger than the " + std::to_string(HostLibraryFileLimit >> 20) +
           " MiB allowed for a game library; not read";
}

static bool MakeSparseFile(const std::string &Path, u64 Size)
{
    int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    bool Made = File >= 0 && ftruncate(File, (off_t)Size) == 0;
    if (File >= 0)
    {
        close(File);
    }
    return Made;
}

//
// A file size limit
//

TEST_F(HostLimitsEndToEnd, AFileSizeLimitFromTheStartAtTheFirstLogLineLeavesTheHostRunningWithoutALog)
{
    // Four bytes: the first log line meets it ("Log File" is cut, and taken back),
    // and so does the library's private copy; the host runs on without either.
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(4));
    ASSERT_TRUE(WaitWhileRunning([&] { return StandardErrorText() == LogLost(); })) << Said;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_EQ(ReadTextFile(LogPath()), "") << "no line cut short";
    EXPECT_EQ(StandardErrorText(), LogLost()) << "said once";
}

TEST_F(HostLimitsEndToEnd, AFileSizeLimitFromTheStartBelowTheLibrarysSizeIsLoggedAndTheHostRunsOn)
{
    // 64 KiB, below the game library's size: the log says why there is no game.
    const long LibrarySize = FileSize(KORVEL_PATH);
    ASSERT_GT(LibrarySize, 65536);
    Bundle = MakeBundle(KORVEL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(65536));
    std::string Reason;
    ASSERT_TRUE(WaitForRefusal(&Reason)) << LogText();
    EXPECT_EQ(Reason, Library() + ": no private copy could be made: " + strerror(EFBIG) +
                          " (the process may write no file past 65536 bytes, ulimit -f, and the library has " +
                          std::to_string(LibrarySize) + ")");
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Reason + "\r\n");
    EXPECT_EQ(StandardErrorText(), "");
}

TEST_F(HostLimitsEndToEnd, ALogThatMeetsAFileSizeLimitMidRunStopsAtAWholeLineAndTheGameGoesOn)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(0));
    ASSERT_TRUE(WaitForFrame(20, [](const ProbeFrame &) { return true; }));

    // Room for a few lines more: the probe's record, already past the limit, fails
    // to be written each frame, each failure is logged, and so the log soon meets
    // the limit too.
    const long Limit = FileSize(LogPath()) + 200;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return ProbeRecordSize() > Limit; }));
    ASSERT_NO_FATAL_FAILURE(LimitRunningHost((u64)Limit));
    ASSERT_TRUE(WaitWhileRunning([&] { return StandardErrorText() == LogLost(); })) << Said;

    // Frames go on, and are counted where there is room.
    unsigned Ends = FrameEnds();
    ASSERT_TRUE(WaitForFrameEnds(Ends, 30)) << "the game stopped after the log did";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_EQ(StandardErrorText(), LogLost()) << "said once";

    std::string Log = ReadTextFile(LogPath());
    EXPECT_LE((long)Log.size(), Limit);
    EXPECT_EQ(Log.substr(Log.size() - 2), "\r\n") << "the line the limit cut was taken back";
    EXPECT_NE(Log.find("probe.txt\r\nCould not write memory into file\r\n" + std::string(strerror(EFBIG)) + "\r\n"),
              std::string::npos)
        << "a whole-file write that met the limit, with the reason: " << Log;
}

TEST_F(HostLimitsEndToEnd, ALibraryCopyThatMeetsAFileSizeLimitMidRunIsRefusedAndTheGameGoesOn)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(0));
    ASSERT_TRUE(WaitForFrame(0, [](const ProbeFrame &) { return true; }));

    // Room for the probe's record for a thousand frames and more, not for the real
    // game's library.
    const long LibrarySize = FileSize(KORVEL_PATH);
    const long Limit = LibrarySize / 2;
    ASSERT_LT(ProbeRecordSize(), Limit / 2);
    ASSERT_NO_FATAL_FAILURE(LimitRunningHost((u64)Limit));
    ASSERT_TRUE(CopyInPlace(KORVEL_PATH, Library()));
    std::string Reason;
    ASSERT_TRUE(WaitForRefusal(&Reason)) << LogText();
    EXPECT_EQ(Reason, Library() + ": no private copy could be made: " + strerror(EFBIG) +
                          " (the process may write no file past " + std::to_string(Limit) +
                          " bytes, ulimit -f, and the library has " + std::to_string(LibrarySize) + ")");
    unsigned Refused = LastFrame();
    ASSERT_TRUE(Probe.WaitForFrames(Refused, 30)) << "the probe went on";
    EXPECT_EQ(Frames().back().Build, 1);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_EQ(StandardErrorText(), "");
}

TEST_F(HostLimitsEndToEnd, ARecordingThatMeetsAFileSizeLimitMidRunStopsAndTheGameGoesOn)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(0, {"TARNWICK_RECORD=" + Bundle + "/run.replay"}));
    ASSERT_TRUE(WaitForFrame(20, [](const ProbeFrame &) { return true; }));

    // Room for a few more of the recording's appends, and far more for the log.
    const long Limit = std::max(FileSize(Bundle + "/run.replay"), ProbeRecordSize()) + 32768;
    ASSERT_NO_FATAL_FAILURE(LimitRunningHost((u64)Limit));
    std::string Stopped;
    ASSERT_TRUE(WaitWhileRunning([&] {
        for (const std::string &Line : LogLines(ReadTextFile(LogPath())))
        {
            if (Line.rfind("Recording stopped after ", 0) == 0)
            {
                Stopped = Line;
                return true;
            }
        }
        return false;
    })) << LogText();
    EXPECT_NE(Stopped.find(strerror(EFBIG)), std::string::npos) << Stopped;
    unsigned Ends = FrameEnds();
    ASSERT_TRUE(WaitForFrameEnds(Ends, 30)) << "the game stopped with the recording";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_LE(FileSize(Bundle + "/run.replay"), Limit);
    EXPECT_EQ(StandardErrorText(), Stopped + "\n") << "the user is told too, once";
}

//
// A huge library file
//

TEST_F(HostLimitsEndToEnd, ALibraryOverTheSizeLimitAtStartUpIsRefusedUnread)
{
    for (u64 Size : {(u64)HostLibraryFileLimit + 1, (u64)0xFFFFFFFFull})
    {
        SCOPED_TRACE(Size);
        Bundle = MakeBundle("");
        ASSERT_FALSE(Bundle.empty());
        ASSERT_TRUE(MakeSparseFile(Library(), Size));
        ASSERT_NO_FATAL_FAILURE(LaunchLimited(0));
        std::string Reason;
        ASSERT_TRUE(WaitForRefusal(&Reason)) << LogText();
        EXPECT_EQ(Reason, Library() + ": " + LibraryTooLarge(Size));
        EXPECT_LT(BytesReadByHost(), (u64)HostLibraryFileLimit) << "the host read too much to have left it unread";
        ASSERT_NO_FATAL_FAILURE(EndWithEscape());
        EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Reason + "\r\n");
        FinishRun();
    }
}

TEST_F(HostLimitsEndToEnd, ALibraryOverTheSizeLimitPutInPlaceWhileTheGameRunsIsRefusedUnread)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_NO_FATAL_FAILURE(LaunchLimited(0));
    ASSERT_TRUE(WaitForFrame(0, [](const ProbeFrame &) { return true; }));

    // Made beside it and moved over it, as a build tool puts its output in place.
    const u64 Size = 0xFFFFFFFFull;
    ASSERT_TRUE(MakeSparseFile(Bundle + "/korvel.so.new", Size));
    ASSERT_EQ(rename((Bundle + "/korvel.so.new").c_str(), Library().c_str()), 0);
    std::string Reason;
    ASSERT_TRUE(WaitForRefusal(&Reason)) << LogText();
    EXPECT_EQ(Reason, Library() + ": " + LibraryTooLarge(Size));
    EXPECT_LT(BytesReadByHost(), (u64)HostLibraryFileLimit) << "the host read too much to have left it unread";

    // The picture goes on: frames after the refusal, from the library that runs.
    unsigned Refused = LastFrame();
    ProbeFrame After;
    ASSERT_TRUE(Probe.WaitForFrames(Refused, 30, &After)) << "no frames after the refusal";
    EXPECT_EQ(After.Build, 1);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    EXPECT_EQ(LogText(), "Log File\r\nCould not load korvel.so\r\n" + Reason + "\r\n");
}
