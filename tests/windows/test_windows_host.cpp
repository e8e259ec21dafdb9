// test_windows_host.cpp - the Windows build's real tarnwick.exe under Wine on a
// private Xvfb: Wine maps the window onto X (so xdotool's key and pointer events
// arrive as Win32 key messages with their lParam bits) and WGL onto Mesa (so the
// context, its identity lines and the pictures are real). The game library is
// either the real korvel.dll with the real data/, or the probe game cross-built
// as a DLL, which writes what the host handed it each frame.
//
// All cases share one Wine prefix in a temporary directory: its first start
// (wineboot) takes tens of seconds. When Wine cannot run on this machine at all,
// every case is skipped and says why.
#include "e2e_support.h"
#include "host.h"

#include <gtest/gtest.h>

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
#ifndef WINDOWS_PROBE_PATH
#error "WINDOWS_PROBE_PATH must name the probe game DLL"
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
        RunOnDisplay(-1, {"wineserver", "-k"}, nullptr, 30);
        RunOnDisplay(-1, {"wineserver", "-w"}, nullptr, 30);
    }
};
std::string WinePrefix::Directory;
std::string WinePrefix::Unavailable;

static ::testing::Environment *const WinePrefixEnvironment = ::testing::AddGlobalTestEnvironment(new WinePrefix);

class WindowsHost : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;

    void SetUp() override
    {
        if (!WinePrefix::Unavailable.empty())
        {
            GTEST_SKIP() << "Wine cannot run on this machine: " << WinePrefix::Unavailable
                         << ". The Windows build is not tested here (see scripts/setup.sh).";
        }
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
    // when empty) and data/: the Windows build's own, or an empty one.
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
                            : " && mkdir \"" + Bundle + "/data\"";
        ASSERT_EQ(system(Command.c_str()), 0) << Command << " (is the Windows build made? run 'make windows')";
    }

    // Starts the host under Wine and waits for its window; the first start of a
    // prefix on a busy machine is slow.
    // Without an audio driver unless Environment says otherwise; into the bundle
    // already made, if there is one.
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
        ASSERT_TRUE(WaitUntil(120, [&] {
            Exited = HostHasExited(&Host, &Status);
            return Exited || !(Window = FindHostWindow(Server.Display)).empty();
        })) << "no window titled Tarnwick; log: " << LogText();
        ASSERT_FALSE(Exited) << "the host ended with status " << Status << "; log: " << LogText();
        Focus();
    }

    void Focus() { ASSERT_TRUE(FocusWindow(Server.Display, Window)); }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }

    bool LogHas(const std::string &Line) { return LogText().find(Line + "\r\n") != std::string::npos; }

    ProbeReader Probe;
    std::vector<ProbeFrame> Frames() { return Probe.Read(); }
    unsigned LastFrame() { return Probe.LastFrame(); }
    template <typename F> bool WaitForFrame(unsigned AfterFrame, F Condition, ProbeFrame *Found = nullptr)
    {
        return Probe.WaitForFrame(30, AfterFrame, Condition, Found);
    }

    // Distinct colours in a screenshot of the window (ImageMagick's import).
    int WindowColourCount()
    {
        int Status = -1;
        std::string Count =
            RunOnDisplay(Server.Display, {"import", "-window", Window, "-format", "%k", "info:"}, &Status);
        return Status == 0 ? atoi(Count.c_str()) : -1;
    }

    void EndWithEscape()
    {
        Xdo({"key", "Escape"});
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status)) << "Escape did not end the host";
        EXPECT_EQ(Status, 0);
    }
};

// Replaces a file in one step, as a build that writes a new file and renames it.
static bool ReplaceFile(const std::string &Path, const std::string &Bytes)
{
    std::string Temporary = Path + ".new";
    FILE *File = fopen(Temporary.c_str(), "wb");
    if (!File)
    {
        return false;
    }
    bool Written = fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    return fclose(File) == 0 && Written && rename(Temporary.c_str(), Path.c_str()) == 0;
}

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

