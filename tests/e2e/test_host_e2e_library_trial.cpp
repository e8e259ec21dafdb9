// test_host_e2e_library_trial.cpp - the real host under Xvfb against game libraries
// that fault while being loaded (a segmentation fault, an abort, a load that never
// ends), present at start-up or copied in while a game runs, and against the real
// game rebuilt with its state laid out otherwise. The host tries each new library
// in a process of its own first: it must run on, with the old game still drawing,
// and say why in the log.
#include "host_e2e_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <stdio.h>

#ifndef PROBE_GAME_CRASHING_PATH
#error "PROBE_GAME_CRASHING_PATH must name the probe library that crashes while loaded"
#endif
#ifndef KORVEL_CHANGED_STATE_PATH
#error "KORVEL_CHANGED_STATE_PATH must name the game library built with a changed state"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

// The sanitizer build's handler reports a segmentation fault and exits with 1.
static const std::string SegfaultEnding = TARNWICK_SANITIZED ? "exit status 1" : "Segmentation fault";

struct FaultingLibrary
{
    const char *Name;
    const char *Path;
    std::string Reason;
    bool RunsOutOfTime; // its trial lasts the whole time limit
};

static const std::vector<FaultingLibrary> &FaultingLibraries()
{
    static const std::vector<FaultingLibrary> Libraries = {
        {"a segmentation fault while loaded", PROBE_GAME_CRASHING_PATH, "crashed while loading (" + SegfaultEnding + ")",
         false},
        {"an abort while loaded", PROBE_GAME_ABORTING_PATH, "crashed while loading (Aborted)", false},
        {"a load that never ends", PROBE_GAME_HANGING_PATH, "did not finish loading in 10 s", true},
    };
    return Libraries;
}

// The processes whose parent is Parent (read from /proc).
static std::vector<pid_t> ChildrenOf(pid_t Parent)
{
    std::vector<pid_t> Children;
    DIR *Processes = opendir("/proc");
    if (!Processes)
    {
        return Children;
    }
    while (dirent *Entry = readdir(Processes))
    {
        pid_t Pid = (pid_t)atoi(Entry->d_name);
        if (Pid <= 0)
        {
            continue;
        }
        std::string Stat = ReadTextFile("/proc/" + std::string(Entry->d_name) + "/stat");
        size_t NameEnd = Stat.rfind(')');
        int ParentPid = 0;
        char State = 0;
        if (NameEnd != std::string::npos && sscanf(Stat.c_str() + NameEnd + 1, " %c %d", &State, &ParentPid) == 2 &&
            ParentPid == Parent)
        {
            Children.push_back(Pid);
        }
    }
    closedir(Processes);
    return Children;
}

// Gone, or ended and waiting for whoever took it over to collect it.
static bool ProcessEnded(pid_t Pid)
{
    std::string Stat = ReadTextFile("/proc/" + std::to_string(Pid) + "/stat");
    size_t NameEnd = Stat.rfind(')');
    return NameEnd == std::string::npos || Stat.compare(NameEnd + 1, 3, " Z ") == 0 ||
           Stat.compare(NameEnd + 1, 3, " X ") == 0;
}

class HostLibraryTrialEndToEnd : public HostEndToEnd
{
  protected:
    std::string Library() { return Bundle + "/korvel.so"; }

    std::string Refusal(const std::string &Reason)
    {
        return "Could not load korvel.so\r\n" + Library() + ": " + Reason + "\r\n";
    }

    // The log holds Text as whole lines (a line still being written does not count).
    bool WaitForLog(const std::string &Text, double Seconds = 60)
    {
        return WaitUntil(Seconds, [&] { return LogText().find(Text) != std::string::npos; });
    }

    // Starts the host in the bundle made and waits for its window; a start-up that
    // waits for a hanging library's trial to run out takes that much longer.
    void LaunchAndWaitForWindow()
    {
        Probe = {Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display));
        int Status = -1;
        bool Exited = false;
        ASSERT_TRUE(WaitUntil(60, [&] {
            Exited = HostHasExited(&Host, &Status);
            return Exited || !(Window = FindHostWindow(Server.Display)).empty();
        }));
        ASSERT_FALSE(Exited) << "the host ended with status " << Status << "; log: " << LogText();
        Focus();
    }

    // Escape ends the host normally (in the sanitizer build: without a report).
    void EndWithEscape()
    {
        Focus();
        Xdo({"key", "Escape"});
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
        EXPECT_EQ(Status, 0);
    }

    // The host's one trial process, once it has started one.
    pid_t WaitForTrialProcess()
    {
        std::vector<pid_t> Children;
        EXPECT_TRUE(WaitUntil(60, [&] { return !(Children = ChildrenOf(Host.Pid)).empty(); }))
            << "no trial process; log: " << LogText();
        return Children.empty() ? 0 : Children[0];
    }

    // Two screenshots of the window differ: the game is drawing.
    bool PictureMoves()
    {
        Screenshot First, Later;
        std::string Path = Bundle + "/shot.png";
        if (!TakeScreenshot(Server.Display, Window, Path, &First))
        {
            return false;
        }
        return WaitUntil(30, [&] { return TakeScreenshot(Server.Display, Window, Path, &Later) && Later.Rgb != First.Rgb; });
    }
};

