// host.h - the host's platform-independent layer: its host-wide state, the seven
// platform services, the window's input rules and the frame loop's steps.
//
// Everything declared here holds on any platform; it reaches the operating system
// only through the backend contract in host_platform.h.
#pragma once

#include "game_interface.h"
#include "engine_renderer.h"
#include "host_platform.h"
#include "host_audio.h"
#include "engine_opengl.h"
#include "host_picture.h"
#include "host_volume.h"

//
// Host-wide state
//

extern bool Running;
extern bool Paused;
extern bool RedrawRequested; // the window's picture was lost or the pause began: draw it again
extern u32 LoopKeyPresses;   // L presses not yet taken by the loop of a moment
extern u32 ClientWidth;  // last size the window reported, within the limit below; 1280 x 720 until then
extern u32 ClientHeight;
extern u32 MaxClientWidth; // the largest drawable the OpenGL driver renders; 0: none known yet
extern u32 MaxClientHeight;
extern BackendFile LogFile; // BackendInvalidFile: logging does nothing
extern PlatformApi Platform; // the process-wide copy the renderer uses
extern DebugRecord HostDebugRecords[HostDebugRecordCount];

#define HostWindowCaption "Tarnwick"
#define HostInitialClientWidth 1280u
#define HostInitialClientHeight 720u
#define HostDataDirectory "data"
#define HostLogFileName "log.txt"
// The exit status when there is no data directory to run in (nothing is written then).
#define HostExitNoDataDirectory 1
#define HostSystemErrorTextSize 4096u
// Long enough for any path the system hands out; longer ones are refused, never cut.
#define HostMaxPathLength 4096u

//
// Platform services (the PlatformApi entries)
//

void *AllocateMemory(u64 Size);
void FreeMemory(void *Memory);
FileContents ReadWholeFile(const char *Path);

// The largest file ReadWholeFile reads, by the kind of asset the path's extension
// names; a larger file is refused before a byte of it is read. Every limit is far
// below the 4 GiB that FileContents' 32-bit size could hold.
#define HostSoundFileLimit Megabytes(16)   // .wav: five, as float samples, fit the transient arena
#define HostShaderFileLimit Megabytes(1)   // .shader
#define HostTextureFileLimit Megabytes(64) // .png
#define HostFontFileLimit Megabytes(32)    // .ttf
#define HostOtherFileLimit Megabytes(256)  // any other file
// The limit for Path, and in *Kind the words that name its kind ("a sound", ...).
u64 FileSizeLimit(const char *Path, const char **Kind);
bool WriteWholeFile(const char *Path, u32 Size, const void *Data);
u64 GetFileWriteTime(const char *Path);
void Log(const char *Text);

// Creates (or truncates) the log file; logging does nothing until this succeeds.
// Without a log, or once the log stops taking lines (a full disk), the user is
// told so on standard error, once.
void OpenLogFile(const char *Path);
void CloseLogFile();

// Lines for a step that could end the process are logged before it, so that they
// are the log's last word should it never return, and taken back after it: the
// mark is the log's length before them.
u64 LogMark();
void LogTakeBack(u64 Mark);

// The seven entries in table order; FreeFileMemory is FreeMemory.
PlatformApi MakePlatformApi();

// A 64-bit hash of Size bytes, carried on from Hash (chunks hashed one after the
// other give one value for the whole). Not for security: for telling states and
// files apart (host_state_hash.cpp).
u64 HashBytes(u64 Hash, const void *Data, u64 Size);

//
// The game library
//

#define LibraryReasonSize 1024u

// The largest library file the host reads, checked before a byte of it is: many
// times every build of the game library (the sanitizer build's is under 2 MiB),
// and small enough that reading and copying it never stalls the frames for long.
#define HostLibraryFileLimit Megabytes(64)

// A private copy of a new library is first tried in a process of its own
// (BackendStartLibraryTrial): there it is loaded, its exports bound and one frame
// run on fresh blocks, each step reported back. Only a copy whose trial got
// through is loaded by the host itself.

// How long a trial may take, load and frame together: far beyond what a library
// needs on a loaded machine or in the sanitizer build, short enough for a user
// waiting on a library that hangs.
#define LibraryTrialSeconds 10.0f
// The limit counts from the trial process's first word, not from its start: a
// new process of the host program takes seconds to start on some systems (Wine).
// One that has not said a word in this long never will.
#define LibraryTrialStartSeconds 60.0f

