// test_windows_host.cpp - the Windows build's real tarnwick.exe under Wine on a
// private Xvfb: Wine maps the window onto X (so xdotool's key and pointer events
// arrive as Win32 key messages with their lParam bits) and WGL onto Mesa (so the
// context, its identity lines and the pictures are real). The game library is
// either the real korvel.dll with the real data/, or the probe game cross-built
// as a DLL, which writes what the host handed it each frame.
//
// All cases share one Wine prefix in a temporary directory: its first start
// (wineboot) takes tens of seconds. When Wine cannot run on this machine at all,
// every case fails and says why: a Windows build left untested is never a pass.
#include "e2e_support.h"
#include "host.h"
#include "host_scenarios.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#ifndef WINDOWS_BUILD_DIR
#error "WINDOWS_BUILD_DIR must name the Windows build's directory"
#endif
#ifndef WINDOWS_PROBE_DIR
#error "WINDOWS_PROBE_DIR must name the directory of the probe game DLLs"
#endif

// Wine's .NET and HTML engines are not wanted (their installers would ask).
static const char WineOverrides[] = "mscoree,mshtml=";
// The same, and no audio driver at all: the system then cannot even enumerate
// audio devices, whatever sound hardware or server the machine has.
static const char WineOverridesWithoutAudio[] =
    "WINEDLLOVERRIDES=mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=";
// Only Wine's ALSA driver, over an ALSA configuration that defines no device: the
// devices can be enumerated, but there is no endpoint.
static const char WineOverridesOnlyAlsa[] =
    "WINEDLLOVERRIDES=mscoree,mshtml=;winepulse.drv,wineoss.drv,winecoreaudio.drv=";

// The shared Wine prefix, made once for the whole run.
class WinePrefix : public ::testing::Environment
{
  public:
    static std::string Directory;
    static std::string Unavailable; // why Wine cannot run here; empty when it can

    void SetUp() override
    {
        int Status = -1;
        std::string Version = RunOnDisplay(-1, {"wine", "--version"}, &Status);
        if (Status != 0 || Version.rfind("wine-", 0) != 0)
        {
            Unavailable = "'wine --version' does not run (status " + std::to_string(Status) + ")";
            return;
        }
        char Template[] = "/tmp/tarnwick-e2e-wine-XXXXXX";
        if (!mkdtemp(Template))
        {
            Unavailable = "no temporary directory for the Wine prefix";
            return;
        }
        Directory = Template;
        // Every Wine process of this run (the host, wineboot, wineserver) shares
        // the prefix; the installers for .NET and the HTML engine are not wanted.
        setenv("WINEPREFIX", (Directory + "/prefix").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", WineOverrides, 1);
        double Start = SecondsNow();
        RunOnDisplay(-1, {"wineboot", "--init"}, &Status, 300);
        if (Status != 0)
        {
            Unavailable = "'wineboot --init' failed (status " + std::to_string(Status) + ") after " +
                          std::to_string((int)(SecondsNow() - Start)) + " s";
            return;
        }
        // A program that faults is ended with its report, as on a Windows machine
        // without anyone at it, rather than held behind a dialog waiting for a click.
        RunOnDisplay(-1, {"wine", "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                          "REG_DWORD", "/d", "0", "/f"},
                     &Status);
        if (Status != 0)
        {
            Unavailable = "the crash dialog could not be turned off (status " + std::to_string(Status) + ")";
            return;
        }
        StopWineServer();
    }

    void TearDown() override
    {
        if (!Directory.empty())
        {
            StopWineServer();
            RemoveBundle(Directory);
        }
    }

    // Ends every process of the prefix (the host's explorer and services go with it),
    // so the next case starts Wine afresh on its own X server.
    static void StopWineServer()
    {
        RunOnDisplay(-1, {"wineserver", "-k"}, nullptr, HungSeconds);
        RunOnDisplay(-1, {"wineserver", "-w"}, nullptr, HungSeconds);
    }
};
std::string WinePrefix::Directory;
std::string WinePrefix::Unavailable;

static ::testing::Environment *const WinePrefixEnvironment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

class WindowsHost : public ::testing::Test, public HostLauncher
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(WinePrefix::Unavailable.empty())
            << "Wine cannot run on this machine: " << WinePrefix::Unavailable
            << ". The Windows build cannot be tested here (see scripts/setup.sh).";
        ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start";
    }