TEST_F(HostLibraryTrialEndToEnd, ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame)
{
    for (const FaultingLibrary &Case : FaultingLibraries())
    {
        SCOPED_TRACE(Case.Name);
        Bundle = MakeBundle(Case.Path);
        ASSERT_FALSE(Bundle.empty());
        ASSERT_NO_FATAL_FAILURE(LaunchAndWaitForWindow());
        ASSERT_TRUE(WaitForLog(Refusal(Case.Reason))) << LogText();
        EXPECT_EQ(LogText(), "Log File\r\n" + Refusal(Case.Reason));
        EXPECT_TRUE(ChildrenOf(Host.Pid).empty()) << "the trial process is gone";

        // The loop runs without the game: it takes the key and ends normally.
        ASSERT_NO_FATAL_FAILURE(EndWithEscape());
        EXPECT_EQ(ReadTextFile(Bundle + "/data/probe.txt"), "");
        RemoveBundle(Bundle);
        Bundle.clear();
    }
}

TEST_F(HostLibraryTrialEndToEnd, ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(30, [](const ProbeFrame &) { return true; }));

    std::string Expected = "Log File\r\n";
    for (const FaultingLibrary &Case : FaultingLibraries())
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_TRUE(CopyInPlace(Case.Path, Library()));
        long long TrialSeenNs = 0;
        if (Case.RunsOutOfTime)
        {
            ASSERT_GT(WaitForTrialProcess(), 0);
            TrialSeenNs = (long long)(SecondsNow() * 1e9);
        }
        Expected += Refusal(Case.Reason);
        ASSERT_TRUE(WaitForLog(Expected)) << LogText();
        long long RefusedNs = (long long)(SecondsNow() * 1e9);
        EXPECT_EQ(LogText(), Expected);

        // The old game draws on.
        ProbeFrame After;
        ASSERT_TRUE(WaitForFrame(0, [&](const ProbeFrame &F) { return F.TimeNs > RefusedNs; }, &After)) << LogText();
        ASSERT_TRUE(WaitForFrame(After.Frame + 30, [](const ProbeFrame &) { return true; })) << LogText();
        std::vector<ProbeFrame> All = Frames();
        int DuringTrial = 0;
        for (size_t Index = 0; Index < All.size(); ++Index)
        {
            ASSERT_EQ(All[Index].Frame, Index) << "no frame lost";
            ASSERT_EQ(All[Index].Build, 1) << "frame " << Index << " is not the old library's";
            DuringTrial += All[Index].TimeNs > TrialSeenNs && All[Index].TimeNs < RefusedNs;
        }
        // The frames never waited for the trial, not even for one that ran out of time.
        if (Case.RunsOutOfTime)
        {
            EXPECT_GT(DuringTrial, 30) << "the game stood still while the library was tried";
        }
    }
    EXPECT_EQ(LogText(), Expected);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(HostLibraryTrialEndToEnd, TheRealGameRebuiltWithAnotherStateLayoutIsRefusedAndDrawsOn)
{
    Bundle = MakeBundle(KORVEL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
    ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
    ASSERT_TRUE(PictureMoves()) << "the game does not draw; log: " << LogText();

    // The same build copied in again lays its state out alike: taken.
    std::string Expected = "Log File\r\n";
    ASSERT_TRUE(CopyInPlace(KORVEL_PATH, Library()));
    Expected += "Reloaded korvel.so\r\n";
    ASSERT_TRUE(WaitForLog(Expected)) << LogText();

    // One field more in GameState: the running game's memory does not fit it.
    ASSERT_TRUE(CopyInPlace(KORVEL_CHANGED_STATE_PATH, Library()));
    Expected += Refusal("its game state is laid out differently from the running game's; restart to use it");
    ASSERT_TRUE(WaitForLog(Expected)) << LogText();
    EXPECT_TRUE(PictureMoves()) << "the game stopped drawing; log: " << LogText();
    EXPECT_EQ(LogText(), Expected);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

// Should the host's own load still end it after a trial that passed, the log
// names the file it was loading.
TEST_F(HostLibraryTrialEndToEnd, AFaultInTheHostsOwnLoadLeavesTheFileInTheLog)
{
    const std::string Ended = "the program ended while loading it, after a trial that passed";
    int Status = 0;

    // At start-up.
    Bundle = MakeBundle(PROBE_GAME_CRASHING_OUTSIDE_TRIAL_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display));
    ASSERT_TRUE(WaitForHostExit(&Host, 60, &Status));
    EXPECT_NE(Status, 0);
    EXPECT_EQ(LogText(), "Log File\r\n" + Refusal(Ended));
    RemoveBundle(Bundle);

    // On reload.
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));
    ASSERT_TRUE(CopyInPlace(PROBE_GAME_CRASHING_OUTSIDE_TRIAL_PATH, Library()));
    ASSERT_TRUE(WaitForHostExit(&Host, 60, &Status));
    EXPECT_NE(Status, 0);
    EXPECT_EQ(LogText(), "Log File\r\n" + Refusal(Ended));
}

TEST_F(HostLibraryTrialEndToEnd, AQuitRequestDuringATrialEndsTheHostAndTheTrial)
{
    // At start-up, waiting for a library that never finishes loading.
    Bundle = MakeBundle(PROBE_GAME_HANGING_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display));
    pid_t Trial = WaitForTrialProcess();
    ASSERT_GT(Trial, 0);
    kill(Host.Pid, SIGTERM);
    int Status = 0;
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status)) << "the host did not end";
    EXPECT_TRUE(WaitUntil(30, [&] { return ProcessEnded(Trial); })) << "the trial outlived the host";
    RemoveBundle(Bundle);

    // While a game runs.
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));
    ASSERT_TRUE(CopyInPlace(PROBE_GAME_HANGING_PATH, Library()));
    Trial = WaitForTrialProcess();
    ASSERT_GT(Trial, 0);
    kill(Host.Pid, SIGTERM); // a quit request, as from the desktop
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status)) << "the host did not end";
    EXPECT_EQ(Status, 0);
    EXPECT_TRUE(WaitUntil(30, [&] { return ProcessEnded(Trial); })) << "the trial outlived the host";
    EXPECT_EQ(LogText(), "Log File\r\n");
}
