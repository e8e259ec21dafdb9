// e2e_support.h - running the real host under a private virtual X server: the
// server itself, a throw-away bundle (host, game library, data/), the host
// process, X tools such as xdotool, and the probe library's per-frame records.
//
// Shared by the end-to-end tests and the frame pacing benchmark.
//
// How to wait here (the machine that runs the suite is often busy):
// - Wait on what the program did, never on the clock: a frame the probe recorded
//   (ProbeReader::WaitForFrame, WaitForFrameWithin), a whole log line, complete at
//   its CR LF (WaitForLogLine, WaitForLineAfter), a picture read back (TakeScreenshot
//   inside WaitUntil), samples in a capture file (AudioCapture).
// - Hold a key until the game has seen it for the frames the test needs
//   (HoldKeyForFrames), not for a number of milliseconds.
// - Bound a wait by HungSeconds (the program hangs) or by progress (StallSeconds
//   without a new frame: the game stopped), never by the figure under test.
// - No sleep to order events: xdotool calls made one after the other reach the
//   window in that order, and the host takes them in that order.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

// The limit on a wait for something a working program does at once: only a hung
// or broken one takes this long, however busy the machine.
const double HungSeconds = 60;
// The limit on a wait while the game is expected to run: no new frame for this long
// means it stopped.
const double StallSeconds = 30;

struct XServer
{
    pid_t Pid = 0;
    int Display = -1;
};

// Starts Xvfb on a free display (1920 x 1080); false when it does not come up.
bool StartXServer(XServer *Server);
void StopXServer(XServer *Server);

// A temporary directory with a copy of the host program, GameLibrary copied in as
// the game library (none when empty), and a data/ holding only the renderer's
// shader files.
std::string MakeBundle(const std::string &GameLibrary);
void RemoveBundle(const std::string &Bundle);

struct HostProcess
{
    pid_t Pid = 0;
    std::string Bundle;
};

// Copies the contents of a data directory (sounds, textures, ...) into the
// bundle's data/, for runs of the real game.
bool CopyIntoBundleData(const std::string &Bundle, const std::string &DataDirectory);

// Runs the bundle's host with the bundle as working directory on the given display
// (none at all when Display is negative); its standard error goes to
// StandardErrorPath when one is given.
bool StartHost(HostProcess *Host, const std::string &Bundle, int Display,
               const std::vector<std::string> &ExtraEnvironment = {}, const std::string &StandardErrorPath = "");

// The same with a command line of its own (a program looked up on PATH when the
// first argument has no slash), e.g. the Windows build's host under Wine.
bool StartHostWith(HostProcess *Host, const std::string &Bundle, const std::vector<std::string> &Arguments,
                   int Display, const std::vector<std::string> &ExtraEnvironment = {},
                   const std::string &StandardErrorPath = "");

// Waits for the host to end; false on timeout (the host is then killed). *Status
// is the exit status, or -1 when it did not exit normally.
bool WaitForHostExit(HostProcess *Host, double TimeoutSeconds, int *Status);

// True, with *Status as above, once the host has ended; does not wait.
bool HostHasExited(HostProcess *Host, int *Status);

// Kills a host that is still running.
void StopHost(HostProcess *Host);

// The processes whose parent is Parent (read from /proc).
std::vector<pid_t> ChildProcesses(pid_t Parent);

// Gone, or ended and waiting for whoever took it over to collect it.
bool ProcessEnded(pid_t Pid);

// User plus system CPU time of a process so far, its threads included, in seconds
// (0 when unreadable).
double ProcessCpuSeconds(pid_t Pid);

// Runs a program on the display (none when Display is negative) and returns its
// standard output; *ExitStatus as above. Killed when it outlasts TimeoutSeconds.
std::string RunOnDisplay(int Display, const std::vector<std::string> &Arguments, int *ExitStatus = nullptr,
                         double TimeoutSeconds = HungSeconds);

std::string ReadTextFile(const std::string &Path);

// A log's complete lines, without their CR LF (a line still being written is left out).
std::vector<std::string> LogLines(const std::string &Text);

// The first line of a program's output that starts with Start, without its line
// break (LF, or CR LF as a Windows program writes it); empty when there is none.
std::string LineStarting(const std::string &Text, const std::string &Start);

