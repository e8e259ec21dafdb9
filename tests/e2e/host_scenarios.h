// host_scenarios.h - the real host's end-to-end scenarios, one body each, run by
// both launchers: the Linux host (host_e2e_fixture.h) and the Windows build's
// tarnwick.exe under Wine (tests/windows). A launcher starts its host in a fresh
// bundle with the game library asked for; the scenario drives the window with X
// events and reads the probe's records and the log back.
#pragma once

#include "e2e_support.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

// The game library a bundle gets: none, or a build of the probe.
enum class GameLibrary
{
    None,
    Probe,
    ProbeRebuilt,      // tells itself apart in every record (Build 2)
    ProbeWithoutAudio, // lacks GameGenerateAudioSamples
    ProbeCrashing,     // a segmentation fault while loaded
    ProbeAborting,     // an abort while loaded
    ProbeHanging,      // a load that never ends
    ProbeOtherLayout,  // its state laid out otherwise (Build 4)
    ProbeCrashingOutsideTrial,           // passes its trial, then faults in the host's own load
    ProbeCrashingFirstFrameOutsideTrial, // passes its trial, then faults in the host's first frame
    ProbeSlowTrial, // a good library whose trial waits while data/hold-trial lies there (Build 5)
};

// A library that faults while being loaded, and what the host logs for it.
struct FaultingLibrary
{
    const char *Name;
    GameLibrary Library;
    std::string Reason;
    bool RunsOutOfTime; // its trial lasts the whole time limit
};

// What a run says on standard error (or in a message box) about data/log.txt.
enum class LogPathSaid
{
    Nothing,
    LinkRefused,
    NotARegularFile,
    ADirectory,
    NoDataDirectory,
};

// A row of the log-path table: something put at data/log.txt (or data/ taken away)
// by shell commands run in the bundle.
struct LogPathCase
{
    const char *Name;
    const char *Setup;
    LogPathSaid Said;
    bool Runs; // false: the host ends with status 1 before writing anything
    bool Logs; // data/log.txt is the host's own log afterwards
};
extern const LogPathCase LogPathCases[7];
void PrintTo(const LogPathCase &Case, std::ostream *Out);

class HostLauncher
{
  public:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;
    ProbeReader Probe;

    virtual ~HostLauncher() = default;

    // Makes a fresh bundle (Bundle) holding the host, the library and a data/ with
    // the renderer's shaders.
    virtual void MakeBundleWith(GameLibrary Library) = 0;
    // Starts a host in Bundle, its standard error into a file when a path is given.
    virtual bool StartInBundle(HostProcess *Process, const std::string &StandardErrorPath = "") = 0;
    // The limit on a wait for a host's window: a start-up that waits out a hanging
    // library's trial, or starts Wine, takes longer than other steps.
    virtual double StartUpSeconds() { return HungSeconds; }
    // Ends what LaunchWith started and removes the bundle, for a second launch.
    virtual void Finish() = 0;
    // A build of the probe for this platform.
    virtual std::string LibraryPath(GameLibrary Library) = 0;
    // "korvel.so" or "korvel.dll"; and the library's path as the host logs it.
    virtual std::string LibraryName() = 0;
    virtual std::string LoggedLibraryPath() = 0;
    // Where a copy of Library must be cut for the host's check to refuse it, and why.
    virtual long CutLength(const std::string &Library, std::string *Reason) = 0;
    // The log's complete lines less those of the platform's drivers at start-up (the
    // renderer's identity, the audio device's block or its failure).
    virtual std::vector<std::string> GameLogLines() = 0;
    // Whether the game is handed audio in these runs (a device the host can feed).
    virtual bool FeedsAudio() = 0;
    // Asks a host to quit as the desktop would.
    virtual void RequestQuit(HostProcess *Process, const std::string &ItsWindow) = 0;
    // Ends a host that has no window yet (its start-up waits for a trial): a quit
    // request where the platform has one for a windowless program, else a kill.
    virtual void EndWithoutWindow(HostProcess *Process) = 0;
    // The processes trying a library for the host of this bundle, once they load it.
    virtual std::vector<pid_t> TrialProcesses() = 0;
    // The libraries that fault while loaded, with the reasons this platform gives.
    virtual std::vector<FaultingLibrary> FaultingLibraries() = 0;
    // The system's texts for a file that is not there and for a directory where a
    // file was wanted, and how a line of standard error ends.
    virtual std::string NoSuchFileText() = 0;
    virtual std::string IsADirectoryText() = 0;
    virtual std::string StandardErrorLineEnd() = 0;
    // A host that could not start has said why; where it also shows a message box,
    // the user's answer to it.
    virtual void AnswerStartFailure() {}
    // Where the system's loader itself catches a fault in a library's initialiser,
    // its text for it (the load fails, the program goes on); "" where the fault
    // ends the program.
    virtual std::string LoaderCaughtFault() = 0;
    // Whether a window can be made larger than the OpenGL driver draws (false where
    // the system keeps windows to the screen first): the host then logs its limit.
    virtual bool WindowCanPassTheDriversLimit() = 0;

