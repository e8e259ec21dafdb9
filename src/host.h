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

//
// Host-wide state
//

extern bool Running;
extern bool Paused;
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

// The seven entries in table order; FreeFileMemory is FreeMemory.
PlatformApi MakePlatformApi();

//
// The game library
//

// The bound entries, the private copy they live in, and the watch on the library
// file for a rebuilt one (live reload).
struct GameCode
{
    GameUpdateAndRenderFn *UpdateAndRender;        // bound together with GenerateAudioSamples,
    GameGenerateAudioSamplesFn *GenerateAudioSamples; // or both null
    DebugGameFrameEndFn *FrameEnd;                 // optional, on its own
    BackendLibrary Library;                        // Handle null: nothing loaded

    char Path[HostMaxPathLength]; // the file watched; empty when its path could not be built
    u64 TriedStamp, TriedSize;    // the file as last loaded or refused
    bool ChangeSeen;              // a new stamp and size seen at the last query ...
    u64 SeenStamp, SeenSize;      // ... which are loaded once a query finds them again
    i64 LastQueryCounter;
};

// How often the library file is asked for its stamp: every 15th frame at 60 Hz.
// A rebuilt file is loaded once two queries in a row find it unchanged.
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

// Finds, checks, loads and binds the game library at start-up. A missing file
// logs "Could not load <name>"; a file that cannot be used logs that and a line
// with the reason. Either way the host goes on without the game.
GameCode LoadGameCode();

// Between two frames: at most one stamp query per GameCodeQuerySeconds (Counter
// is the frame's end reading). A rebuilt library that loads and binds replaces the
// running one, which is unloaded after the switch; one that does not is logged
// and the running one stays.
void ReloadGameCodeIfChanged(GameCode *Code, i64 Counter, i64 Frequency);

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
    VirtualKey_P = 0x50,
    VirtualKey_Q = 0x51,
    VirtualKey_R = 0x52,
    VirtualKey_S = 0x53,
    VirtualKey_W = 0x57,
    VirtualKey_F4 = 0x73,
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

// A client size change (0 x 0 included). A size past the limit counts as the
// limit, which the window is shrunk to before the next frame is drawn.
void WindowResized(i32 Width, i32 Height);

// The largest client area the OpenGL driver renders, once the context tells it:
// every later size is kept within it.
void SetClientSizeLimit(u32 MaxWidth, u32 MaxHeight);

// Before each frame is rendered: a window larger than the limit is shrunk to it,
// and the first one is logged.
void KeepWindowWithinLimit();

// The window was closed or the process was asked to quit.
void QuitRequested();

//
// Frame steps
//

// Step 1: FrameSeconds from TimeScale; key IsDown carried over, transitions cleared.
void PrepareFrameInput(GameInput *Input, const GameInput *Previous, f32 TimeScale);

// Steps 4 and 5: MouseP with y flipped against the client height; each button
// compared with the previous frame's state, so at most one transition.
void SampleMouse(GameInput *Input, const GameInput *Previous, i32 ClientX, i32 ClientY, u32 ButtonsDown,
                 u32 Height);

// Step 6: the cursor back at the start of the push buffer.
void BeginCommandList(RenderCommands *Commands);

// Step 8: the list closed where the game left the cursor, the cursor back at the
// start for the renderer's walk. A cursor outside the buffer closes an empty list.
void EndCommandList(RenderCommands *Commands);

// Wall-clock seconds between two counter readings, in f32.
f32 SecondsElapsed(i64 Start, i64 End, i64 Frequency);

// Whole milliseconds to sleep before spinning out the rest of the frame: all but
// the last millisecond of what remains, or 0 (spin only).
u32 FrameSleepMilliseconds(f32 Elapsed, bool SleepIsGranular);

// Waits until TargetFrameSeconds have passed since LastCounter.
void WaitForFrameEnd(i64 LastCounter, i64 Frequency, bool SleepIsGranular);

// The environment variable that turns the game's debug overlay on, and whether
// its value (null when unset) asks for it: anything but empty or "0".
#define HostDebugOverlayVariable "TARNWICK_DEBUG_OVERLAY"
bool DebugOverlayRequested(const char *Value);

// Runs the host: start-up, then frames until Running is cleared. Returns the exit status.
int HostMain();
