// host_platform.h - what a platform backend must give the host.
//
// The host's logic (start-up order, frame steps, key filter, pacing, the services'
// results and log lines) is the same on every platform and lives in host_*.cpp.
// Only the functions below touch the operating system; one backend file per
// platform defines all of them, and host_main.cpp picks that file at build time.
// Each function's line says what it must give, not how.
#pragma once

#include "game_interface.h"

//
// Process
//

// Makes Path (relative) the working directory; false when it cannot, with the
// reason kept for BackendLastError.
bool BackendChangeDirectory(const char *Path);

// Tells the user why the program ends before it could start: on standard error,
// and where a windowed program has no console to show that (Windows) in a message
// box as well, which waits for the user.
void BackendTellUserCannotStart(const char *Text);

// Copies the running executable's full path, NUL-terminated, into Buffer. Returns
// its length, or 0 when it cannot be read or does not fit (never truncates).
u32 BackendGetExecutablePath(char *Buffer, u32 BufferSize);

// Path made absolute against the working directory (unchanged when it already is),
// into Buffer, without touching the file; false when it does not fit or the
// working directory cannot be read.
bool BackendAbsolutePath(const char *Path, char *Buffer, u32 BufferSize);

// The character that ends a directory in the paths above.
extern const char BackendPathSeparator;

// File name of the game library, as it lies next to the executable.
extern const char *const BackendGameLibraryName;

//
// Time
//

// A monotonic 64-bit tick count and its ticks per second.
i64 BackendReadCounter();
i64 BackendCounterFrequency();

// Asks for 1 ms sleep granularity; true when sleeps of whole milliseconds are
// then accurate to about a millisecond.
bool BackendRequestTimerResolution();

// Sleeps at least the given number of milliseconds.
void BackendSleepMilliseconds(u32 Milliseconds);

//
// Memory
//

// A fresh zero-filled, page-aligned, read-write block of at least Size bytes that
// uses no physical memory until touched; null on failure (Size 0 included).
void *BackendAllocatePages(u64 Size);

// Releases a whole block of BackendAllocatePages from its start pointer alone.
void BackendFreePages(void *Memory);

// The same block placed at Address (a multiple of 64 KiB), so that pointers kept
// inside it mean the same in every run; null when that range is taken. Released
// by BackendFreePages.
void *BackendAllocatePagesAt(u64 Address, u64 Size);

// Bytes from Block's start to the end of the last page of [Block, Block + Size)
// that was ever written (or may have been: never less), without reading them.
// Pages past it are still zero.
u64 BackendTouchedSize(const void *Block, u64 Size);

//
// Files
//

typedef i64 BackendFile;
#define BackendInvalidFile ((BackendFile)-1)

// Opens an existing regular file for reading (others may read it too), never
// waiting on the path (a pipe or device there is refused, not opened);
// BackendInvalidFile on failure, with the reason kept for BackendLastError: the
// system's code, for a directory its "is a directory" code, and for any other
// file that is not a regular one BackendErrorNotRegularFile.
BackendFile BackendOpenFileForRead(const char *Path);

// Creates a regular file for writing, replacing any earlier one, never waiting on
// the path and never writing through a link: a symbolic link at the path, or a
// file that has other names as well (hard links), is left as it is and refused
// with BackendErrorLink. BackendInvalidFile on failure, with the reason as above.
BackendFile BackendCreateFileForWrite(const char *Path);

// The error code of a path that holds something other than a regular file or a
// directory, of a link refused for writing, and of a write the system took none of
// without saying why; BackendErrorText names them.
extern const u32 BackendErrorNotRegularFile;
extern const u32 BackendErrorLink;
extern const u32 BackendErrorNoProgress;

enum BackendLogFileResult
{
    BackendLogFile_Created,
    BackendLogFile_HeldByAnother, // another running process has it open as its log
    BackendLogFile_Failed,        // reason kept for BackendLastError, as above
};

// Creates or empties the log file as BackendCreateFileForWrite does (never
// through a link, only a regular file or none at the path), for this
// process alone: it is emptied only once this process holds it exclusively, and
// held until closed. *File is BackendInvalidFile unless Created.
BackendLogFileResult BackendCreateLogFile(const char *Path, BackendFile *File);