TEST_F(WindowsHost, WithoutTheGameLibraryLogsItAndRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(Launch(""));
    ASSERT_TRUE(WaitUntil(20, [&] { return LogHas("Could not load korvel.dll"); })) << LogText();
    std::vector<std::string> Lines = LogLines(LogText());
    ASSERT_GE(Lines.size(), 2u);
    EXPECT_EQ(Lines[0], "Log File");
    EXPECT_EQ(Lines[1], "Could not load korvel.dll");
    // No audio driver at all: the first audio step fails, the host runs on silent.
    ASSERT_TRUE(WaitUntil(20, [&] { return LogHas("Could not create audio device enumerator"); })) << LogText();

    SleepSeconds(1);
    int Status = -1;
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, TheGameRunsOnAWGLContextAndEndsOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(std::string(WINDOWS_BUILD_DIR) + "/korvel.dll", true));
    ASSERT_EQ(system(("touch \"" + Bundle + "/no-devices.conf\"").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(
        Launch("", true, {WineOverridesOnlyAlsa, "ALSA_CONFIG_PATH=" + Bundle + "/no-devices.conf"}));

    // Without an audio endpoint the open fails at the device and the game runs on silent.
    ASSERT_TRUE(WaitUntil(20, [&] { return LogHas("Failed to start audio device"); })) << LogText();
    EXPECT_NE(LogText().find("Could not create audio write device\r\nFailed to start audio device\r\n"),
              std::string::npos)
        << LogText();
    // The driver's identity: vendor, renderer, version, shading language version,
    // from a modern context (a legacy one logs "none" as the last).
    std::vector<std::string> Lines;
    size_t RendererLine = 0;
    ASSERT_TRUE(WaitUntil(30, [&] {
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
    EXPECT_TRUE(WaitUntil(30, [&] { return (Colours = WindowColourCount()) >= 3; }))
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
    ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(WINDOWS_PROBE_PATH, false));
    ASSERT_EQ(system(("mkdir \"" + Bundle + "/home\" && printf 'pcm.!default { type null }\\n' > \"" + Bundle +
                      "/home/.asoundrc\"").c_str()),
              0);
    ASSERT_NO_FATAL_FAILURE(
        Launch(WINDOWS_PROBE_PATH, false, {std::string("WINEDLLOVERRIDES=") + WineOverrides, "HOME=" + Bundle + "/home"}));

    ProbeFrame Later;
    ASSERT_TRUE(WaitForFrame(30, [](const ProbeFrame &) { return true; }, &Later)) << LogText();
    // The device's own rate and channels, 4-byte samples, a buffer of at least 50 ms.
    // The block follows the renderer's identity lines.
    std::vector<std::string> Lines = LogLines(LogText());
    EXPECT_EQ(Lines[0], "Log File");
    size_t Block = std::find(Lines.begin(), Lines.end(), "--- Audio ------") - Lines.begin();
    ASSERT_GE(Lines.size(), Block + 6) << LogText();
    int Rate = 0, Channels = 0, Frames = 0;
    EXPECT_EQ(sscanf(Lines[Block + 1].c_str(), "SampleRate: %d", &Rate), 1);
    EXPECT_EQ(Lines[Block + 2], "SampleSize: 4");
    EXPECT_EQ(sscanf(Lines[Block + 3].c_str(), "ChannelCount: %d", &Channels), 1);
    EXPECT_EQ(sscanf(Lines[Block + 4].c_str(), "BufferSize: %d", &Frames), 1);
    EXPECT_EQ(Lines[Block + 5], "") << "the block ends with an empty line";
    EXPECT_GT(Rate, 0);
    EXPECT_GT(Channels, 0);
    EXPECT_GE(Frames, Rate / 20);

    // The frames find room in the device and ask the game for samples (a frame
    // right after a top-up may find the buffer still full).
    EXPECT_GE(Later.AudioCallCount * 2, Later.Frame) << "the game was asked for samples in "
                                                      << Later.AudioCallCount << " of " << Later.Frame << " frames";
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos) << LogText();
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, KeysArriveAsTransitionsWithoutRepeats)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();

    // Held past the X server's auto-repeat delay: the repeats come as key-downs
    // with the previous-state bit set and are dropped.
    unsigned Before = LastFrame();
    Xdo({"keydown", "w"});
    SleepSeconds(1.2);
    Xdo({"keyup", "w"});
    ProbeFrame Released;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Keys[SlotW].TransitionCount && !F.Keys[SlotW].IsDown; },
                             &Released));
    KeyTally W = TallyKey(Frames(), SlotW, Before, Released.Frame);
    EXPECT_EQ(W.Presses, 1) << "one press, however long it is held";
    EXPECT_LE(W.MostInOneFrame, 1);
    // Frames come slower under Wine on a busy machine; a few held frames suffice.
    EXPECT_GE(W.HeldFrames, 5);

    Before = LastFrame();
    Xdo({"keydown", "space", "keyup", "space"});
    ASSERT_TRUE(WaitForFrame(Before + 5, [](const ProbeFrame &) { return true; }));
    EXPECT_EQ(TallyKey(Frames(), SlotSpace, Before).Transitions, 2);
    EXPECT_EQ(Frames().back().Keys[SlotSpace].IsDown, 0u);
}

