// host_scenarios.h - the real host's end-to-end scenarios, one body each, run by
// both launchers: the Linux host (host_e2e_fixture.h) and the Windows build's
// tarnwick.exe under Wine (tests/windows). A launcher starts its host in a fresh
// bundle with the game library asked for; the scenario drives the window with X
// events and reads the probe's records and the log back.
#pragma once

#include "e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game library a bundle gets: none, or a build of the probe.
enum class GameLibrary
{
    None,
    Probe,
    ProbeRebuilt,      // tells itself apart in every record (Build 2)
    ProbeWithoutAudio, // lacks GameGenerateAudioSamples
};

class HostLauncher
{
  public:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;
    ProbeReader Probe;

    virtual ~HostLauncher() = default;

    // Makes a bundle with the library, starts the host in it and waits for its
    // window (focused), and with a probe that updates, for its first frame. Fatal
    // failures: call through ASSERT_NO_FATAL_FAILURE.
    virtual void LaunchWith(GameLibrary Library) = 0;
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
    // Starts a second host in the same bundle, its standard error into a file.
    virtual bool StartSecondHost(HostProcess *Second, const std::string &StandardErrorPath) = 0;
    // Asks a host to quit as the desktop would.
    virtual void RequestQuit(HostProcess *Process, const std::string &ItsWindow) = 0;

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