// Writes one line of text to the user outside the log (standard error).
void BackendWriteStandardError(const char *Text);

// The file's size in bytes; false on failure.
bool BackendGetFileSize(BackendFile File, u64 *Size);

// Reads up to Size bytes at the file position; false on failure, else the count in *Done.
bool BackendReadFile(BackendFile File, void *Data, u32 Size, u32 *Done);

// Writes all Size bytes at the file position, going on wherever the system takes
// fewer. True only when every byte was written; else *Done is the count that was,
// and the reason is kept for BackendLastError: the system's own (a full disk, a
// quota, a file size limit), or BackendErrorNoProgress for a write that took none.
// A file size limit never ends the process: from its start, a write past the limit
// fails here like any other (on Linux SIGXFSZ is ignored before main runs).
bool BackendWriteFile(BackendFile File, const void *Data, u32 Size, u32 *Done);

// Moves the file position to the end of the file.
void BackendSeekToEnd(BackendFile File);

// Cuts the file to its first Size bytes; false on failure.
bool BackendTruncateFile(BackendFile File, u64 Size);

void BackendCloseFile(BackendFile File);

// A stamp of the file's last write, read without opening it, that changes when
// the file is rewritten; false when the file cannot be queried.
bool BackendGetFileWriteStamp(const char *Path, u64 *Stamp);

// The code of the last failed system call of this thread, and the system's text
// for a code as one line (no line break at its end; an empty text when it has
// none), NUL-terminated, cut to BufferSize.
u32 BackendLastError();
void BackendErrorText(u32 Error, char *Buffer, u32 BufferSize);

//
// Game library
//
// The host never loads, and never maps, the library file it watches: it reads the
// bytes, checks them and puts them in a private copy. Before the host loads that
// copy, a process of its own loads it and runs a first frame, so a library that
// crashes, aborts or hangs there takes only that process down.

// Room for the name the loader reaches a private copy by.
#define BackendLibraryCopyNameSize 1024u

// A private copy of a library, loaded or not yet; Handle is null for not loaded.
struct BackendLibrary
{
    void *Handle;
    i64 Copy;                               // the backend's hold on the copy; -1 for none
    char CopyName[BackendLibraryCopyNameSize]; // the backend's own use
};

// Null when the Size bytes at Image are a shared library that this machine's
// loader can take without reading past their end; else a fixed one-line reason.
const char *BackendCheckLibraryImage(const u8 *Image, u64 Size);

// Puts the Size bytes at Image in a private copy that only this process (and the
// trial processes it starts) can reach, not loaded yet. On failure Copy is -1 and
// Reason holds a one-line reason, NUL-terminated, cut to ReasonSize.
BackendLibrary BackendCopyLibraryImage(const void *Image, u64 Size, char *Reason, u32 ReasonSize);

// Loads a copy from BackendCopyLibraryImage into this process, running its
// initialisers. False, with the loader's one-line reason, when it refuses.
bool BackendLoadLibraryCopy(BackendLibrary *Library, char *Reason, u32 ReasonSize);

// Address of an exported symbol; null when the library lacks it.
void *BackendGetSymbol(BackendLibrary Library, const char *Name);

// Unloads a library (when loaded) and releases its private copy.
void BackendUnloadLibrary(BackendLibrary Library);

// Unloads a loaded library and keeps its private copy, so that a later
// BackendLoadLibraryCopy loads the same bytes with their module data new.
void BackendUnloadLibraryKeepCopy(BackendLibrary *Library);

// A process that tries a copy: the backend's hold on it and on what it sends back.
struct BackendTrial
{
    i64 Process; // -1 for none
    i64 Reports;
};

// Starts a process of its own that runs RunLibraryTrial (host.h) on the copy and
// ends, without touching the host's window, audio or log, and that ends with the
// host however the host ends: on Linux a fork, where fork is missing the host
// program again (see BackendLibraryTrialRequested). False, with a one-line reason,
// when no process can be started.
bool BackendStartLibraryTrial(const BackendLibrary *Copy, BackendTrial *Trial, char *Reason, u32 ReasonSize);