    void TearDown() override
    {
        StopHost(&Host);
        WinePrefix::StopWineServer();
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    // A temporary directory with tarnwick.exe, the given DLL as korvel.dll (none
    // when empty) and data/: the Windows build's own, or one with only the
    // renderer's shaders (without them each program logs its failed link).
    void MakeWindowsBundle(const std::string &GameLibrary, bool WithData)
    {
        char Template[] = "/tmp/tarnwick-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(Template));
        Bundle = Template;
        std::string Build = WINDOWS_BUILD_DIR;
        std::string Command = "cp \"" + Build + "/tarnwick.exe\" \"" + Bundle + "/\"";
        if (!GameLibrary.empty())
        {
            Command += " && cp \"" + GameLibrary + "\" \"" + Bundle + "/korvel.dll\"";
        }
        Command += WithData ? " && cp -r \"" + Build + "/data\" \"" + Bundle + "/data\""
                            : " && mkdir \"" + Bundle + "/data\" && cp -r \"" + Build + "/data/shaders\" \"" + Bundle +
                                  "/data/shaders\"";
        ASSERT_EQ(system(Command.c_str()), 0) << Command << " (is the Windows build made? run 'make windows')";
    }

    // Starts the host under Wine, in the bundle made or in a new one, and waits for
    // its window. Without an audio driver unless Environment says otherwise.
    void Launch(const std::string &GameLibrary, bool WithData = false,
                std::vector<std::string> Environment = {WineOverridesWithoutAudio})
    {
        if (Bundle.empty())
        {
            ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(GameLibrary, WithData));
        }
        Probe = {Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartHostWith(&Host, Bundle, {"wine", Bundle + "/tarnwick.exe"}, Server.Display, Environment));
        int Status = -1;
        bool Exited = false;
        ASSERT_TRUE(WaitUntil(StartUpSeconds(), [&] {
            Exited = HostHasExited(&Host, &Status);
            return Exited || !(Window = FindHostWindow(Server.Display)).empty();
        })) << "no window titled Tarnwick; log: " << LogText();
        ASSERT_FALSE(Exited) << "the host ended with status " << Status << "; log: " << LogText();
        ASSERT_NO_FATAL_FAILURE(FindAndFocusWindow());
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }

    // A whole line of the log.
    bool LogHas(const std::string &Line) { return LogText().find(Line + "\r\n") != std::string::npos; }

    // Distinct colours in a screenshot of the window (ImageMagick's import).
    int WindowColourCount()
    {
        int Status = -1;
        std::string Count =
            RunOnDisplay(Server.Display, {"import", "-window", Window, "-format", "%k", "info:"}, &Status);
        return Status == 0 ? atoi(Count.c_str()) : -1;
    }