TEST_F(WindowsHost, PPausesTheGameAndEscapeEndsAfterTheFrameInProgress)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();

    Xdo({"key", "p"});
    SleepSeconds(0.3);
    unsigned PausedAt = LastFrame();
    Xdo({"key", "space"});
    SleepSeconds(0.7);
    EXPECT_EQ(LastFrame(), PausedAt) << "no game frame while paused";

    Xdo({"key", "p"});
    ProbeFrame Resumed;
    ASSERT_TRUE(WaitForFrame(PausedAt, [](const ProbeFrame &) { return true; }, &Resumed));
    EXPECT_EQ(Resumed.Frame, PausedAt + 1);
    EXPECT_EQ(Resumed.Keys[SlotSpace].TransitionCount, 0) << "a key pressed during the pause never reaches the game";

    // Only the press: the frame that takes it still reaches the game, then the host ends.
    Xdo({"keydown", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
    EXPECT_EQ(Status, 0);
    Xdo({"keyup", "Escape"});
    std::vector<ProbeFrame> All = Frames();
    ASSERT_FALSE(All.empty());
    EXPECT_EQ(All.back().Keys[SlotEscape].IsDown, 1u);
    EXPECT_EQ(All.back().Keys[SlotEscape].TransitionCount, 1);
}

TEST_F(WindowsHost, AltEnterCoversTheScreenAndRestoresTheFrame)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &F) { return F.Width == 1280 && F.Height == 720; }))
        << "the client area starts at 1280 x 720; log: " << LogText();

    unsigned Before = LastFrame();
    Xdo({"key", "alt+Return"});
    ProbeFrame Covered;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1920 && F.Height == 1080; }, &Covered))
        << "the borderless window does not cover the 1920 x 1080 screen";
    EXPECT_EQ(Covered.Keys[SlotEnter].IsDown + Covered.Keys[SlotEnter].TransitionCount > 0, true);

    Before = LastFrame();
    Xdo({"key", "alt+Return"});
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width == 1280 && F.Height == 720; }))
        << "the framed placement is not restored";
}

TEST_F(WindowsHost, MouseIsInClientPixelsFromTheBottomLeft)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();
    WindowGeometry Geometry;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Geometry));

    unsigned Before = LastFrame();
    Xdo({"mousemove", std::to_string(Geometry.X + 100), std::to_string(Geometry.Y + 50)});
    Xdo({"mousedown", "1"});
    ProbeFrame Pressed;
    EXPECT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.MouseButtons[0].IsDown == 1; }, &Pressed));
    EXPECT_EQ(Pressed.MouseX, 100.0f);
    EXPECT_EQ(Pressed.MouseY, 720.0f - 50.0f - 1.0f);
    Xdo({"mouseup", "1"});
    EXPECT_TRUE(WaitForFrame(Pressed.Frame, [](const ProbeFrame &F) { return F.MouseButtons[0].IsDown == 0; }));
}