enum LibraryTrialStage : u32
{
    LibraryTrialStage_Refused = 1, // the loader refused the copy, or no memory was left to try it in: Reason
    LibraryTrialStage_Loaded,      // loaded; ExportsBound says whether the game can run
    LibraryTrialStage_FrameRun,    // a first frame ran; StateLayout is what it wrote
    LibraryTrialStage_Started,     // the trial process runs, before it loads the copy
};

// What a trial process sends after each step, whole.
struct LibraryTrialReport
{
    u32 Stage; // 0: nothing reported yet
    u32 ExportsBound;
    u64 StateLayout;
    char Reason[LibraryReasonSize];
};

struct LibraryTrial
{
    BackendTrial Process;
    i64 StartCounter;   // the process's start, then its first word: where the limit counts from
    bool Started;       // its first word came
    f32 LimitSeconds;
    LibraryTrialReport Report; // the last whole report
    u32 ReceivedSize;          // bytes received and not yet taken
    u8 Received[4 * sizeof(LibraryTrialReport)]; // room for every report a trial sends
};

enum LibraryTrialOutcome
{
    LibraryTrial_Running,
    LibraryTrial_Passed, // it ran to its end: Report says what it found
    LibraryTrial_Failed, // refused by the loader, crashed or out of time: Reason says which
};

// Starts trying Copy. False, with Reason, when no trial process can be started.
bool StartLibraryTrial(LibraryTrial *Trial, const BackendLibrary *Copy, f32 LimitSeconds, char *Reason,
                       u32 ReasonSize);

// Collects what the trial sent, waiting at most WaitMilliseconds. A trial past its
// limit is ended and failed.
LibraryTrialOutcome PollLibraryTrial(LibraryTrial *Trial, u32 WaitMilliseconds, char *Reason, u32 ReasonSize);

// Ends a trial that still runs (safe on one that has ended).
void StopLibraryTrial(LibraryTrial *Trial);

// Set by a program that does more in its trial process than a first frame (the
// headless replay tool plays a whole replay there): called with the copy loaded
// and both exports bound, in place of the first frame; returns the exit status.
struct GameCode;
typedef int LibraryTrialBodyFn(GameCode *Code);
extern LibraryTrialBodyFn *LibraryTrialBody;

// The trial itself, inside the trial process: loads Copy, binds the exports and
// runs one frame on fresh blocks with a platform table that writes nothing (no
// log, no files), reporting each step. Returns the process's exit status.
int RunLibraryTrial(BackendLibrary Copy);

// Null when a library whose first frame wrote Tried may carry on a game whose
// blocks were set up with Running (0: no game has set them up yet); else why not.
const char *StateLayoutRefusal(u64 Running, u64 Tried);

// The bound entries, the private copy they live in, and the watch on the library
// file for a rebuilt one (live reload).
struct GameCode
{
    GameUpdateAndRenderFn *UpdateAndRender;        // bound together with GenerateAudioSamples,
    GameGenerateAudioSamplesFn *GenerateAudioSamples; // or both null
    DebugGameFrameEndFn *FrameEnd;                 // optional, on its own
    BackendLibrary Library;                        // Handle null: nothing loaded
    u64 ImageHash;                                 // HashBytes of the bytes Library was made from

    char Path[HostMaxPathLength]; // the file watched; empty when its path could not be built
    u64 TriedStamp, TriedSize;    // the file as last tried
    bool ChangeSeen;              // a new stamp and size seen at the last query ...
    u64 SeenStamp, SeenSize;      // ... which are tried once a query finds them again
    i64 LastQueryCounter;

    bool Trying;           // a rebuilt file's copy is in its trial:
    BackendLibrary Tried;  // the copy,
    u64 TriedImageHash;    // the hash of its bytes,
    LibraryTrial Trial;    // and its trial
};

// How often the library file is asked for its stamp: every 15th frame at 60 Hz.
// A rebuilt file is tried once two queries in a row find it unchanged.
#define GameCodeQuerySeconds 0.25f

// The executable's directory (through its last Separator; nothing when it has
// none) followed by FileName, into Out. False, with Out empty, when it does not fit.
bool BuildLibraryPath(const char *ExecutablePath, char Separator, const char *FileName, char *Out, u32 OutSize);

// Null when Image is a 64-bit little-endian x86-64 ELF shared object whose program
// headers and segments all lie inside its Size bytes; else a fixed reason.
const char *CheckElfSharedObject(const u8 *Image, u64 Size);

// The same for the Windows build: null when Image is a 64-bit x86-64 DLL whose
// headers and sections all lie inside its Size bytes; else a fixed reason.
const char *CheckPeDll(const u8 *Image, u64 Size);