    // The launcher of the shared scenarios: no audio driver, so the host runs silent.
    void MakeBundleWith(GameLibrary Library) override
    {
        ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(LibraryPath(Library), false));
    }

    bool StartInBundle(HostProcess *Process, const std::string &StandardErrorPath = "") override
    {
        return StartHostWith(Process, Bundle, {"wine", Bundle + "/tarnwick.exe"}, Server.Display,
                             {WineOverridesWithoutAudio}, StandardErrorPath);
    }

    // A new Wine process starts slowly on a busy machine, and a start-up may wait out
    // a trial that does the same.
    double StartUpSeconds() override { return 2 * HungSeconds; }

    void Finish() override
    {
        StopHost(&Host);
        WinePrefix::StopWineServer();
        RemoveBundle(Bundle);
        Bundle.clear();
    }

    std::string LibraryPath(GameLibrary Library) override
    {
        const std::string Probes = WINDOWS_PROBE_DIR;
        switch (Library)
        {
        case GameLibrary::None: return "";
        case GameLibrary::Probe: return Probes + "/probe_game.dll";
        case GameLibrary::ProbeRebuilt: return Probes + "/probe_game_rebuilt.dll";
        case GameLibrary::ProbeWithoutAudio: return Probes + "/probe_game_without_audio.dll";
        case GameLibrary::ProbeCrashing: return Probes + "/probe_game_crashing.dll";
        case GameLibrary::ProbeAborting: return Probes + "/probe_game_aborting.dll";
        case GameLibrary::ProbeHanging: return Probes + "/probe_game_hanging.dll";
        case GameLibrary::ProbeOtherLayout: return Probes + "/probe_game_other_layout.dll";
        case GameLibrary::ProbeCrashingOutsideTrial: return Probes + "/probe_game_crashing_outside_trial.dll";
        case GameLibrary::ProbeCrashingFirstFrameOutsideTrial:
            return Probes + "/probe_game_crashing_first_frame_outside_trial.dll";
        case GameLibrary::ProbeSlowTrial: return Probes + "/probe_game_slow_trial.dll";
        }
        return "";
    }

    std::string LibraryName() override { return "korvel.dll"; }

    // Wine shows the root of the file system as drive Z:.
    std::string LoggedLibraryPath() override
    {
        std::string Path = "Z:" + LibraryInBundle();
        std::replace(Path.begin(), Path.end(), '/', '\\');
        return Path;
    }

    // Cut in half: the later sections' bytes are gone.
    long CutLength(const std::string &Library, std::string *Reason) override
    {
        *Reason = "cut short: a section ends past the file's end";
        return FileSize(Library) / 2;
    }

    // Less the renderer's identity lines, the audio system's failure (no driver)
    // and the line that says there is no gamepad.
    std::vector<std::string> GameLogLines() override
    {
        std::vector<std::string> Lines = LogLines(WithoutRendererStartUp(LogText()));
        Lines.erase(std::remove(Lines.begin(), Lines.end(), "Could not create audio device enumerator"), Lines.end());
        Lines.erase(std::remove(Lines.begin(), Lines.end(), NoGamepadLine), Lines.end());
        return Lines;
    }

    bool FeedsAudio() override { return false; }

    // Escape on its focused window: taken once its loop runs (a close request
    // that came while Wine still set the window up ended it abnormally under load).
    void RequestQuit(HostProcess *, const std::string &ItsWindow) override
    {
        FocusWindow(Server.Display, ItsWindow);
        RunXdotool(Server.Display, {"key", "Escape"});
    }

    // A program without a window takes no quit request: it is killed (and left for
    // the test to collect), and its trial must see its host gone.
    void EndWithoutWindow(HostProcess *Process) override { kill(Process->Pid, SIGKILL); }

    // The host program of this bundle started again to try a library, once it is
    // loading the library's private copy (a file of the temporary directory mapped),
    // not just starting up.
    std::vector<pid_t> TrialProcesses() override
    {
        std::string Name = Bundle.substr(Bundle.rfind('/') + 1);
        std::string Found = RunOnDisplay(-1, {"pgrep", "-f", Name + ".*--try-game-library"});
        std::vector<pid_t> Loading;
        for (size_t Start = 0, End; (End = Found.find('\n', Start)) != std::string::npos; Start = End + 1)
        {
            std::string Pid = Found.substr(Start, End - Start);
            if (ReadTextFile("/proc/" + Pid + "/maps").find("/Temp/kvl") != std::string::npos)
            {
                Loading.push_back((pid_t)atoi(Pid.c_str()));
            }
        }
        return Loading;
    }

    std::vector<FaultingLibrary> FaultingLibraries() override
    {
        return {
            // Wine's loader catches the fault inside the library's initialiser itself
            // and refuses the library with the system's text for it.
            {"a segmentation fault while loaded", GameLibrary::ProbeCrashing, LoaderCaughtFault(), false},
            // The C runtime's abort ends the process with status 3.
            {"an abort while loaded", GameLibrary::ProbeAborting, "crashed while loading (exit status 3)", false},
            {"a load that never ends", GameLibrary::ProbeHanging, "did not finish loading in 10 s", true},
        };
    }

    // Windows' texts for system errors come without their line break; its lines
    // end in CR LF.
    std::string NoSuchFileText() override { return "File not found."; }
    std::string IsADirectoryText() override { return "Directory name invalid."; }
    std::string StandardErrorLineEnd() override { return "\r\n"; }

    // The host also says why in a message box, which waits for the user.
    void AnswerStartFailure() override
    {
        std::string Box;
        ASSERT_TRUE(WaitUntil(StartUpSeconds(), [&] {
            Box = RunOnDisplay(Server.Display, {"xdotool", "search", "--name", "^Tarnwick cannot start$"});
            return !Box.empty();
        })) << "no message box";
        Box = Box.substr(0, Box.find('\n'));
        // Found as soon as it is made; it takes the focus once it shows.
        ASSERT_TRUE(WaitUntil(StartUpSeconds(), [&] { return FocusWindow(Server.Display, Box); }))
            << "the message box never took the focus";
        Xdo({"key", "Return"});
    }

    std::string LoaderCaughtFault() override { return "No access to memory location."; }

    // Wine holds a window to the screen's size (its X window stays as large as
    // another client made it), before the driver's limit is reached.
    bool WindowCanPassTheDriversLimit() override { return false; }
};