// Index of the line matching Version from the third line on, where the renderer's
// third identity line (vendor, renderer, version, shading language) can stand;
// 0 when there is none.
size_t VersionLine(const std::vector<std::string> &Lines, const std::regex &Version);

// What is wrong with the OpenGL start-up a log's lines show, for a core context on
// Mesa's software renderer: the four identity lines (a vendor, a renderer naming
// llvmpipe, a core profile version, a numbered shading language), a context made
// current and every entry point found. "" when nothing is.
std::string CoreContextStartUpFault(const std::vector<std::string> &Lines);

// A log's text without the lines the renderer writes at start-up under Mesa: the
// four identity lines (vendor, renderer, the version naming Mesa, shading language),
// a refused swap interval right after them and the line saying that the software
// renderer draws without multisampling.
std::string WithoutRendererStartUp(const std::string &Log);

// The line a host writes once at start-up when it finds no gamepad (its tests
// read the log without it).
extern const char NoGamepadLine[];

// Rewrites To in place with the first Length bytes of From (all of it when Length
// is negative), as cp does: same file, new contents.
bool CopyInPlace(const std::string &From, const std::string &To, long Length = -1);

// Size of a file in bytes, or -1.
long FileSize(const std::string &Path);

// Where the last loadable segment of an ELF file ends in the file (what a cut
// must keep for the library to load), or -1. Read with the system's own ELF
// records, apart from the host's check.
long LoadableEnd(const std::string &Path);

double SecondsNow();
void SleepSeconds(double Seconds);


// Waits until the log at LogPath holds a complete line (its CR LF written) for
// which Match is true, copied to *Found.
template <typename F>
bool WaitForLogLineWhere(const std::string &LogPath, F Match, std::string *Found = nullptr,
                         double TimeoutSeconds = HungSeconds);

// Waits until the log holds Line as a whole line.
bool WaitForLogLine(const std::string &LogPath, const std::string &Line, double TimeoutSeconds = HungSeconds);

// Waits until the log holds Line and, complete, the line after it (copied to *Next):
// a second line that gives the reason for the first, written by a call of its own.
bool WaitForLineAfter(const std::string &LogPath, const std::string &Line, std::string *Next,
                      double TimeoutSeconds = HungSeconds);

struct ProbeButton
{
    unsigned IsDown;
    int TransitionCount;
};

struct ProbeFrame
{
    unsigned Frame;
    long long TimeNs;
    unsigned Width, Height;
    float MouseX, MouseY;
    float FrameSeconds;
    unsigned FrameEndCount;
    unsigned AudioCallCount;
    float LastElapsedSeconds;
    ProbeButton Keys[14];
    ProbeButton MouseButtons[5];
    int Build; // which build of the probe made the record
    unsigned DebugBlock;       // 1 when the host backs the debug block
    float DebugElapsedSeconds; // the figure the host copied into it
    // Sample frames the game was handed by the earlier frames' audio calls: all, and
    // those it mixed its loud constant into (while Space was down).
    unsigned long long AudioFrames, LoudAudioFrames;
};

// The complete lines of the probe's probe.txt (a line still being written is left out).
std::vector<ProbeFrame> ParseProbeFrames(const std::string &Text);

// Where a key lies in ProbeFrame::Keys (the game's order of buttons).
enum ProbeKeySlot
{
    SlotW = 0,
    SlotS = 1,
    SlotA = 2,
    SlotD = 3,
    SlotEscape = 8,
    SlotEnter = 9,
    SlotSpace = 10,
    SlotE = 12,
    SlotR = 13,
};

// One key over the frames numbered after AfterFrame and up to UntilFrame: its
// transitions, the most in any one frame, and the frames it was down in with the
// transitions of those frames (the presses, since a release ends a held frame).
struct KeyTally
{
    int Transitions = 0, MostInOneFrame = 0;
    int HeldFrames = 0, Presses = 0;
};
KeyTally TallyKey(const std::vector<ProbeFrame> &Frames, ProbeKeySlot Slot, unsigned AfterFrame,
                  unsigned UntilFrame = ~0u);

// The probe rewrites its whole file every frame, so a read may catch it cut
// short; the records only ever grow, so the longest read so far is the truth.
struct ProbeReader
{
    std::string Path;
    std::vector<ProbeFrame> Seen;
    std::vector<ProbeFrame> Read();
    unsigned LastFrame(); // 0 before the first record