// Finds, checks, tries, loads and binds the game library at start-up (waiting for
// its trial). A missing file logs "Could not load <name>"; a file that cannot be
// used, or that lacks one of the game's two exports, logs that and a line with
// the reason. Either way the host goes on without the game.
GameCode LoadGameCode();

// Reads, checks and copies the library at Path, and tries the copy in a process
// of its own as LoadGameCode does (waiting for the trial), without loading it
// here. False, with Reason, when it cannot be used: a library without both game
// exports too, unless ExportsBound is given to learn that. On success Copy is
// the tried copy and ImageHash the hash of its bytes.
bool TryGameLibrary(const char *Path, BackendLibrary *Copy, u64 *ImageHash, bool *ExportsBound, char *Reason,
                    u32 ReasonSize);

// Between two frames: at most one stamp query per GameCodeQuerySeconds (Counter
// is the frame's end reading), and a look at a trial under way. A rebuilt library
// whose trial passes, whose exports bind and whose state layout matches
// RunningStateLayout (the running game's layout note) replaces the running one, which is
// unloaded after the switch; any other is logged and the running one stays.
void ReloadGameCodeIfChanged(GameCode *Code, u64 RunningStateLayout, i64 Counter, i64 Frequency);

// Ends a trial still under way, so that no trial process outlives the host.
void AbandonGameCodeTrial(GameCode *Code);

// Copies, checks, loads and binds the library at Path without a trial (for the
// headless replay tool, where a library that crashes takes only the tool down).
// False, with Reason, when it cannot be used.
bool LoadGameCodeWithoutTrial(const char *Path, GameCode *Code, char *Reason, u32 ReasonSize);

// Loads the running library's private copy again, its module data new as at
// start-up (the same bytes, already tried). False, with Reason, when the loader
// refuses; the game is then unbound.
bool LoadFreshGameCopy(GameCode *Code, char *Reason, u32 ReasonSize);

//
// Window input
//

enum
{
    VirtualKey_Enter = 0x0D,
    VirtualKey_Escape = 0x1B,
    VirtualKey_Space = 0x20,
    VirtualKey_Left = 0x25,
    VirtualKey_Up = 0x26,
    VirtualKey_Right = 0x27,
    VirtualKey_Down = 0x28,
    VirtualKey_A = 0x41,
    VirtualKey_D = 0x44,
    VirtualKey_E = 0x45,
    VirtualKey_L = 0x4C,
    VirtualKey_M = 0x4D,
    VirtualKey_P = 0x50,
    VirtualKey_Q = 0x51,
    VirtualKey_R = 0x52,
    VirtualKey_S = 0x53,
    VirtualKey_W = 0x57,
    VirtualKey_KeypadPlus = 0x6B,
    VirtualKey_KeypadMinus = 0x6D,
    VirtualKey_F4 = 0x73,
    VirtualKey_Equals = 0xBB, // the = + key
    VirtualKey_Minus = 0xBD,  // the - _ key
};

// Slot in GameInput.Keys for a virtual-key code, or -1 when the key has none.
i32 KeySlotForCode(u32 Code);

enum
{
    KeyAction_ToggleFullscreen = 1,
};

// One key event as the window system reports it. Returns KeyAction_ flags for the
// backend to carry out; Running and Paused are changed here.
u32 ProcessKeyMessage(GameInput *Input, u32 Code, bool Down, bool WasDown, bool AltDown);

// The game key slots held, a bit each, by the keyboard and by a gamepad: a game
// key is down while either holds it.
extern u32 KeyboardSlotsHeld;
extern u32 GamepadSlotsHeld;

// One source (Held: one of the two above) holds or lets go of a slot; the key
// changes, with one transition, only when that changes what the two hold together.
void HoldKeySlot(GameInput *Input, u32 *Held, u32 Slot, bool Down);

// The host's pause key (P, a gamepad's Start): pause or resume.
void TogglePause();

// A client size change (0 x 0 included). A size past the limit counts as the
// limit, which the window is shrunk to before the next frame is drawn.
void WindowResized(i32 Width, i32 Height);

// The window's picture was lost (uncovered, resized): it is drawn again.
void WindowExposed();
// The largest client area the OpenGL driver renders, once the context tells it:
// every later size is kept within it.
void SetClientSizeLimit(u32 MaxWidth, u32 MaxHeight);

// Before each frame is rendered: a window larger than the limit is shrunk to it,
// and the first one is logged.
void KeepWindowWithinLimit();

// The window was closed or the process was asked to quit.
void QuitRequested();

//
// The pieces of a game step (host_frame.h puts them in order)
//

// A step's input record, before the window's events: FrameSeconds from
// TimeScale; key IsDown carried over, transitions cleared.
void PrepareFrameInput(GameInput *Input, const GameInput *Previous, f32 TimeScale);