// The host's check of a game library's bytes, on what the Windows build made.
TEST(WindowsBuild, TheGameLibraryPassesTheHostsDllCheckAndTheProgramDoesNot)
{
    std::string Dll = ReadTextFile(std::string(WINDOWS_BUILD_DIR) + "/korvel.dll");
    std::string Program = ReadTextFile(std::string(WINDOWS_BUILD_DIR) + "/tarnwick.exe");
    ASSERT_FALSE(Dll.empty()) << "no korvel.dll: run 'make windows'";
    ASSERT_FALSE(Program.empty()) << "no tarnwick.exe: run 'make windows'";
    const char *Reason = CheckPeDll((const u8 *)Dll.data(), Dll.size());
    EXPECT_EQ(Reason, nullptr) << Reason;
    EXPECT_STREQ(CheckPeDll((const u8 *)Program.data(), Program.size()), "not a DLL");
    // Cut inside its sections (bytes after the last section, such as a symbol
    // table, are never mapped, so a cut there would do no harm).
    EXPECT_NE(CheckPeDll((const u8 *)Dll.data(), Dll.size() / 2), nullptr) << "cut in half";
}

TEST_F(WindowsHost, TheGameRunsOnAWGLContextAndEndsOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(std::string(WINDOWS_BUILD_DIR) + "/korvel.dll", true));
    ASSERT_EQ(system(("touch \"" + Bundle + "/no-devices.conf\"").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(
        Launch("", true, {WineOverridesOnlyAlsa, "ALSA_CONFIG_PATH=" + Bundle + "/no-devices.conf"}));

    // Without an audio endpoint the open fails at the device and the game runs on silent.
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return LogHas("Failed to start audio device"); })) << LogText();
    EXPECT_NE(LogText().find("Could not create audio write device\r\nFailed to start audio device\r\n"),
              std::string::npos)
        << LogText();
    // The driver's identity: vendor, renderer, version, shading language version,
    // from a modern context (a legacy one logs "none" as the last).
    std::vector<std::string> Lines;
    size_t RendererLine = 0;
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] {
        Lines = LogLines(LogText());
        for (RendererLine = 1; RendererLine + 2 < Lines.size(); ++RendererLine)
        {
            if (Lines[RendererLine].find("llvmpipe") != std::string::npos)
            {
                return true;
            }
        }
        return false;
    })) << "no identity lines naming Mesa's llvmpipe; log: " << LogText();
    EXPECT_EQ(Lines[0], "Log File");
    EXPECT_FALSE(Lines[RendererLine - 1].empty()) << "vendor";
    EXPECT_GE(atoi(Lines[RendererLine + 1].c_str()), 3) << "version: " << Lines[RendererLine + 1];
    EXPECT_NE(Lines[RendererLine + 2], "none") << "the context is not a modern one";

    // A picture: the game's texts and shapes, not one flat colour.
    int Colours = 0;
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return (Colours = WindowColourCount()) >= 3; }))
        << "the window shows " << Colours << " colours; log: " << LogText();
    std::string Log = LogText();
    // The game library loaded, and the WGL set-up found its loader window, its
    // three extension functions and a context it could make current.
    for (const char *Failure : {"Could not load", "Couldnt set OpenGL context", "Couldnt get wgl",
                                "WGL Loader Window", "Unable to load gl function"})
    {
        EXPECT_EQ(Log.find(Failure), std::string::npos) << Failure << "; log: " << Log;
    }
    int Status = -1;
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, AnAudioEndpointIsOpenedInFloatAndFedEveryFrame)
{
    // ALSA's null device as the default output: Wine offers it as the system's
    // default endpoint, which takes samples and plays them nowhere.
    ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(LibraryPath(GameLibrary::Probe), false));
    ASSERT_EQ(system(("mkdir \"" + Bundle + "/home\" && printf 'pcm.!default { type null }\\n' > \"" + Bundle +
                      "/home/.asoundrc\"").c_str()),
              0);
    ASSERT_NO_FATAL_FAILURE(
        Launch("", false, {std::string("WINEDLLOVERRIDES=") + WineOverrides, "HOME=" + Bundle + "/home"}));

    ProbeFrame Later;
    ASSERT_TRUE(WaitForFrame(30, [](const ProbeFrame &) { return true; }, &Later)) << LogText();
    // The device's own rate and channels, 4-byte samples, a buffer of at least 50 ms.
    // The block follows the renderer's identity lines.
    std::vector<std::string> Lines = LogLines(LogText());
    EXPECT_EQ(Lines[0], "Log File");
    size_t Block = std::find(Lines.begin(), Lines.end(), "--- Audio ------") - Lines.begin();
    ASSERT_GE(Lines.size(), Block + 6) << LogText();
    int Rate = 0, Channels = 0, BufferFrames = 0;
    EXPECT_EQ(sscanf(Lines[Block + 1].c_str(), "SampleRate: %d", &Rate), 1);
    EXPECT_EQ(Lines[Block + 2], "SampleSize: 4");
    EXPECT_EQ(sscanf(Lines[Block + 3].c_str(), "ChannelCount: %d", &Channels), 1);
    EXPECT_EQ(sscanf(Lines[Block + 4].c_str(), "BufferSize: %d", &BufferFrames), 1);
    EXPECT_EQ(Lines[Block + 5], "") << "the block ends with an empty line";
    EXPECT_GT(Rate, 0);
    EXPECT_GT(Channels, 0);
    EXPECT_GE(BufferFrames, Rate / 20);

    // As the device plays, the frames find room in it again and again and ask the
    // game for samples, at most once a frame (a frame right after a top-up may find
    // the buffer still full; how often depends on how the device's thread is run).
    ProbeFrame Fed;
    EXPECT_TRUE(Probe.WaitForFrameWithin(Later.Frame, 600, [](const ProbeFrame &F) { return F.AudioCallCount >= 30; },
                                         &Fed))
        << "the game was asked for samples " << Frames().back().AudioCallCount << " times in "
        << Frames().back().Frame << " frames";
    for (const ProbeFrame &Frame : Frames())
    {
        ASSERT_LE(Frame.AudioCallCount, Frame.Frame) << "more than one request for samples a frame";
    }
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos) << LogText();
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, WithoutAGamepadItPlaysOnKeysAndSaysSoOnce)
{
    // XInput loads (Wine has it), and no controller is connected.
    ASSERT_NO_FATAL_FAILURE(Launch(LibraryPath(GameLibrary::Probe)));
    ProbeFrame Later;
    ASSERT_TRUE(WaitForFrame(0, [](const ProbeFrame &F) { return F.Frame >= 150; }, &Later)) << LogText();
    std::vector<std::string> Lines = LogLines(LogText());
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), NoGamepadLine), 1) << LogText();
    EXPECT_EQ(LogText().find("Gamepad"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("No gamepad interface"), std::string::npos) << LogText();

    // The keys as ever: the gamepad's part holds none of them.
    Focus();
    KeyHold Hold = HoldKeyForFrames(Server.Display, &Probe, "space", SlotSpace, 3);
    ASSERT_TRUE(Hold.Seen) << LogText();
    EXPECT_EQ(Hold.Tally.Presses, 1);
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, WithoutAModernContextALegacyOneIsMadeAndMissingEntryPointsAreNamed)
{
    // Mesa held to OpenGL 2.1: the 3.1 core context cannot be made, so the host
    // falls back to a legacy context on the same window.
    ASSERT_NO_FATAL_FAILURE(Launch("", false, {WineOverridesWithoutAudio, "MESA_GL_VERSION_OVERRIDE=2.1"}));
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return LogHas("none"); })) << LogText();
    std::vector<std::string> Lines = LogLines(LogText());
    size_t None = std::find(Lines.begin(), Lines.end(), "none") - Lines.begin();
    ASSERT_GE(None, 3u);
    EXPECT_EQ(Lines[None - 1].rfind("2.1", 0), 0u) << "version: " << Lines[None - 1];
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return LogHas("Unable to load gl function: glGetStringi"); })) << LogText();
    EXPECT_EQ(LogText().find("Couldnt set OpenGL context"), std::string::npos) << LogText();
    int Status = -1;
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