    // Waits up to TimeoutSeconds for a frame numbered after AfterFrame that
    // satisfies Condition, copied to *Found.
    template <typename F>
    bool WaitForFrame(double TimeoutSeconds, unsigned AfterFrame, F Condition, ProbeFrame *Found = nullptr);

    // Waits for a frame numbered after AfterFrame, at most WithinFrames later, that
    // satisfies Condition. Bounded by progress: false once a later frame has come
    // without it, or when no new frame came for StallSeconds (the game stopped).
    template <typename F>
    bool WaitForFrameWithin(unsigned AfterFrame, unsigned WithinFrames, F Condition, ProbeFrame *Found = nullptr);

    // Waits for the frame numbered AfterFrame + Count (while frames keep coming).
    bool WaitForFrames(unsigned AfterFrame, unsigned Count, ProbeFrame *Found = nullptr);

    // The mean wall-clock time between the last Count frames' updates, in seconds
    // (0 before there are two).
    double RecentFrameSeconds(unsigned Count = 10);
};

// A key held on the focused window until the game had seen it down in the frames
// asked for, then released: the frames around it and the key's tally over them.
struct KeyHold
{
    bool Seen = false;     // the game saw it down, held it and saw it released
    unsigned Before = 0;   // the last frame before the press was sent
    unsigned FirstDown = 0, Released = 0; // the first frame it was down in; the frame of its release
    KeyTally Tally;        // over (Before, Released]
};

// Presses the key (an xdotool key name), holds it until the probe has recorded it
// down in HeldFrames frames, releases it and waits for the frame that took the
// release.
KeyHold HoldKeyForFrames(int Display, ProbeReader *Probe, const std::string &Key, ProbeKeySlot Slot,
                         unsigned HeldFrames);

// The same, held also until the X server has sent Window the key's press Presses
// times: past its auto-repeat delay, whatever that takes on a busy machine.
KeyHold HoldKeyPastAutoRepeat(int Display, const std::string &Window, ProbeReader *Probe, const std::string &Key,
                              ProbeKeySlot Slot, unsigned HeldFrames, unsigned Presses);

// Counts the key presses the X server delivers to a window (its auto-repeats
// included), through a connection of its own.
struct KeyPressWatch
{
    void *Connection = nullptr;
    int Presses = 0;
};
bool StartKeyPressWatch(int Display, const std::string &Window, KeyPressWatch *Watch);
int KeyPressesSeen(KeyPressWatch *Watch); // all so far
void StopKeyPressWatch(KeyPressWatch *Watch);

struct WindowGeometry
{
    int X = 0, Y = 0, Width = 0, Height = 0;
};

// The first window titled exactly "Tarnwick", or "" when there is none yet.
std::string FindHostWindow(int Display);
bool GetWindowGeometry(int Display, const std::string &Window, WindowGeometry *Geometry);

// Runs xdotool with the arguments on the display; true when it succeeded.
bool RunXdotool(int Display, std::vector<std::string> Arguments);

// Gives the window the keyboard focus, with the pointer inside it so that key
// events stay there should the focus fall back to the root.
bool FocusWindow(int Display, const std::string &Window);

// Asks the window to close, as a window manager's close button does.
bool SendCloseRequest(int Display, const std::string &Window);

// What SDL's disk audio driver has played into its file so far (raw interleaved
// 32-bit float), read as the file grows: only the new bytes each time.
struct AudioCapture
{
    explicit AudioCapture(const std::string &CapturePath) : Path(CapturePath) {}
    std::string Path;
    std::vector<float> Samples;
    size_t Loud = 0;     // samples that are not zero
    size_t LoudEnd = 0;  // index just past the last of them
    size_t Read();       // the sample count so far
    size_t LoudIn(size_t From, size_t To) const; // not-zero samples in [From, To)
};

// What SDL's disk audio driver wrote while Space was held on the focused window.
struct SpaceToSound
{
    bool SilentBefore = false; // every sample captured before the press was zero
    bool Heard = false;        // a non-zero sample followed the press
    double Milliseconds = 0;   // from starting the key press to that sample's arrival in the capture
    double KeySentMilliseconds = 0; // how long the key press took to send (the press lies within)
    size_t LoudSamples = 0;    // non-zero samples after the press
};