// The same while paused: the record keeps taking key events, and its transitions
// sum up what changed since the game's last frame (Previous): one for a key now
// up or down otherwise than the game last saw it, none for a key pressed and
// released during the pause. So the game resumes with the keys as they are.
void PrepareInputDuringPause(GameInput *Input, const GameInput *Previous);

// The mouse into a step's input: MouseP in the game's picture (Picture, where it lies in a client
// area ClientHeight high), from its bottom-left pixel: y flipped against the client
// height, both less the picture's corner, so a cursor on a bar or outside the
// window lies outside [0, width) x [0, height). Each button compared with the
// previous frame's state, so at most one transition.
void SampleMouse(GameInput *Input, const GameInput *Previous, i32 ClientX, i32 ClientY, u32 ButtonsDown,
                 u32 ClientHeight, PictureRect Picture);

// Before the game's update: the cursor back at the start of the push buffer.
void BeginCommandList(RenderCommands *Commands);

// After the game's update: the list closed where the game left the cursor, the
// cursor back at the start for the renderer's walk. A cursor outside the buffer
// closes an empty list.
void EndCommandList(RenderCommands *Commands);

// Wall-clock seconds between two counter readings, in f32.
f32 SecondsElapsed(i64 Start, i64 End, i64 Frequency);

// Whole milliseconds to sleep before spinning out the rest of the frame: all but
// the last millisecond of what remains, or 0 (spin only).
u32 FrameSleepMilliseconds(f32 Elapsed, bool SleepIsGranular);

// Waits until TargetFrameSeconds have passed since LastCounter.
void WaitForFrameEnd(i64 LastCounter, i64 Frequency, bool SleepIsGranular);

// Game time runs in fixed steps of TargetFrameSeconds; a picture is drawn after
// the steps that are due. One step a picture at 60 Hz; after a late picture the
// steps that fell due meanwhile run before the next one is drawn, at most
// HostMaxStepsPerPicture: beyond that the game slows down rather than falls
// further behind.
#define HostMaxStepsPerPicture 4u

struct StepClock
{
    i64 StepTicks; // one step in counter ticks
    i64 NextStep;  // the counter reading at which the next step is due
};

// The first step due at Now.
void StartStepClock(StepClock *Clock, i64 Now, i64 Frequency);

// The steps due at Now (at least one: the loop waits for the next), with the
// clock moved past them; past the bound the schedule starts again from Now.
u32 TakeDueSteps(StepClock *Clock, i64 Now);

// Sleeps, then spins, until the next step is due.
void WaitUntilStepDue(const StepClock *Clock, i64 Frequency, bool SleepIsGranular);

// The environment variable that turns the game's debug overlay on, and whether
// its value (null when unset) asks for it: anything but empty or "0".
#define HostDebugOverlayVariable "TARNWICK_DEBUG_OVERLAY"
bool DebugOverlayRequested(const char *Value);

//
// What the host draws itself
//

// The game's debug overlay writes with font slot 2, which the game never loads:
// with a debug block the host loads it at start-up (OpenGL must be up).
#define HostOverlayFontFile "fonts/arial.ttf"
#define HostOverlayFontPixels 14.0f
void LoadDebugOverlayFont(GameMemory *Memory, RenderCommands *Commands);

// While paused the loop sleeps until the next window event, or this long, so a
// quit request that comes as no event is still seen.
#define HostPausedWaitMilliseconds 100u

// The height of the capital letters of the word PAUSED, in the last frame's pixels.
#define HostPausedWordPixels 48.0f

// The last frame's list as the paused picture draws it.
struct PausedPicture
{
    bool Ready;       // made from the list of the last frame; cleared by each frame
    bool Empty;       // no frame of the game's closed a list yet: only bars and the word
    u8 *GameEnd;      // where the game's list ends
    u8 *Copy;         // the list as first prepared, at the top of the push buffer; null when it does not fit
    u32 TriangleVertexCount;
};

// Draws the last frame's commands again as the same picture fitted to the
// window's present size (bars around it), dimmed, with the word PAUSED, and
// presents it; before any frame closed a list (its end still null), the bars and
// the word alone. Notice, when given, is shown small at the top (the volume
// level). Leaves the game's list as it was for the next redraw.
void DrawPausedPicture(PausedPicture *Picture, RenderCommands *Commands, u32 Width, u32 Height,
                       const char *Notice = 0);

// Runs the host: start-up, then frames until Running is cleared; or, in a process
// started to try a game library, that trial. Returns the exit status.
int HostMain(int ArgumentCount, char **Arguments);