// The scenarios the Linux host runs too (host_scenarios.cpp), on tarnwick.exe.
TEST_F(WindowsHost, StartsLoggingAndFeedsTheGameFixedFrameTimes)
{
    StartsLoggingAndFeedsTheGameFixedFrameTimes(*this);
}

TEST_F(WindowsHost, WithoutTheGameLibraryLogsItAndKeepsRunning)
{
    ASSERT_NO_FATAL_FAILURE(WithoutTheGameLibraryLogsItAndKeepsRunning(*this));
    // No audio driver at all: the first audio step fails, the host runs on silent.
    EXPECT_TRUE(LogHas("Could not create audio device enumerator")) << LogText();
}

TEST_F(WindowsHost, ALibraryWithOnlyOneGameExportIsNotCalled)
{
    ALibraryWithOnlyOneGameExportIsNotCalled(*this);
}

TEST_F(WindowsHost, EscapeEndsAfterTheFrameInProgress)
{
    EscapeEndsAfterTheFrameInProgress(*this);
}

TEST_F(WindowsHost, AltF4AndClosingTheWindowEndTheProgram)
{
    AltF4AndClosingTheWindowEndTheProgram(*this);
}

TEST_F(WindowsHost, KeysArriveAsTransitionsWithoutRepeats)
{
    KeysArriveAsTransitionsWithoutRepeats(*this);
}