    // Makes a bundle with the library, starts the host in it and waits for its
    // window (focused), and with a probe that updates, for its first frame. Fatal
    // failures: call through ASSERT_NO_FATAL_FAILURE.
    void LaunchWith(GameLibrary Library)
    {
        ASSERT_NO_FATAL_FAILURE(MakeBundleWith(Library));
        ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());
        if (RunsFrames(Library))
        {
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !Frames().empty(); }))
                << "no frame; log: " << ReadTextFile(LogPath());
        }
    }

    // Starts the host in the bundle made and waits for its window, focused.
    void StartAndWaitForWindow(const std::string &StandardErrorPath = "")
    {
        Probe = {Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartInBundle(&Host, StandardErrorPath));
        int Status = -1;
        bool Exited = false;
        ASSERT_TRUE(WaitUntil(StartUpSeconds(), [&] {
            Exited = HostHasExited(&Host, &Status);
            return Exited || !(Window = FindHostWindow(Server.Display)).empty();
        })) << "no window titled Tarnwick; log: " << ReadTextFile(LogPath());
        ASSERT_FALSE(Exited) << "the host ended with status " << Status << "; log: " << ReadTextFile(LogPath());
        ASSERT_NO_FATAL_FAILURE(FindAndFocusWindow());
    }

    static bool RunsFrames(GameLibrary Library)
    {
        return Library == GameLibrary::Probe || Library == GameLibrary::ProbeRebuilt ||
               Library == GameLibrary::ProbeOtherLayout || Library == GameLibrary::ProbeSlowTrial;
    }

    std::string LogPath() { return Bundle + "/data/log.txt"; }
    std::string LibraryInBundle() { return Bundle + "/" + LibraryName(); }

    // Keyboard events go to the focused window (the pointer is moved inside it too).
    void Focus() { ASSERT_TRUE(FocusWindow(Server.Display, Window)); }
    // Finds the host's window and focuses it, again until that holds: a window can
    // be replaced while the host starts (a context made anew takes a new window).
    void FindAndFocusWindow()
    {
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
            Window = FindHostWindow(Server.Display);
            return !Window.empty() && FocusWindow(Server.Display, Window);
        })) << "no window titled Tarnwick took the focus";
    }
    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    std::vector<ProbeFrame> Frames() { return Probe.Read(); }
    unsigned LastFrame() { return Probe.LastFrame(); }
    // A frame numbered after AfterFrame that satisfies Condition, within HungSeconds.
    template <typename F> bool WaitForFrame(unsigned AfterFrame, F Condition, ProbeFrame *Found = nullptr)
    {
        return Probe.WaitForFrame(HungSeconds, AfterFrame, Condition, Found);
    }
    bool WaitForSize(int Width, int Height, WindowGeometry *Geometry)
    {
        return WaitUntil(HungSeconds, [&] {
            return GetWindowGeometry(Server.Display, Window, Geometry) && Geometry->Width == Width &&
                   Geometry->Height == Height;
        });
    }
    // Moves the window's top-left corner to X, Y and waits until it is there.
    bool MoveWindow(int X, int Y, WindowGeometry *Geometry)
    {
        Xdo({"windowmove", "--sync", Window, std::to_string(X), std::to_string(Y)});
        return WaitUntil(HungSeconds, [&] {
            return GetWindowGeometry(Server.Display, Window, Geometry) && Geometry->X == X && Geometry->Y == Y;
        });
    }
    // Escape on the focused window ends the host normally (in the sanitizer build:
    // without a leak).
    void EndWithEscape()
    {
        Focus();
        Xdo({"key", "Escape"});
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "Escape did not end the host";
        EXPECT_EQ(Status, 0);
    }
};

// The scenarios, in the order a reader meets the host's behaviour.
void StartsLoggingAndFeedsTheGameFixedFrameTimes(HostLauncher &H);
void WithoutTheGameLibraryLogsItAndKeepsRunning(HostLauncher &H);
void ALibraryWithOnlyOneGameExportIsNotCalled(HostLauncher &H);
void EscapeEndsAfterTheFrameInProgress(HostLauncher &H);
void AltF4AndClosingTheWindowEndTheProgram(HostLauncher &H);
void KeysArriveAsTransitionsWithoutRepeats(HostLauncher &H);
void PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre(HostLauncher &H);
void AltEnterCoversTheScreenAndRestoresThePlacement(HostLauncher &H);
void AResizeReachesTheGame(HostLauncher &H);
void MouseIsInClientPixelsFromTheBottomLeft(HostLauncher &H);
void ARebuiltLibraryTakesOverAndABrokenOneIsRefused(HostLauncher &H);
void ASecondInstanceLeavesTheFirstOnesLogAlone(HostLauncher &H);
void ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame(HostLauncher &H);
void ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn(HostLauncher &H);
void AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn(HostLauncher &H);
void AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan(HostLauncher &H);
void AQuitRequestDuringATrialEndsTheHostAndTheTrial(HostLauncher &H);
void NothingOutsideDataIsTouched(HostLauncher &H, const LogPathCase &Case);
void AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn(HostLauncher &H);
