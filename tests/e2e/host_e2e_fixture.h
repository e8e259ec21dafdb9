// host_e2e_fixture.h - the fixture of the end-to-end tests: a private Xvfb, a
// bundle with the real host and a game library, the host started in it and its
// window found, key events through xdotool, and the probe's records and the log
// read back. It is also the Linux launcher of the scenarios both platforms run
// (host_scenarios.h).
#pragma once

#include "e2e_support.h"
#include "host_scenarios.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif
#ifndef PROBE_GAME_WITHOUT_AUDIO_PATH
#error "PROBE_GAME_WITHOUT_AUDIO_PATH must name the probe library without its audio export"
#endif
#ifndef PROBE_GAME_REBUILT_PATH
#error "PROBE_GAME_REBUILT_PATH must name the rebuilt probe library"
#endif
#ifndef TARNWICK_SANITIZED
#define TARNWICK_SANITIZED 0
#endif

class HostEndToEnd : public ::testing::Test, public HostLauncher
{
  protected:
    void SetUp() override { ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start"; }

    void TearDown() override
    {
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    // Starts the host with the given game library and waits for its window.
    void Launch(const std::string &Library)
    {
        Bundle = MakeBundle(Library);
        ASSERT_FALSE(Bundle.empty());
        ASSERT_NO_FATAL_FAILURE(LaunchInBundle());
        // The window shows before the context is made and the first frame drawn;
        // events sent before that frame would meet no frame to be counted in.
        if (Library == PROBE_GAME_PATH || Library == PROBE_GAME_REBUILT_PATH)
        {
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !Frames().empty(); })) << "no frame; log: " << LogText();
        }
    }

    // The same in a bundle already made (and changed) by the test.
    void LaunchInBundle(const std::string &StandardErrorPath = "")
    {
        ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow(StandardErrorPath));
    }

    // Every run here opens SDL's dummy audio device, whose open block lands in the
    // log at a moment of its own, after the window is up; the audio tests check it,
    // and here the log is read without it (also when caught half written), and
    // without the line that says there is no gamepad (the gamepad's tests check it).
    std::string LogText()
    {
        std::string Text = WithoutRendererStartUp(ReadTextFile(Bundle + "/data/log.txt"));
        const std::string Heading = "--- Audio ------\r\n";
        const std::string Format = "SampleRate: 48000\r\nSampleSize: 4\r\nChannelCount: 2\r\nBufferSize: 2400\r\n\r\n";
        size_t At = Text.find(Heading);
        if (At != std::string::npos &&
            (Text.compare(At + Heading.size(), Format.size(), Format) == 0 || At + Heading.size() == Text.size()))
        {
            Text.erase(At, std::min(Heading.size() + Format.size(), Text.size() - At));
        }
        const std::string NoGamepad = std::string(NoGamepadLine) + "\r\n";
        At = Text.find(NoGamepad);
        if (At != std::string::npos)
        {
            Text.erase(At, NoGamepad.size());
        }
        return Text;
    }

    // Waits for the paused picture: the probe's clear colour at 1280 pixels wide
    // (0, 128, 191) dimmed by half, away from the word in the middle.
    bool WaitForPausedPicture()
    {
        Screenshot Shot;
        return WaitUntil(HungSeconds, [&] {
            if (!TakeScreenshot(Server.Display, Window, Bundle + "/paused.png", &Shot) || Shot.Width < 40)
            {
                return false;
            }
            const unsigned char *P = Shot.At(20, 20);
            return P[0] <= 2 && abs(P[1] - 64) <= 3 && abs(P[2] - 96) <= 3;
        });
    }

    // The launcher of the shared scenarios.
    void MakeBundleWith(GameLibrary Library) override
    {
        Bundle = MakeBundle(LibraryPath(Library));
        ASSERT_FALSE(Bundle.empty());
    }

    bool StartInBundle(HostProcess *Process, const std::string &StandardErrorPath = "") override
    {
        return StartHost(Process, Bundle, Server.Display, {}, StandardErrorPath);
    }

    void Finish() override
    {
        StopHost(&Host);
        RemoveBundle(Bundle);
        Bundle.clear();
    }

    std::string LibraryPath(GameLibrary Library) override
    {
        switch (Library)
        {
        case GameLibrary::None: return "";
        case GameLibrary::Probe: return PROBE_GAME_PATH;
        case GameLibrary::ProbeRebuilt: return PROBE_GAME_REBUILT_PATH;
        case GameLibrary::ProbeWithoutAudio: return PROBE_GAME_WITHOUT_AUDIO_PATH;
#ifdef PROBE_GAME_SLOW_TRIAL_PATH // the trial's builds are given to host_e2e_tests only
        case GameLibrary::ProbeCrashing: return PROBE_GAME_CRASHING_PATH;
        case GameLibrary::ProbeAborting: return PROBE_GAME_ABORTING_PATH;
        case GameLibrary::ProbeHanging: return PROBE_GAME_HANGING_PATH;
        case GameLibrary::ProbeOtherLayout: return PROBE_GAME_OTHER_LAYOUT_PATH;
        case GameLibrary::ProbeCrashingOutsideTrial: return PROBE_GAME_CRASHING_OUTSIDE_TRIAL_PATH;
        case GameLibrary::ProbeCrashingFirstFrameOutsideTrial: return PROBE_GAME_CRASHING_FIRST_FRAME_OUTSIDE_TRIAL_PATH;
        case GameLibrary::ProbeSlowTrial: return PROBE_GAME_SLOW_TRIAL_PATH;
#endif
        default: ADD_FAILURE() << "this test program is not given that library"; return "";
        }
    }

    std::string LibraryName() override { return "korvel.so"; }
    std::string LoggedLibraryPath() override { return LibraryInBundle(); }

    // Cut inside its last loadable segment: the loader would map pages past the end.
    long CutLength(const std::string &Library, std::string *Reason) override
    {
        *Reason = "a loadable segment past the end of the file (cut short?)";
        return LoadableEnd(Library) - 100;
    }

    std::vector<std::string> GameLogLines() override { return LogLines(LogText()); }
    bool FeedsAudio() override { return true; }

    // SIGTERM: a quit request, as from the desktop.
    void RequestQuit(HostProcess *Process, const std::string &) override { kill(Process->Pid, SIGTERM); }
    void EndWithoutWindow(HostProcess *Process) override { kill(Process->Pid, SIGTERM); }

    // A trial is a fork of the host: its child.
    std::vector<pid_t> TrialProcesses() override { return ChildProcesses(Host.Pid); }

    std::vector<FaultingLibrary> FaultingLibraries() override
    {
        // The sanitizer build's handler reports a segmentation fault and exits with 1.
        const std::string Segfault = TARNWICK_SANITIZED ? "exit status 1" : "Segmentation fault";
        return {
            {"a segmentation fault while loaded", GameLibrary::ProbeCrashing, "crashed while loading (" + Segfault + ")",
             false},
            {"an abort while loaded", GameLibrary::ProbeAborting, "crashed while loading (Aborted)", false},
            {"a load that never ends", GameLibrary::ProbeHanging, "did not finish loading in 10 s", true},
        };
    }

    std::string NoSuchFileText() override { return "No such file or directory"; }
    std::string IsADirectoryText() override { return "Is a directory"; }
    std::string StandardErrorLineEnd() override { return "\n"; }

    std::string LoaderCaughtFault() override { return ""; }
    bool WindowCanPassTheDriversLimit() override { return true; }
};