TEST_F(WindowsHost, PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre)
{
    PauseStopsGameFramesAndResumesWithTheKeysAsTheyAre(*this);
}

TEST_F(WindowsHost, AltEnterCoversTheScreenAndRestoresThePlacement)
{
    AltEnterCoversTheScreenAndRestoresThePlacement(*this);
}

TEST_F(WindowsHost, AResizeReachesTheGame)
{
    AResizeReachesTheGame(*this);
}

TEST_F(WindowsHost, MouseIsInClientPixelsFromTheBottomLeft)
{
    MouseIsInClientPixelsFromTheBottomLeft(*this);
}

TEST_F(WindowsHost, ARebuiltLibraryTakesOverAndABrokenOneIsRefused)
{
    ARebuiltLibraryTakesOverAndABrokenOneIsRefused(*this);
}

TEST_F(WindowsHost, ASecondInstanceLeavesTheFirstOnesLogAlone)
{
    ASecondInstanceLeavesTheFirstOnesLogAlone(*this);
}

// The trial of a new library, as the Linux host runs it (host_scenarios.cpp).
TEST_F(WindowsHost, ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame)
{
    ALibraryThatFaultsWhileLoadedAtStartUpLeavesTheHostRunningWithoutAGame(*this);
}

TEST_F(WindowsHost, ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn)
{
    ALibraryThatFaultsWhileLoadedIsRefusedOnReloadAndTheGameDrawsOn(*this);
}