TEST_F(WindowsHost, AltF4AndClosingTheWindowEndTheProgram)
{
    for (bool ByKey : {true, false})
    {
        SCOPED_TRACE(ByKey ? "Alt+F4" : "close request");
        ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
        ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();
        if (ByKey)
        {
            Xdo({"key", "alt+F4"});
        }
        else
        {
            ASSERT_TRUE(SendCloseRequest(Server.Display, Window));
        }
        int Status = -1;
        ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
        EXPECT_EQ(Status, 0);
        WinePrefix::StopWineServer();
        RemoveBundle(Bundle);
        Bundle.clear();
    }
}

TEST_F(WindowsHost, ARebuiltGameLibraryTakesOverAndADamagedOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();

    // A cut copy is refused with its reason; the running game goes on.
    std::string Probe = ReadTextFile(WINDOWS_PROBE_PATH);
    std::string Library = Bundle + "/korvel.dll";
    ASSERT_TRUE(ReplaceFile(Library, Probe.substr(0, Probe.size() / 2)));
    ASSERT_TRUE(WaitUntil(30, [&] { return LogText().find("korvel.dll: cut short") != std::string::npos; }))
        << LogText();
    EXPECT_TRUE(LogHas("Could not load korvel.dll")) << LogText();
    unsigned Before = LastFrame();
    ASSERT_TRUE(WaitForFrame(Before + 5, [](const ProbeFrame &) { return true; })) << "the game stopped";

    // A whole one takes over between two frames, and the game's state carries on.
    ASSERT_TRUE(ReplaceFile(Library, Probe));
    ASSERT_TRUE(WaitUntil(30, [&] { return LogHas("Reloaded korvel.dll"); })) << LogText();
    Before = LastFrame();
    ProbeFrame After;
    ASSERT_TRUE(WaitForFrame(Before + 5, [](const ProbeFrame &) { return true; }, &After));
    EXPECT_GT(After.Frame, Before) << "the frame count went on in the new copy";
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

TEST_F(WindowsHost, ASecondInstanceLeavesTheFirstOnesLogAlone)
{
    ASSERT_NO_FATAL_FAILURE(Launch(""));
    ASSERT_TRUE(WaitUntil(20, [&] { return LogHas("Could not load korvel.dll"); })) << LogText();
    SleepSeconds(1);
    std::string Before = LogText();

    HostProcess Second;
    std::string SecondErrors = Bundle + "/second-stderr.txt";
    ASSERT_TRUE(StartHostWith(&Second, Bundle, {"wine", Bundle + "/tarnwick.exe"}, Server.Display,
                              {WineOverridesWithoutAudio}, SecondErrors));
    std::string SecondWindow;
    bool TwoWindows = WaitUntil(60, [&] {
        std::string Found = RunOnDisplay(Server.Display, {"xdotool", "search", "--name", "^Tarnwick$"});
        for (size_t Start = 0, End; (End = Found.find('\n', Start)) != std::string::npos; Start = End + 1)
        {
            if (Found.substr(Start, End - Start) != Window)
            {
                SecondWindow = Found.substr(Start, End - Start);
            }
        }
        return !SecondWindow.empty();
    });
    if (!TwoWindows)
    {
        StopHost(&Second);
    }
    ASSERT_TRUE(TwoWindows) << "the second instance did not open its window";
    EXPECT_EQ(LogText(), Before) << "the second instance emptied or wrote the first one's log";

    // Each ends on its own Escape.
    std::string FirstWindow = Window;
    Window = SecondWindow;
    ASSERT_NO_FATAL_FAILURE(Focus());
    Xdo({"key", "Escape"});
    int Status = -1;
    EXPECT_TRUE(WaitForHostExit(&Second, 30, &Status));
    EXPECT_EQ(Status, 0);
    EXPECT_NE(ReadTextFile(SecondErrors).find("is the log of another running instance; this one runs without a log"),
              std::string::npos)
        << ReadTextFile(SecondErrors);
    EXPECT_EQ(LogText(), Before) << "the second instance emptied or wrote the first one's log";

    // The first one, whose window Wine no longer treats as active, is closed.
    ASSERT_TRUE(SendCloseRequest(Server.Display, FirstWindow));
    ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
    EXPECT_EQ(Status, 0);
}

TEST_F(WindowsHost, WithoutAModernContextALegacyOneIsMadeAndMissingEntryPointsAreNamed)
{
    // Mesa held to OpenGL 2.1: the 3.1 core context cannot be made, so the host
    // falls back to a legacy context on the same window.
    ASSERT_NO_FATAL_FAILURE(Launch("", false, {WineOverridesWithoutAudio, "MESA_GL_VERSION_OVERRIDE=2.1"}));
    ASSERT_TRUE(WaitUntil(30, [&] { return LogHas("none"); })) << LogText();
    std::vector<std::string> Lines = LogLines(LogText());
    size_t None = std::find(Lines.begin(), Lines.end(), "none") - Lines.begin();
    ASSERT_GE(None, 3u);
    EXPECT_EQ(Lines[None - 1].rfind("2.1", 0), 0u) << "version: " << Lines[None - 1];
    ASSERT_TRUE(WaitUntil(10, [&] { return LogHas("Unable to load gl function: glGetStringi"); })) << LogText();
    EXPECT_EQ(LogText().find("Couldnt set OpenGL context"), std::string::npos) << LogText();
    int Status = -1;
    ASSERT_FALSE(HostHasExited(&Host, &Status)) << "the host ended with status " << Status;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}

// Whatever stands at data/log.txt, or with no data/ at all, nothing outside data/
// changes, the user's own files among them. Wine follows a Unix link without a
// trace; the host tells it by where the opened file really lies. Windows' texts
// for system errors come without their line break, in the log and on standard
// error.
TEST_F(WindowsHost, NothingOutsideDataIsTouchedWhateverStandsAtTheLogsPath)
{
    const std::string Theirs = "their notes, not the game's\n";
    const std::string Link = "log.txt could not be created (Is a link, which is never written through); running "
                             "without a log\r\n";
    const struct
    {
        const char *Name;
        const char *Setup; // shell commands run in the bundle
        std::string Said;  // the host's whole standard error
        bool Runs;         // false: the host says why in a message box and ends with status 1
    } Cases[] = {
        {"an earlier log, and a shader that is not there",
         "printf 'an earlier run\\r\\n' > data/log.txt && rm data/shaders/simple_frag.shader", "", true},
        {"a link to a file of the user's", "ln -s ../notes.txt data/log.txt", Link, true},
        {"a link that leads nowhere", "ln -s ../gone.txt data/log.txt", Link, true},
        {"a second name of a file of the user's", "ln notes.txt data/log.txt", Link, true},
        {"a pipe", "mkfifo data/log.txt", "log.txt could not be created (Not a regular file); running without a log\r\n",
         true},
        {"a directory", "mkdir data/log.txt",
         "log.txt could not be created (Directory name invalid.); running without a log\r\n", true},
        {"no data directory, a log.txt of the user's where the host starts", "rm -r data && cp notes.txt log.txt",
         "Tarnwick cannot start: there is no usable data directory \"data\" here (File not found.). Start it from the "
         "folder that holds data; nothing was written.\r\n",
         false},
    };
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        ASSERT_NO_FATAL_FAILURE(MakeWindowsBundle(WINDOWS_PROBE_PATH, true));
        ASSERT_TRUE(WriteTextFile(Bundle + "/notes.txt", Theirs));
        ASSERT_TRUE(RunShellIn(Bundle, Case.Setup)) << Case.Setup;
        std::string ErrorPath = Bundle + "-stderr.txt"; // outside the bundle
        std::map<std::string, std::string> Before = TreeOutsideData(Bundle);

        Probe = {Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartHostWith(&Host, Bundle, {"wine", Bundle + "/tarnwick.exe"}, Server.Display,
                                  {WineOverridesWithoutAudio}, ErrorPath));
        int Status = -1;
        if (Case.Runs)
        {
            ASSERT_TRUE(WaitUntil(120, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }));
            ASSERT_TRUE(WaitForFrame(5, [](const ProbeFrame &) { return true; })) << "no game frames";
            Focus();
            Xdo({"key", "Escape"});
            ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
            EXPECT_EQ(Status, 0);
            if (Case.Said.empty())
            {
                // The missing shader's system text is a line of its own, with no empty one after it.
                EXPECT_NE(LogText().find("shaders/simple_frag.shader\r\nCouldnt create file handle\r\nFile not "
                                         "found.\r\nshaders/simple_frag.shader\r\nShader returned no contents\r\n"),
                          std::string::npos)
                    << LogText();
                EXPECT_EQ(LogText().find("an earlier run"), std::string::npos);
            }
        }
        else
        {
            std::string Box;
            ASSERT_TRUE(WaitUntil(120, [&] {
                Box = RunOnDisplay(Server.Display, {"xdotool", "search", "--name", "^Tarnwick cannot start$"});
                return !Box.empty();
            })) << "no message box; said: " << ReadTextFile(ErrorPath);
            Box = Box.substr(0, Box.find('\n'));
            EXPECT_EQ(ReadTextFile(ErrorPath), Case.Said) << "said before the box waits for the user";
            ASSERT_TRUE(FocusWindow(Server.Display, Box));
            Xdo({"key", "Return"});
            ASSERT_TRUE(WaitForHostExit(&Host, 30, &Status));
            EXPECT_EQ(Status, 1);
        }
        EXPECT_EQ(ReadTextFile(ErrorPath), Case.Said);
        EXPECT_EQ(TreeOutsideData(Bundle), Before);
        EXPECT_EQ(ReadTextFile(Bundle + "/notes.txt"), Theirs);
        unlink(ErrorPath.c_str());
        WinePrefix::StopWineServer();
        RemoveBundle(Bundle);
        Bundle.clear();
    }
}