enum BackendTrialState
{
    BackendTrial_Running,
    BackendTrial_Ended, // the process is gone and released
};

// Appends what the trial sent since the last call to Buffer (at *Received, up to
// Size bytes), waiting at most WaitMilliseconds for more or for its end. Once it
// has ended, Ending says how in one line: the status it exited with, or the
// signal or exception that ended it.
BackendTrialState BackendPollLibraryTrial(BackendTrial *Trial, u32 WaitMilliseconds, u8 *Buffer, u32 Size,
                                          u32 *Received, char *Ending, u32 EndingSize);

// Ends a trial that still runs and releases it (safe on an ended one or none).
void BackendStopLibraryTrial(BackendTrial *Trial);

// Inside a trial process: sends Size bytes to the host that started it.
void BackendSendTrialReport(const void *Data, u32 Size);

// True in a process that BackendStartLibraryTrial started as the host program
// again, with *Copy the copy to try; always false where trials are forks.
bool BackendLibraryTrialRequested(int ArgumentCount, char **Arguments, BackendLibrary *Copy);

// A stamp that changes whenever the file is written or replaced (copies that keep
// the old write time included), and the size in bytes, in one query that never
// opens the file; false when the file cannot be queried.
bool BackendGetFileStampAndSize(const char *Path, u64 *Stamp, u64 *Size);

//
// Window and input
//

enum BackendWindowResult
{
    BackendWindow_Created,
    BackendWindow_SystemFailed, // the window system could not be set up
    BackendWindow_WindowFailed, // the window itself could not be made
};

// Creates the one resizable, visible main window with the given caption and
// client size, able to carry an OpenGL context.
BackendWindowResult BackendCreateMainWindow(const char *Caption, u32 ClientWidth, u32 ClientHeight);

// Drains every queued window-system event without waiting: key events go to
// ProcessKeyMessage (the backend switches the display mode when it asks), client
// size changes to WindowResized, a window whose picture must be painted again
// (uncovered, shown) to WindowExposed, close and quit requests to QuitRequested.
void BackendPumpMessages(GameInput *Input);

// Sleeps, using no processor time, until a window-system event is queued or the
// time-out has passed; takes nothing off the queue.
void BackendWaitForWindowEvent(u32 TimeoutMilliseconds);
// Keeps the main window's client area, and so the OpenGL drawable on it, within
// MaxWidth x MaxHeight: a larger window is shrunk to fit at once, before anything
// is drawn at its size, and asked to stay within the limit from then on. Called
// before every frame is rendered. True when the window was larger, with the size
// it had in *Width and *Height.
bool BackendLimitClientSize(u32 MaxWidth, u32 MaxHeight, u32 *Width, u32 *Height);

// The cursor in client pixels (x right, y down from the top-left, values outside
// the client area allowed) and the mouse buttons down, as of the events drained,
// one bit per MouseButtons slot.
void BackendGetMouse(i32 *X, i32 *Y, u32 *ButtonsDown);

//
// Gamepad
//

// Buttons, one bit each, at XInput's own values.
enum BackendGamepadButton : u32
{
    BackendGamepad_DPadUp = 0x0001,
    BackendGamepad_DPadDown = 0x0002,
    BackendGamepad_DPadLeft = 0x0004,
    BackendGamepad_DPadRight = 0x0008,
    BackendGamepad_Start = 0x0010,
    BackendGamepad_Back = 0x0020,
    BackendGamepad_South = 0x1000, // A on most pads
    BackendGamepad_East = 0x2000,
    BackendGamepad_West = 0x4000,
    BackendGamepad_North = 0x8000,
};

// Room for a gamepad's name, NUL included; a longer one is cut.
#define BackendGamepadNameSize 64u

// One gamepad as it stands. Sticks as XInput gives them: -32768 to 32767, x to
// the right, y up.
struct BackendGamepadState
{
    u32 Id; // 0: no gamepad; another value for each one taken, while it stays
    char Name[BackendGamepadNameSize];
    i16 LeftX, LeftY, RightX, RightY;
    u32 Buttons; // BackendGamepadButton bits
};