TEST_F(WindowsHost, AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn)
{
    AGoodLibraryWhoseTrialIsSlowIsTakenWhileTheGameDrawsOn(*this);
}

TEST_F(WindowsHost, AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan)
{
    AFaultAfterAPassedTrialLeavesALogThatSaysWhatRan(*this);
}

TEST_F(WindowsHost, AQuitRequestDuringATrialEndsTheHostAndTheTrial)
{
    AQuitRequestDuringATrialEndsTheHostAndTheTrial(*this);
}

// Whatever stands at data/log.txt, or with no data/ at all, nothing outside data/
// changes. Wine follows a Unix link without a trace; the host tells it by where the
// opened file really lies.
class WindowsHostLogPath : public WindowsHost, public ::testing::WithParamInterface<LogPathCase>
{
};

TEST_P(WindowsHostLogPath, NothingOutsideDataIsTouched)
{
    NothingOutsideDataIsTouched(*this, GetParam());
}

INSTANTIATE_TEST_SUITE_P(WhateverStandsAtTheLogsPath, WindowsHostLogPath, ::testing::ValuesIn(LogPathCases),
                         [](const ::testing::TestParamInfo<LogPathCase> &Info) { return Info.param.Name; });

TEST_F(WindowsHost, AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn)
{
    AWindowPastTheDriversLimitIsKeptWithinItAndTheGameGoesOn(*this);
}

// A played moment recorded by the Windows build (its memory at the fixed address
// through VirtualAlloc, the file written through the Win32 backend) is matched
// hash for hash by the Windows build's headless tool.
TEST_F(WindowsHost, ARecordedGameIsMatchedByTheHeadlessTool)
{
    ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(std::string(WINDOWS_BUILD_DIR) + "/korvel.dll", true));
    const std::string Replay = Bundle + "/game.replay";
    ASSERT_NO_FATAL_FAILURE(Launch("", true, {WineOverridesWithoutAudio, "TARNWICK_RECORD=game.replay"}));
    Xdo({"keydown", "d"});
    Xdo({"keydown", "space"});
    // A few seconds of frames, read from the file as it grows.
    long Frames = 0;
    EXPECT_TRUE(WaitUntil(HungSeconds * 4, [&] { return (Frames = ReplayFramesRecorded(Replay)) >= 300; }))
        << "the replay has " << Frames << " frames; log: " << LogText();
    Xdo({"keyup", "d"});
    Xdo({"keyup", "space"});
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
    std::string Log = LogText();
    EXPECT_EQ(Log.find("could not be placed"), std::string::npos) << Log;
    // The snapshot holds what the game used (the write watch), not its whole 320 MiB.
    EXPECT_LT(FileSize(Replay), 16L << 20);
    size_t Recorded = Log.find("Recorded a replay of ");
    ASSERT_NE(Recorded, std::string::npos) << Log;
    std::string Count = Log.substr(Recorded + strlen("Recorded a replay of "));
    Count = Count.substr(0, Count.find(' '));

    int Status = -1;
    std::string Output = RunOnDisplay(
        -1, {"wine", std::string(WINDOWS_BUILD_DIR) + "/tarnwick-replay.exe", Replay, Bundle + "/korvel.dll"}, &Status,
        HungSeconds * 2);
    EXPECT_EQ(Status, 0) << Output;
    EXPECT_NE(Output.find("frames: " + Count), std::string::npos) << Output;
    EXPECT_NE(Output.find("result: matched"), std::string::npos) << Output;
}