// Wine holds a window to the screen's size, however large another client makes
// its X window, before the driver's limit is reached; either way frames go on and
// are drawn.
TEST_F(WindowsHost, AWindowMadeFarLargerThanTheScreenKeepsDrawing)
{
    ASSERT_NO_FATAL_FAILURE(Launch(WINDOWS_PROBE_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; })) << LogText();

    unsigned Before = LastFrame();
    Xdo({"windowsize", Window, "32767", "32767"});
    ProbeFrame Large;
    ASSERT_TRUE(WaitForFrame(Before, [](const ProbeFrame &F) { return F.Width > 1280; }, &Large)) << LogText();
    EXPECT_LE(Large.Width, 16384u);
    EXPECT_LE(Large.Height, 16384u);
    ASSERT_TRUE(WaitForFrame(Large.Frame + 5, [](const ProbeFrame &) { return true; })) << "the frames stopped";

    // Drawn: at 640 x 360 the probe's clear colour has red 640 % 256.
    Xdo({"windowsize", Window, "640", "360"});
    ASSERT_TRUE(WaitForFrame(Large.Frame, [](const ProbeFrame &F) { return F.Width == 640; })) << LogText();
    std::string Colour;
    EXPECT_TRUE(WaitUntil(30, [&] {
        int Status = -1;
        Colour = RunOnDisplay(Server.Display, {"import", "-window", Window, "-format", "%[pixel:p{320,180}]", "info:"},
                              &Status);
        return Status == 0 && Colour == "srgb(128,128,191)";
    })) << "the window's middle is " << Colour;
    ASSERT_NO_FATAL_FAILURE(EndWithEscape());
}