enum BackendGamepadStartResult
{
    BackendGamepads_Started,
    BackendGamepads_Unavailable, // no gamepad interface on this system: keyboard and mouse only
};

// Start-up, once, after the window: the system's gamepad interface and any
// gamepad already plugged in. Unavailable with a one-line reason.
BackendGamepadStartResult BackendStartGamepads(char *Reason, u32 ReasonSize);

// The first gamepad taken, as of the events drained (Id 0 when there is none):
// gamepads plugged in meanwhile are taken, those pulled out dropped. Safe before
// a start or after a failed one.
void BackendReadGamepad(BackendGamepadState *State);

//
// OpenGL
//

// Creates the OpenGL context on the main window, makes it current for the rest of
// the run and calls OpenGLInit (engine_opengl.h) with whether the context is the
// requested 3.1 core forward-compatible one. The window's default framebuffer is
// double-buffered RGBA8 with 4 samples per pixel where offered (none otherwise);
// a platform that fixes the pixel format with the window does so in
// BackendCreateMainWindow. Sets a swap interval of 1; falls back to a legacy
// context when no modern one can be had. Logs what it could not get; never stops
// the program.
void BackendInitOpenGL();

// Address of an OpenGL entry point of the current context by its name; null when
// the driver lacks it. The renderer looks up everything beyond OpenGL 1.1 this way.
void *BackendGetGLProcAddress(const char *Name);

// Shows the frame just rendered.
void BackendSwapBuffers();

// Sets the main window's title.
void BackendSetWindowTitle(const char *Title);

//
// Audio device
//
// One output stream of 32-bit float samples at the device's own rate and channel
// count, fed once per frame from the frame loop (no callback, no audio thread).
// The host logic (host_audio.cpp) decides what to write and logs every outcome;
// these calls only report it.

enum BackendAudioSystemResult
{
    BackendAudioSystem_Started,
    BackendAudioSystem_ThreadFailed,     // the thread could not join the audio system
    BackendAudioSystem_EnumeratorFailed, // no way to find devices: silent for the run
};

// Which step of opening the default output device failed, in the order they run.
enum BackendAudioOpenResult
{
    BackendAudioOpen_Opened,
    BackendAudioOpen_DeviceFailed,       // the default output device
    BackendAudioOpen_ClientFailed,       // the stream object on it
    BackendAudioOpen_FormatFailed,       // the device's own rate and channel count
    BackendAudioOpen_InitializeFailed,   // the stream in 32-bit float, 50 ms buffer
    BackendAudioOpen_BufferSizeFailed,   // the buffer's size in frames
    BackendAudioOpen_RenderClientFailed, // write access to the buffer
    BackendAudioOpen_StartFailed,        // starting the stream
};

struct BackendAudioFormat
{
    i32 SampleRate;     // frames per second
    i32 BytesPerSample; // 4
    i32 ChannelCount;   // samples per frame
    i32 BufferFrames;   // frames kept queued on a calm machine: 50 ms
    i32 CapacityFrames; // frames the device can hold queued, for a machine too busy
                        // to feed it every frame (0: BufferFrames)
};

// Start-up, once: whatever must exist before a device can be opened.
BackendAudioSystemResult BackendStartAudioSystem();

// Opens and starts the default output device, filling Format. On failure nothing
// is left open and the result names the step that failed.
BackendAudioOpenResult BackendOpenAudioDevice(BackendAudioFormat *Format);

// Frames written but not yet played; false when the device is gone.
bool BackendQueuedAudioFrames(i32 *Frames);

// Room for FrameCount frames (at most CapacityFrames) to write into, interleaved;
// null when the device is gone.
f32 *BackendGetAudioBuffer(i32 FrameCount);

// Hands the FrameCount frames just written to the device; false when it is gone.
bool BackendReleaseAudioBuffer(i32 FrameCount);

// Releases what BackendOpenAudioDevice opened (safe when nothing is open).
void BackendCloseAudioDevice();