// Presses Space, holds it for HoldSeconds after the press was sent, while watching the capture file grow
// (the disk driver writes as it plays), releases it and reads the capture back.
SpaceToSound HoldSpaceAndListen(int Display, const std::string &CapturePath, double HoldSeconds);

// A window's picture as the X server holds it: rows top down, three bytes (red,
// green, blue) a pixel.
struct Screenshot
{
    int Width = 0, Height = 0;
    std::vector<unsigned char> Rgb;
    const unsigned char *At(int X, int Y) const { return &Rgb[3 * ((size_t)Y * (size_t)Width + (size_t)X)]; }
};

// Captures the window with ImageMagick's import into PngPath and reads that same
// file back; false when either step fails.
bool TakeScreenshot(int Display, const std::string &Window, const std::string &PngPath, Screenshot *Shot);

// The real game's energy bar as it arrives through the half-transparent overlay:
// its green, and its width in pixels (the widest row of green).
bool IsBarGreen(const unsigned char *P);
int BarWidth(const Screenshot &Shot);

// Frames in a replay file being recorded: the bytes past its snapshot over a
// frame record's size (the few hash records make it count a frame more now and then).
long ReplayFramesRecorded(const std::string &Path);

// Resident memory of a process, in KiB (0 when unreadable).
long ResidentKiB(pid_t Pid);

// Polls Condition every 10 ms until it holds or the time is up.
template <typename F> bool WaitUntil(double TimeoutSeconds, F Condition)
{
    double End = SecondsNow() + TimeoutSeconds;
    for (;;)
    {
        if (Condition())
        {
            return true;
        }
        if (SecondsNow() > End)
        {
            return false;
        }
        SleepSeconds(0.01);
    }
}

template <typename F>
bool WaitForLogLineWhere(const std::string &LogPath, F Match, std::string *Found, double TimeoutSeconds)
{
    return WaitUntil(TimeoutSeconds, [&] {
        for (const std::string &Line : LogLines(ReadTextFile(LogPath)))
        {
            if (Match(Line))
            {
                if (Found)
                {
                    *Found = Line;
                }
                return true;
            }
        }
        return false;
    });
}

template <typename F>
bool ProbeReader::WaitForFrameWithin(unsigned AfterFrame, unsigned WithinFrames, F Condition, ProbeFrame *Found)
{
    unsigned Last = 0;
    double LastNewFrame = SecondsNow();
    bool Met = false, Passed = false;
    WaitUntil(1e9, [&] {
        std::vector<ProbeFrame> All = Read();
        for (const ProbeFrame &Frame : All)
        {
            if (Frame.Frame > AfterFrame && Frame.Frame - AfterFrame <= WithinFrames && Condition(Frame))
            {
                if (Found)
                {
                    *Found = Frame;
                }
                Met = true;
                return true;
            }
        }
        unsigned Now = All.empty() ? 0 : All.back().Frame;
        if (Now != Last)
        {
            Last = Now;
            LastNewFrame = SecondsNow();
        }
        Passed = Now > AfterFrame && Now - AfterFrame > WithinFrames;
        return Passed || SecondsNow() - LastNewFrame > StallSeconds;
    });
    return Met;
}

template <typename F>
bool ProbeReader::WaitForFrame(double TimeoutSeconds, unsigned AfterFrame, F Condition, ProbeFrame *Found)
{
    return WaitUntil(TimeoutSeconds, [&] {
        for (const ProbeFrame &Frame : Read())
        {
            if (Frame.Frame > AfterFrame && Condition(Frame))
            {
                if (Found)
                {
                    *Found = Frame;
                }
                return true;
            }
        }
        return false;
    });
}

// Everything under Root but its data/ directory: each entry's kind, and its bytes
// (a file, with its number of names; a large one by a 64-bit hash) or where it
// leads (a link). Two calls compare equal when nothing there was changed, made or
// removed.
std::map<std::string, std::string> TreeOutsideData(const std::string &Root);

// Writes Text as the whole of the file at Path; false when it cannot.
bool WriteTextFile(const std::string &Path, const std::string &Text);

// Runs shell Commands with Directory as working directory; true when they succeed.
bool RunShellIn(const std::string &Directory, const std::string &Commands);
