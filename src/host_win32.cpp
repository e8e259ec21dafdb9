// host_win32.cpp - the Windows backend: the only host file that calls Win32, WGL,
// GDI or COM.
//
// It fills in host_platform.h with the system's own calls: VirtualAlloc blocks,
// file handles, the performance counter, a Win32 window whose messages are drained
// once per frame (its virtual-key codes are already the host's key codes), an
// OpenGL context made through WGL, and a shared-mode WASAPI output stream.
#include "host.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <mmreg.h>
#include <xinput.h>

#include <GL/gl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char BackendPathSeparator = '\\';
const char *const BackendGameLibraryName = "korvel.dll";

static HWND MainWindow;
static WINDOWPLACEMENT SavedPlacement; // the framed placement, saved when going borderless

//
// Process
//

bool BackendChangeDirectory(const char *Path)
{
    return SetCurrentDirectoryA(Path) != 0;
}

// Started from Explorer the program has no console: the box is what the user sees.
void BackendTellUserCannotStart(const char *Text)
{
    BackendWriteStandardError(Text);
    MessageBoxA(0, Text, "Tarnwick cannot start", MB_OK | MB_ICONERROR);
}

u32 BackendGetExecutablePath(char *Buffer, u32 BufferSize)
{
    if (BufferSize < 2)
    {
        return 0;
    }
    // A path that does not fit comes back cut to the buffer's size: refused.
    DWORD Length = GetModuleFileNameA(0, Buffer, BufferSize);
    if (Length == 0 || Length >= BufferSize)
    {
        Buffer[0] = 0;
        return 0;
    }
    Buffer[Length] = 0;
    return (u32)Length;
}

bool BackendAbsolutePath(const char *Path, char *Buffer, u32 BufferSize)
{
    DWORD Length = GetFullPathNameA(Path, BufferSize, Buffer, 0);
    return Length > 0 && Length < BufferSize;
}

//
// Time
//

i64 BackendReadCounter()
{
    LARGE_INTEGER Counter;
    QueryPerformanceCounter(&Counter);
    return Counter.QuadPart;
}

i64 BackendCounterFrequency()
{
    LARGE_INTEGER Frequency;
    QueryPerformanceFrequency(&Frequency);
    return Frequency.QuadPart;
}

// Stays in force for the rest of the run; process exit ends it.
bool BackendRequestTimerResolution()
{
    return timeBeginPeriod(1) == TIMERR_NOERROR;
}

void BackendSleepMilliseconds(u32 Milliseconds)
{
    Sleep(Milliseconds);
}

//
// Memory
//

// VirtualAlloc hands out zero-filled, page-aligned blocks and releases a whole
// block from its start pointer alone, so nothing needs to be recorded.
void *BackendAllocatePages(u64 Size)
{
    if (Size == 0 || Size > (u64)(SIZE_T)-1)
    {
        return 0;
    }
    return VirtualAlloc(0, (SIZE_T)Size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void BackendFreePages(void *Memory)
{
    VirtualFree(Memory, 0, MEM_RELEASE);
}

// Write-watched, so that the touched size is the system's own record of writes.
void *BackendAllocatePagesAt(u64 Address, u64 Size)
{
    if (Size == 0 || Size > (u64)(SIZE_T)-1 || Address % 0x10000)
    {
        return 0;
    }
    void *Block = VirtualAlloc((void *)(uintptr_t)Address, (SIZE_T)Size, MEM_RESERVE | MEM_COMMIT | MEM_WRITE_WATCH,
                               PAGE_READWRITE);
    if (Block && Block != (void *)(uintptr_t)Address)
    {
        VirtualFree(Block, 0, MEM_RELEASE);
        return 0;
    }
    return Block;
}

// The write watch, from the top down in steps of a fixed table of addresses. A
// block without a watch (placed anywhere) counts whole.
u64 BackendTouchedSize(const void *Block, u64 Size)
{
    const u64 Page = 4096;
    uintptr_t Start = (uintptr_t)Block & ~(uintptr_t)(Page - 1);
    uintptr_t End = (uintptr_t)Block + Size;
    void *Written[512];
    while (End > Start)
    {
        uintptr_t StepStart = End - Start > ArrayCount(Written) * Page ? End - ArrayCount(Written) * Page : Start;
        ULONG_PTR Count = ArrayCount(Written);
        ULONG Granularity = 0;
        if (GetWriteWatch(0, (void *)StepStart, End - StepStart, Written, &Count, &Granularity) != 0)
        {
            return Size;
        }
        if (Count)
        {
            u64 Touched = (uintptr_t)Written[Count - 1] + Page - (uintptr_t)Block;
            return Touched < Size ? Touched : Size;
        }
        End = StepStart;
    }
    return 0;
}

//
// Files
//

static HANDLE Win32Handle(BackendFile File)
{
    return (HANDLE)(intptr_t)File;
}

static BackendFile Win32File(HANDLE Handle)
{
    return Handle == INVALID_HANDLE_VALUE ? BackendInvalidFile : (BackendFile)(intptr_t)Handle;
}

// Beyond every system error code (those stay below 0x10000), so they can travel
// in the thread's last error to BackendLastError.
const u32 BackendErrorNotRegularFile = 0x20000000u;
const u32 BackendErrorLink = 0x20000001u;
const u32 BackendErrorNoProgress = 0x20000002u;

// Opens Path only when it is a regular file on disk. A directory fails with the
// system's "directory name is invalid" code; a device, pipe or console name fails
// with BackendErrorNotRegularFile. Opening never waits: a pipe name with no
// server answers at once, and the file type is asked of the handle, not the name.
static HANDLE Win32OpenRegularFile(const char *Path, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags)
{
    DWORD Attributes = GetFileAttributesA(Path);
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        SetLastError(ERROR_DIRECTORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE Handle = CreateFileA(Path, Access, Share, 0, Disposition, FILE_ATTRIBUTE_NORMAL | Flags, 0);
    if (Handle != INVALID_HANDLE_VALUE && GetFileType(Handle) != FILE_TYPE_DISK)
    {
        CloseHandle(Handle);
        SetLastError(BackendErrorNotRegularFile);
        return INVALID_HANDLE_VALUE;
    }
    return Handle;
}

// Whether the file open at Handle is the one Path names in its own directory, and
// its only name. A Windows link is a reparse point (opened as itself, unfollowed);
// under Wine a Unix link is followed without a trace, and only the handle's final
// path, which names where it led, tells. The directory may be a link itself: its
// own final path is what the file's must start with. Paths that cannot be asked
// for count as the file's own.
static bool Win32IsFileOfItsOwn(HANDLE Handle, const char *Path)
{
    BY_HANDLE_FILE_INFORMATION Information;
    if (GetFileInformationByHandle(Handle, &Information) &&
        ((Information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || Information.nNumberOfLinks > 1))
    {
        return false;
    }
    char Full[MAX_PATH + 1];
    char *Name = 0;
    DWORD FullLength = GetFullPathNameA(Path, sizeof(Full), Full, &Name);
    if (FullLength == 0 || FullLength >= sizeof(Full) || !Name || Name == Full)
    {
        return true;
    }
    char FileName[MAX_PATH + 1];
    snprintf(FileName, sizeof(FileName), "%s", Name);
    Name[0] = 0; // Full is now the directory, ending in its separator
    HANDLE Directory = CreateFileA(Full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (Directory == INVALID_HANDLE_VALUE)
    {
        return true;
    }
    char DirectoryFinal[MAX_PATH + 1];
    char FileFinal[MAX_PATH + 1];
    DWORD DirectoryLength = GetFinalPathNameByHandleA(Directory, DirectoryFinal, sizeof(DirectoryFinal), 0);
    DWORD FileLength = GetFinalPathNameByHandleA(Handle, FileFinal, sizeof(FileFinal), 0);
    CloseHandle(Directory);
    if (DirectoryLength == 0 || DirectoryLength >= sizeof(DirectoryFinal) || FileLength == 0 ||
        FileLength >= sizeof(FileFinal))
    {
        return true;
    }
    char Expected[2 * MAX_PATH + 2];
    bool EndsInSeparator = DirectoryFinal[DirectoryLength - 1] == '\\';
    snprintf(Expected, sizeof(Expected), "%s%s%s", DirectoryFinal, EndsInSeparator ? "" : "\\", FileName);
    return lstrcmpiA(Expected, FileFinal) == 0;
}

// Opened for writing, never through a link. A file already there is opened as
// itself and kept only when it is a file of its own; one that is not there is
// created new, which never follows a link that leads nowhere (there is something
// at the path then, and the creation fails).
static HANDLE Win32OpenForWrite(const char *Path, DWORD Share)
{
    HANDLE Handle = Win32OpenRegularFile(Path, GENERIC_WRITE, Share, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (Handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
    {
        Handle = Win32OpenRegularFile(Path, GENERIC_WRITE, Share, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
        if (Handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        {
            SetLastError(BackendErrorLink);
        }
        return Handle;
    }
    if (Handle != INVALID_HANDLE_VALUE && !Win32IsFileOfItsOwn(Handle, Path))
    {
        CloseHandle(Handle);
        SetLastError(BackendErrorLink);
        return INVALID_HANDLE_VALUE;
    }
    return Handle;
}

// Emptied only once it is known to be a regular file of its own.
static HANDLE Win32CreateEmptyFile(const char *Path, DWORD Share)
{
    HANDLE Handle = Win32OpenForWrite(Path, Share);
    if (Handle != INVALID_HANDLE_VALUE && !SetEndOfFile(Handle))
    {
        DWORD Error = GetLastError();
        CloseHandle(Handle);
        SetLastError(Error);
        return INVALID_HANDLE_VALUE;
    }
    return Handle;
}

BackendFile BackendOpenFileForRead(const char *Path)
{
    return Win32File(Win32OpenRegularFile(Path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0));
}

BackendFile BackendCreateFileForWrite(const char *Path)
{
    return Win32File(Win32CreateEmptyFile(Path, 0));
}

// Opened without sharing, the log is this process's alone until it is closed:
// another instance's open fails with a sharing violation before anything is emptied.
BackendLogFileResult BackendCreateLogFile(const char *Path, BackendFile *File)
{
    HANDLE Handle = Win32CreateEmptyFile(Path, 0);
    *File = Win32File(Handle);
    if (Handle != INVALID_HANDLE_VALUE)
    {
        return BackendLogFile_Created;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? BackendLogFile_HeldByAnother : BackendLogFile_Failed;
}

void BackendWriteStandardError(const char *Text)
{
    // A windowed program usually has no standard error; then nobody is told.
    HANDLE Error = GetStdHandle(STD_ERROR_HANDLE);
    if (Error && Error != INVALID_HANDLE_VALUE)
    {
        DWORD Written = 0;
        WriteFile(Error, Text, (DWORD)strlen(Text), &Written, 0);
        WriteFile(Error, "\r\n", 2, &Written, 0);
    }
}

bool BackendGetFileSize(BackendFile File, u64 *Size)
{
    LARGE_INTEGER FileSize;
    if (!GetFileSizeEx(Win32Handle(File), &FileSize))
    {
        return false;
    }
    *Size = (u64)FileSize.QuadPart;
    return true;
}

bool BackendReadFile(BackendFile File, void *Data, u32 Size, u32 *Done)
{
    DWORD Count = 0;
    BOOL Result = ReadFile(Win32Handle(File), Data, Size, &Count, 0);
    *Done = Count;
    return Result != 0;
}

// A full disk or a used-up quota fails the call, with the last error set (there
// is no signal to meet); a call that writes less than asked without failing (a
// pipe, a redirector) is made again for the rest.
bool BackendWriteFile(BackendFile File, const void *Data, u32 Size, u32 *Done)
{
    u32 Total = 0;
    bool Whole = true;
    while (Total < Size)
    {
        DWORD Count = 0;
        BOOL Written = WriteFile(Win32Handle(File), (const u8 *)Data + Total, Size - Total, &Count, 0);
        Total += Count;
        if (!Written || Count == 0)
        {
            if (Written)
            {
                SetLastError(BackendErrorNoProgress);
            }
            Whole = false;
            break;
        }
    }
    *Done = Total;
    return Whole;
}

void BackendSeekToEnd(BackendFile File)
{
    SetFilePointer(Win32Handle(File), 0, 0, FILE_END);
}

bool BackendTruncateFile(BackendFile File, u64 Size)
{
    LARGE_INTEGER At;
    At.QuadPart = (LONGLONG)Size;
    return SetFilePointerEx(Win32Handle(File), At, 0, FILE_BEGIN) && SetEndOfFile(Win32Handle(File));
}

void BackendCloseFile(BackendFile File)
{
    CloseHandle(Win32Handle(File));
}

bool BackendGetFileWriteStamp(const char *Path, u64 *Stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExA(Path, GetFileExInfoStandard, &Data))
    {
        return false;
    }
    *Stamp = ((u64)Data.ftLastWriteTime.dwHighDateTime << 32) | Data.ftLastWriteTime.dwLowDateTime;
    return true;
}

u32 BackendLastError()
{
    return (u32)GetLastError();
}

void BackendErrorText(u32 Error, char *Buffer, u32 BufferSize)
{
    if (BufferSize == 0)
    {
        return;
    }
    if (Error == BackendErrorNotRegularFile || Error == BackendErrorLink || Error == BackendErrorNoProgress)
    {
        snprintf(Buffer, BufferSize, "%s",
                 Error == BackendErrorLink         ? "Is a link, which is never written through"
                 : Error == BackendErrorNoProgress ? "Nothing was written, and the system gave no reason"
                                                   : "Not a regular file");
        return;
    }
    DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0, Error,
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), Buffer, BufferSize, 0);
    Length = Length < BufferSize ? Length : BufferSize - 1;
    // The system's texts end in a line break (CR LF, sometimes after a space); a log
    // line or a sentence of standard error takes the text alone.
    while (Length && (Buffer[Length - 1] == '\n' || Buffer[Length - 1] == '\r' || Buffer[Length - 1] == ' '))
    {
        --Length;
    }
    Buffer[Length] = 0;
}

//
// Game library
//

const char *BackendCheckLibraryImage(const u8 *Image, u64 Size)
{
    return CheckPeDll(Image, Size);
}

// The private copy is a fresh file of its own name in the temporary directory. It
// is written, closed, and opened again for reading with no write sharing, so
// nothing can change the checked bytes while a trial or the host maps them; that
// handle deletes the copy once it and every mapping of it are gone.
BackendLibrary BackendCopyLibraryImage(const void *Image, u64 Size, char *Reason, u32 ReasonSize)
{
    BackendLibrary Library = {};
    Library.Copy = (i64)(intptr_t)INVALID_HANDLE_VALUE;
    char Directory[MAX_PATH + 1];
    char Path[MAX_PATH + 1];
    DWORD DirectoryLength = GetTempPathA(sizeof(Directory), Directory);
    if (DirectoryLength == 0 || DirectoryLength >= sizeof(Directory) || !GetTempFileNameA(Directory, "kvl", 0, Path))
    {
        char Text[HostSystemErrorTextSize];
        BackendErrorText(GetLastError(), Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "no private copy could be made: %s", Text);
        return Library;
    }

    HANDLE Writer = CreateFileA(Path, GENERIC_WRITE, 0, 0, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, 0);
    u32 Written = 0;
    bool Whole = Writer != INVALID_HANDLE_VALUE && Size <= 0xFFFFFFFFull &&
                 BackendWriteFile(Win32File(Writer), Image, (u32)Size, &Written);
    DWORD Error = GetLastError();
    if (Writer != INVALID_HANDLE_VALUE)
    {
        CloseHandle(Writer);
    }
    HANDLE Copy = Whole ? CreateFileA(Path, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, 0,
                                      OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, 0)
                        : INVALID_HANDLE_VALUE;
    if (Copy == INVALID_HANDLE_VALUE)
    {
        char Text[HostSystemErrorTextSize];
        BackendErrorText(Whole ? GetLastError() : Error, Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "no private copy could be made: %s", Text);
        DeleteFileA(Path);
        return Library;
    }
    Library.Copy = (i64)(intptr_t)Copy;
    snprintf(Library.CopyName, sizeof(Library.CopyName), "%s", Path);
    return Library;
}

bool BackendLoadLibraryCopy(BackendLibrary *Library, char *Reason, u32 ReasonSize)
{
    HMODULE Module = LoadLibraryA(Library->CopyName);
    if (!Module)
    {
        char Text[HostSystemErrorTextSize];
        BackendErrorText(GetLastError(), Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "%s", Text[0] ? Text : "the system loader refused it");
        return false;
    }
    Library->Handle = (void *)Module;
    return true;
}

void *BackendGetSymbol(BackendLibrary Library, const char *Name)
{
    return Library.Handle ? (void *)GetProcAddress((HMODULE)Library.Handle, Name) : 0;
}

void BackendUnloadLibraryKeepCopy(BackendLibrary *Library)
{
    if (Library->Handle)
    {
        FreeLibrary((HMODULE)Library->Handle);
        Library->Handle = 0;
    }
}

void BackendUnloadLibrary(BackendLibrary Library)
{
    if (Library.Handle)
    {
        FreeLibrary((HMODULE)Library.Handle);
    }
    HANDLE Copy = (HANDLE)(intptr_t)Library.Copy;
    if (Copy && Copy != INVALID_HANDLE_VALUE)
    {
        CloseHandle(Copy);
    }
}

// Without fork, a trial is this program started again with the argument below, the
// inheritable end of a pipe for its reports, an inheritable handle on the host and
// the copy's path. A trial ends itself when the host ends, however it ends.
static const char Win32TrialArgument[] = "--try-game-library";
static HANDLE TrialReportPipe = INVALID_HANDLE_VALUE; // inside a trial: where its reports go

bool BackendStartLibraryTrial(const BackendLibrary *Copy, BackendTrial *Trial, char *Reason, u32 ReasonSize)
{
    char Text[HostSystemErrorTextSize];
    char Program[MAX_PATH + 1];
    DWORD Length = GetModuleFileNameA(0, Program, sizeof(Program));
    if (Length == 0 || Length >= sizeof(Program))
    {
        snprintf(Reason, ReasonSize, "the program's own path could not be read");
        return false;
    }
    SECURITY_ATTRIBUTES Inheritable = {sizeof(SECURITY_ATTRIBUTES), 0, TRUE};
    HANDLE Reports = 0;
    HANDLE Writer = 0;
    if (!CreatePipe(&Reports, &Writer, &Inheritable, 0))
    {
        BackendErrorText(GetLastError(), Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "%s", Text);
        return false;
    }
    SetHandleInformation(Reports, HANDLE_FLAG_INHERIT, 0);
    HANDLE Host = 0;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &Host, SYNCHRONIZE, TRUE, 0))
    {
        BackendErrorText(GetLastError(), Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "%s", Text);
        CloseHandle(Reports);
        CloseHandle(Writer);
        return false;
    }

    char CommandLine[2 * MAX_PATH + BackendLibraryCopyNameSize];
    snprintf(CommandLine, sizeof(CommandLine), "\"%s\" %s %llu %llu \"%s\"", Program, Win32TrialArgument,
             (unsigned long long)(uintptr_t)Writer, (unsigned long long)(uintptr_t)Host, Copy->CopyName);
    STARTUPINFOA Startup = {};
    Startup.cb = sizeof(Startup);
    PROCESS_INFORMATION Process = {};
    BOOL Started = CreateProcessA(Program, CommandLine, 0, 0, TRUE, CREATE_NO_WINDOW, 0, 0, &Startup, &Process);
    DWORD Error = GetLastError();
    CloseHandle(Writer);
    CloseHandle(Host);
    if (!Started)
    {
        CloseHandle(Reports);
        BackendErrorText(Error, Text, sizeof(Text));
        snprintf(Reason, ReasonSize, "%s", Text);
        return false;
    }
    CloseHandle(Process.hThread);
    Trial->Process = (i64)(intptr_t)Process.hProcess;
    Trial->Reports = (i64)(intptr_t)Reports;
    return true;
}

static void Win32DrainTrialReports(HANDLE Reports, u8 *Buffer, u32 Size, u32 *Received)
{
    DWORD Waiting = 0;
    while (*Received < Size && PeekNamedPipe(Reports, 0, 0, 0, &Waiting, 0) && Waiting > 0)
    {
        DWORD Count = 0;
        DWORD Wanted = Size - *Received < Waiting ? Size - *Received : Waiting;
        if (!ReadFile(Reports, Buffer + *Received, Wanted, &Count, 0) || Count == 0)
        {
            return;
        }
        *Received += Count;
    }
}

BackendTrialState BackendPollLibraryTrial(BackendTrial *Trial, u32 WaitMilliseconds, u8 *Buffer, u32 Size,
                                          u32 *Received, char *Ending, u32 EndingSize)
{
    HANDLE Process = (HANDLE)(intptr_t)Trial->Process;
    HANDLE Reports = (HANDLE)(intptr_t)Trial->Reports;
    DWORD Waited = WaitForSingleObject(Process, WaitMilliseconds);
    Win32DrainTrialReports(Reports, Buffer, Size, Received);
    if (Waited != WAIT_OBJECT_0)
    {
        return BackendTrial_Running;
    }
    Win32DrainTrialReports(Reports, Buffer, Size, Received);
    DWORD Code = 0;
    GetExitCodeProcess(Process, &Code);
    // An exception that ended it is its code, 0xC0000005 for an access violation.
    snprintf(Ending, EndingSize, Code >= 0xC0000000u ? "exception 0x%08lX" : "exit status %lu", (unsigned long)Code);
    CloseHandle(Process);
    CloseHandle(Reports);
    Trial->Process = -1;
    Trial->Reports = -1;
    return BackendTrial_Ended;
}

void BackendStopLibraryTrial(BackendTrial *Trial)
{
    if (Trial->Process != -1)
    {
        HANDLE Process = (HANDLE)(intptr_t)Trial->Process;
        TerminateProcess(Process, 1);
        WaitForSingleObject(Process, 5000);
        CloseHandle(Process);
    }
    if (Trial->Reports != -1)
    {
        CloseHandle((HANDLE)(intptr_t)Trial->Reports);
    }
    Trial->Process = -1;
    Trial->Reports = -1;
}

void BackendSendTrialReport(const void *Data, u32 Size)
{
    DWORD Written = 0;
    if (TrialReportPipe != INVALID_HANDLE_VALUE)
    {
        WriteFile(TrialReportPipe, Data, Size, &Written, 0);
    }
}

// A crash ends the trial at once with the exception's code: no report dialog, no
// debugger waiting for someone to answer it.
static LONG WINAPI Win32EndTrialOnCrash(EXCEPTION_POINTERS *Exception)
{
    TerminateProcess(GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct Win32TrialWatch
{
    HANDLE Host;
    HANDLE Running; // set once the thread's own start-up is done
};

// Running before the library is loaded: a library that hangs while loading holds
// the loader, which a new thread's start-up waits for; so the trial waits until
// this thread is past it.
static DWORD WINAPI Win32EndTrialWithHost(void *Parameter)
{
    Win32TrialWatch *Watch = (Win32TrialWatch *)Parameter;
    HANDLE Host = Watch->Host;
    SetEvent(Watch->Running);
    WaitForSingleObject(Host, INFINITE);
    TerminateProcess(GetCurrentProcess(), 1);
    return 0;
}

bool BackendLibraryTrialRequested(int ArgumentCount, char **Arguments, BackendLibrary *Copy)
{
    if (ArgumentCount != 5 || strcmp(Arguments[1], Win32TrialArgument) != 0)
    {
        return false;
    }
    TrialReportPipe = (HANDLE)(uintptr_t)strtoull(Arguments[2], 0, 10);
    HANDLE Host = (HANDLE)(uintptr_t)strtoull(Arguments[3], 0, 10);
    *Copy = {};
    Copy->Copy = (i64)(intptr_t)INVALID_HANDLE_VALUE;
    snprintf(Copy->CopyName, sizeof(Copy->CopyName), "%s", Arguments[4]);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(Win32EndTrialOnCrash);
    Win32TrialWatch Watch = {Host, CreateEventA(0, TRUE, FALSE, 0)};
    HANDLE Thread = Watch.Running ? CreateThread(0, 0, Win32EndTrialWithHost, &Watch, 0, 0) : 0;
    if (Thread)
    {
        HANDLE Either[2] = {Watch.Running, Thread};
        WaitForMultipleObjects(2, Either, FALSE, INFINITE);
        CloseHandle(Thread);
    }
    if (Watch.Running)
    {
        CloseHandle(Watch.Running);
    }
    return true;
}

// From the file's attributes, never opening it (an open could make the linker
// that is writing it fail). A copy keeps the old write time but a new file gets a
// new creation time, so the stamp mixes both; an old file copied over the library
// with both times and the size unchanged is the one change it misses.
bool BackendGetFileStampAndSize(const char *Path, u64 *Stamp, u64 *Size)
{
    WIN32_FILE_ATTRIBUTE_DATA Data;
    if (!GetFileAttributesExA(Path, GetFileExInfoStandard, &Data))
    {
        return false;
    }
    u64 Written = ((u64)Data.ftLastWriteTime.dwHighDateTime << 32) | Data.ftLastWriteTime.dwLowDateTime;
    u64 Created = ((u64)Data.ftCreationTime.dwHighDateTime << 32) | Data.ftCreationTime.dwLowDateTime;
    *Stamp = Written ^ (Created * 0x9E3779B97F4A7C15ull);
    *Size = ((u64)Data.nFileSizeHigh << 32) | Data.nFileSizeLow;
    return true;
}

// The system's text for this thread's last error, as its own log line.
static void Win32LogLastError()
{
    char Text[HostSystemErrorTextSize];
    BackendErrorText(BackendLastError(), Text, sizeof(Text));
    Log(Text);
}

//
// Window and input
//

// The largest client area the driver renders; 0 until BackendLimitClientSize.
static u32 MaxClientAreaWidth, MaxClientAreaHeight;

// The outer size of a window of this style around a client area of that size.
static SIZE Win32OuterSize(HWND Window, u32 ClientWidth, u32 ClientHeight)
{
    RECT Outer = {0, 0, (LONG)ClientWidth, (LONG)ClientHeight};
    AdjustWindowRect(&Outer, (DWORD)GetWindowLongA(Window, GWL_STYLE), FALSE);
    SIZE Size = {Outer.right - Outer.left, Outer.bottom - Outer.top};
    return Size;
}

static LRESULT CALLBACK MainWindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    switch (Message)
    {
    // Every resize, the user's or any other program's, is held to the limit.
    case WM_GETMINMAXINFO:
        if (MaxClientAreaWidth)
        {
            MINMAXINFO *Limits = (MINMAXINFO *)LParam;
            SIZE Largest = Win32OuterSize(Window, MaxClientAreaWidth, MaxClientAreaHeight);
            Limits->ptMaxTrackSize.x = Limits->ptMaxTrackSize.x < Largest.cx ? Limits->ptMaxTrackSize.x : Largest.cx;
            Limits->ptMaxTrackSize.y = Limits->ptMaxTrackSize.y < Largest.cy ? Limits->ptMaxTrackSize.y : Largest.cy;
            Limits->ptMaxSize.x = Limits->ptMaxSize.x < Largest.cx ? Limits->ptMaxSize.x : Largest.cx;
            Limits->ptMaxSize.y = Limits->ptMaxSize.y < Largest.cy ? Limits->ptMaxSize.y : Largest.cy;
        }
        return 0;
    case WM_SIZE:
        WindowResized((i32)(LParam & 0xFFFF), (i32)((LParam >> 16) & 0xFFFF));
        return 0;
    case WM_CLOSE:
        QuitRequested();
        DestroyWindow(Window);
        return 0;
    case WM_DESTROY:
        QuitRequested();
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATEAPP:
        return 0;
    case WM_PAINT:
    {
        // Validated here, or the system keeps sending it; the frame loop paints.
        PAINTSTRUCT Paint;
        BeginPaint(Window, &Paint);
        EndPaint(Window, &Paint);
        WindowExposed();
        return 0;
    }
    }
    return DefWindowProcA(Window, Message, WParam, LParam);
}

BackendWindowResult BackendCreateMainWindow(const char *Caption, u32 ClientWidth, u32 ClientHeight)
{
    HINSTANCE Instance = GetModuleHandleA(0);
    WNDCLASSA WindowClass = {};
    WindowClass.style = CS_HREDRAW | CS_VREDRAW;
    WindowClass.lpfnWndProc = MainWindowProc;
    WindowClass.hInstance = Instance;
    WindowClass.hCursor = LoadCursorA(0, IDC_ARROW);
    WindowClass.lpszClassName = "EngineWindowClass";
    if (!RegisterClassA(&WindowClass))
    {
        return BackendWindow_SystemFailed;
    }

    // The outer size that gives this client area with this style and no menu.
    DWORD Style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    RECT Outer = {0, 0, (LONG)ClientWidth, (LONG)ClientHeight};
    AdjustWindowRect(&Outer, Style, FALSE);
    MainWindow = CreateWindowExA(0, WindowClass.lpszClassName, Caption, Style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 Outer.right - Outer.left, Outer.bottom - Outer.top, 0, 0, Instance, 0);
    return MainWindow ? BackendWindow_Created : BackendWindow_WindowFailed;
}

bool BackendLimitClientSize(u32 MaxWidth, u32 MaxHeight, u32 *Width, u32 *Height)
{
    MaxClientAreaWidth = MaxWidth;
    MaxClientAreaHeight = MaxHeight;
    RECT Client;
    if (!MainWindow || !GetClientRect(MainWindow, &Client))
    {
        return false;
    }
    u32 ClientAreaWidth = (u32)(Client.right - Client.left);
    u32 ClientAreaHeight = (u32)(Client.bottom - Client.top);
    if (ClientAreaWidth <= MaxWidth && ClientAreaHeight <= MaxHeight)
    {
        return false;
    }
    SIZE Outer = Win32OuterSize(MainWindow, ClientAreaWidth < MaxWidth ? ClientAreaWidth : MaxWidth,
                                ClientAreaHeight < MaxHeight ? ClientAreaHeight : MaxHeight);
    SetWindowPos(MainWindow, 0, 0, 0, Outer.cx, Outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    *Width = ClientAreaWidth;
    *Height = ClientAreaHeight;
    return true;
}

// Borderless fullscreen: the frame removed and the window stretched over its
// monitor; the display's own mode is never changed.
static void ToggleFullscreen(HWND Window)
{
    LONG Style = GetWindowLongA(Window, GWL_STYLE);
    if (Style & WS_OVERLAPPEDWINDOW)
    {
        SavedPlacement.length = sizeof(SavedPlacement);
        MONITORINFO Monitor = {};
        Monitor.cbSize = sizeof(Monitor);
        if (!GetWindowPlacement(Window, &SavedPlacement) ||
            !GetMonitorInfoA(MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &Monitor))
        {
            return;
        }
        SetWindowLongA(Window, GWL_STYLE, Style & ~WS_OVERLAPPEDWINDOW);
        SetWindowPos(Window, HWND_TOP, Monitor.rcMonitor.left, Monitor.rcMonitor.top,
                     Monitor.rcMonitor.right - Monitor.rcMonitor.left, Monitor.rcMonitor.bottom - Monitor.rcMonitor.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    else
    {
        SetWindowLongA(Window, GWL_STYLE, Style | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(Window, &SavedPlacement);
        SetWindowPos(Window, 0, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
}

void BackendPumpMessages(GameInput *Input)
{
    MSG Message;
    while (PeekMessageA(&Message, 0, 0, 0, PM_REMOVE))
    {
        switch (Message.message)
        {
        case WM_QUIT:
            QuitRequested();
            break;

        // Never translated or dispatched: no character messages, and the system
        // sees no Alt or F10 combination from this window.
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_KEYDOWN:
        case WM_KEYUP:
        {
            u32 Flags = (u32)Message.lParam;
            bool Down = (Flags & (1u << 31)) == 0;
            bool WasDown = (Flags & (1u << 30)) != 0;
            bool AltDown = (Flags & (1u << 29)) != 0;
            u32 Actions = ProcessKeyMessage(Input, (u32)Message.wParam, Down, WasDown, AltDown);
            if ((Actions & KeyAction_ToggleFullscreen) && Message.hwnd)
            {
                ToggleFullscreen(Message.hwnd);
            }
        }
        break;

        default:
            TranslateMessage(&Message);
            DispatchMessageA(&Message);
            break;
        }
    }
}

// Wakes for input already queued too, not only for what arrives from now on.
void BackendWaitForWindowEvent(u32 TimeoutMilliseconds)
{
    MsgWaitForMultipleObjectsEx(0, 0, TimeoutMilliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void BackendGetMouse(i32 *X, i32 *Y, u32 *ButtonsDown)
{
    POINT Cursor = {};
    GetCursorPos(&Cursor);
    ScreenToClient(MainWindow, &Cursor);
    *X = Cursor.x;
    *Y = Cursor.y;

    // The state as of the messages just drained, in MouseButtons' slot order.
    static const int Buttons[] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    u32 Down = 0;
    for (u32 Slot = 0; Slot < ArrayCount(Buttons); ++Slot)
    {
        if (GetKeyState(Buttons[Slot]) < 0)
        {
            Down |= 1u << Slot;
        }
    }
    *ButtonsDown = Down;
}

//
// Gamepad through XInput
//

// Loaded at run time, so the program starts where no XInput is installed.
typedef DWORD WINAPI xinput_get_state(DWORD UserIndex, XINPUT_STATE *State);
static xinput_get_state *XInputGetStateFn;
static_assert(XINPUT_GAMEPAD_DPAD_UP == BackendGamepad_DPadUp && XINPUT_GAMEPAD_DPAD_DOWN == BackendGamepad_DPadDown &&
                  XINPUT_GAMEPAD_DPAD_LEFT == BackendGamepad_DPadLeft &&
                  XINPUT_GAMEPAD_DPAD_RIGHT == BackendGamepad_DPadRight && XINPUT_GAMEPAD_START == BackendGamepad_Start &&
                  XINPUT_GAMEPAD_BACK == BackendGamepad_Back && XINPUT_GAMEPAD_A == BackendGamepad_South &&
                  XINPUT_GAMEPAD_B == BackendGamepad_East && XINPUT_GAMEPAD_X == BackendGamepad_West &&
                  XINPUT_GAMEPAD_Y == BackendGamepad_North,
              "the contract's buttons are XInput's");

// XInput has four users. Asking for one that is not connected is slow on some
// systems, so an empty user is asked again only every XInputRetryFrames frames.
#define XInputUsers 4
#define XInputRetryFrames 120u
static bool XInputConnected[XInputUsers];
static u32 XInputIds[XInputUsers]; // new for each connection: user + 1 + 4 * connections before
static u32 XInputConnections;
static u32 XInputFramesToRetry;

BackendGamepadStartResult BackendStartGamepads(char *Reason, u32 ReasonSize)
{
    static const char *Names[] = {"xinput1_4.dll", "xinput9_1_0.dll", "xinput1_3.dll"};
    for (const char *Name : Names)
    {
        HMODULE Library = LoadLibraryA(Name);
        XInputGetStateFn = Library ? (xinput_get_state *)(void *)GetProcAddress(Library, "XInputGetState") : 0;
        if (XInputGetStateFn)
        {
            return BackendGamepads_Started;
        }
    }
    snprintf(Reason, ReasonSize, "no XInput library: %s, %s or %s", Names[0], Names[1], Names[2]);
    return BackendGamepads_Unavailable;
}

void BackendReadGamepad(BackendGamepadState *State)
{
    *State = {};
    if (!XInputGetStateFn)
    {
        return;
    }
    bool Retry = XInputFramesToRetry == 0;
    XInputFramesToRetry = Retry ? XInputRetryFrames : XInputFramesToRetry - 1;
    for (DWORD User = 0; User < XInputUsers; ++User)
    {
        if (!XInputConnected[User] && !Retry)
        {
            continue;
        }
        XINPUT_STATE Pad = {};
        bool Connected = XInputGetStateFn(User, &Pad) == ERROR_SUCCESS;
        if (Connected && !XInputConnected[User])
        {
            XInputIds[User] = User + 1 + XInputUsers * XInputConnections++;
        }
        XInputConnected[User] = Connected;
        if (!Connected || State->Id)
        {
            continue;
        }
        State->Id = XInputIds[User];
        snprintf(State->Name, sizeof(State->Name), "XInput controller %lu", (unsigned long)User + 1);
        State->LeftX = Pad.Gamepad.sThumbLX;
        State->LeftY = Pad.Gamepad.sThumbLY;
        State->RightX = Pad.Gamepad.sThumbRX;
        State->RightY = Pad.Gamepad.sThumbRY;
        State->Buttons = Pad.Gamepad.wButtons;
    }
}

//
// OpenGL through WGL
//

// wglext.h's values, for the two attribute lists below.
enum
{
    WGL_DRAW_TO_WINDOW_ARB = 0x2001,
    WGL_ACCELERATION_ARB = 0x2003,
    WGL_SUPPORT_OPENGL_ARB = 0x2010,
    WGL_DOUBLE_BUFFER_ARB = 0x2011,
    WGL_PIXEL_TYPE_ARB = 0x2013,
    WGL_FULL_ACCELERATION_ARB = 0x2027,
    WGL_TYPE_RGBA_ARB = 0x202B,
    WGL_SAMPLE_BUFFERS_ARB = 0x2041,
    WGL_SAMPLES_ARB = 0x2042,
    WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091,
    WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092,
    WGL_CONTEXT_FLAGS_ARB = 0x2094,
    WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126,
    WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x0001,
    WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB = 0x0002,
};

typedef BOOL WINAPI wgl_swap_interval_ext(int Interval);
typedef BOOL WINAPI wgl_choose_pixel_format_arb(HDC DeviceContext, const int *IntAttributes,
                                                const FLOAT *FloatAttributes, UINT MaxFormats, int *Formats,
                                                UINT *FormatCount);
typedef HGLRC WINAPI wgl_create_context_attribs_arb(HDC DeviceContext, HGLRC ShareContext, const int *Attributes);

static wgl_swap_interval_ext *wglSwapIntervalEXT;
static wgl_choose_pixel_format_arb *wglChoosePixelFormatARB;
static wgl_create_context_attribs_arb *wglCreateContextAttribsARB;

static HMODULE OpenGLLibrary;
static HGLRC MainGLContext;

void *BackendGetGLProcAddress(const char *Name)
{
    // wglGetProcAddress knows only what lies beyond OpenGL 1.1 (and some drivers
    // answer a failure with small numbers); the 1.1 set is exported by opengl32.
    PROC Address = wglGetProcAddress(Name);
    intptr_t Value = (intptr_t)Address;
    if (Value == 0 || Value == 1 || Value == 2 || Value == 3 || Value == -1)
    {
        if (!OpenGLLibrary)
        {
            OpenGLLibrary = GetModuleHandleA("opengl32.dll");
        }
        Address = OpenGLLibrary ? GetProcAddress(OpenGLLibrary, Name) : 0;
    }
    return (void *)Address;
}

// A software rasteriser (named by the loader window's legacy context) pays for
// every sample, so the main window's format goes without multisampling there.
static bool SoftwareRenderer;

static void Win32SetPixelFormat(HDC DeviceContext)
{
    int Format = 0;
    UINT FormatCount = 0;
    if (wglChoosePixelFormatARB)
    {
        int Attributes[] = {
            WGL_DRAW_TO_WINDOW_ARB, 1,
            WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
            WGL_SUPPORT_OPENGL_ARB, 1,
            WGL_DOUBLE_BUFFER_ARB, 1,
            WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
            WGL_SAMPLE_BUFFERS_ARB, 1,
            WGL_SAMPLES_ARB, 4,
            0,
        };
        // Without samples the list ends before the two sample attributes.
        const u32 SampleAttributes = 10;
        if (SoftwareRenderer)
        {
            Attributes[SampleAttributes] = 0;
        }
        if (!wglChoosePixelFormatARB(DeviceContext, Attributes, 0, 1, &Format, &FormatCount))
        {
            FormatCount = 0;
        }
    }
    if (FormatCount == 0)
    {
        PIXELFORMATDESCRIPTOR Wanted = {};
        Wanted.nSize = sizeof(Wanted);
        Wanted.nVersion = 1;
        Wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        Wanted.iPixelType = PFD_TYPE_RGBA;
        Wanted.cColorBits = 32;
        Wanted.cAlphaBits = 8;
        Wanted.iLayerType = PFD_MAIN_PLANE;
        Format = ChoosePixelFormat(DeviceContext, &Wanted);
    }
    PIXELFORMATDESCRIPTOR Chosen = {};
    DescribePixelFormat(DeviceContext, Format, sizeof(Chosen), &Chosen);
    SetPixelFormat(DeviceContext, Format, &Chosen);
}

// The extension functions need a current context to be fetched, and a window's
// pixel format can be set only once: so a hidden window with a throw-away legacy
// context serves for the fetch.
static void Win32LoadWGLExtensions()
{
    HINSTANCE Instance = GetModuleHandleA(0);
    WNDCLASSA WindowClass = {};
    WindowClass.lpfnWndProc = DefWindowProcA;
    WindowClass.hInstance = Instance;
    WindowClass.lpszClassName = "EngineWGLLoader";
    if (!RegisterClassA(&WindowClass))
    {
        Log("Couldnt register class for WGL Loader Window");
        Win32LogLastError();
        return;
    }

    HWND Window = CreateWindowExA(0, WindowClass.lpszClassName, "Engine WGL Loader", 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, Instance, 0);
    if (!Window)
    {
        Log("Couldnt create WGL Loader Window");
        Win32LogLastError();
        return;
    }

    HDC DeviceContext = GetDC(Window);
    Win32SetPixelFormat(DeviceContext);
    HGLRC LegacyContext = wglCreateContext(DeviceContext);
    if (wglMakeCurrent(DeviceContext, LegacyContext))
    {
        SoftwareRenderer = OpenGLIsSoftwareRenderer((const char *)glGetString(GL_RENDERER));
        wglSwapIntervalEXT = (wgl_swap_interval_ext *)(void *)wglGetProcAddress("wglSwapIntervalEXT");
        if (!wglSwapIntervalEXT)
        {
            Log("Couldnt get wglSwapInternalEXT extension");
        }
        wglChoosePixelFormatARB = (wgl_choose_pixel_format_arb *)(void *)wglGetProcAddress("wglChoosePixelFormatARB");
        if (!wglChoosePixelFormatARB)
        {
            Log("Couldnt get wglChoosePixelFormatARB extension");
        }
        wglCreateContextAttribsARB =
            (wgl_create_context_attribs_arb *)(void *)wglGetProcAddress("wglCreateContextAttribsARB");
        if (!wglCreateContextAttribsARB)
        {
            Log("Couldnt get wglCreateContextAttribsARB extension");
        }
        wglMakeCurrent(0, 0);
    }
    if (LegacyContext)
    {
        wglDeleteContext(LegacyContext);
    }
    ReleaseDC(Window, DeviceContext);
    DestroyWindow(Window);
}

static void Win32InitOpenGL(HDC DeviceContext)
{
    Win32LoadWGLExtensions();
    Win32SetPixelFormat(DeviceContext);

    bool ModernContext = false;
    HGLRC Context = 0;
    if (wglCreateContextAttribsARB)
    {
        static const int Attributes[] = {
            WGL_CONTEXT_MAJOR_VERSION_ARB, 3,
            WGL_CONTEXT_MINOR_VERSION_ARB, 1,
            WGL_CONTEXT_FLAGS_ARB, WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB,
            WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
            0,
        };
        Context = wglCreateContextAttribsARB(DeviceContext, 0, Attributes);
        ModernContext = Context != 0;
    }
    if (!Context)
    {
        Context = wglCreateContext(DeviceContext);
    }

    if (wglMakeCurrent(DeviceContext, Context))
    {
        MainGLContext = Context;
        OpenGLInit(ModernContext);
        if (wglSwapIntervalEXT)
        {
            wglSwapIntervalEXT(1);
        }
        if (SoftwareRenderer)
        {
            Log(SoftwareRendererLine);
        }
    }
    else
    {
        Log("Couldnt set OpenGL context");
        Win32LogLastError();
    }
}

void BackendInitOpenGL()
{
    HDC DeviceContext = GetDC(MainWindow);
    Win32InitOpenGL(DeviceContext);
    ReleaseDC(MainWindow, DeviceContext);
}

void BackendSwapBuffers()
{
    if (MainWindow && MainGLContext)
    {
        HDC DeviceContext = GetDC(MainWindow);
        SwapBuffers(DeviceContext);
        ReleaseDC(MainWindow, DeviceContext);
    }
}

void BackendSetWindowTitle(const char *Title)
{
    if (MainWindow)
    {
        SetWindowTextA(MainWindow, Title);
    }
}

//
// Audio device through WASAPI
//

// The system's identifiers, spelled out here so that no import library for them
// is needed.
static const GUID Win32CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
static const GUID Win32IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
static const GUID Win32IID_IAudioClient = {
    0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
static const GUID Win32IID_IAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
static const GUID Win32KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// 100 ns units: 200 ms of room, of which the host keeps 50 ms queued on a calm
// machine and more only while frames come late.
static const REFERENCE_TIME Win32AudioBufferDuration = 2000000;
#define Win32AudioCalmMilliseconds 50

// The enumerator lives for the whole run; the other three come and go with the
// device (a lost one is released and opened again).
static IMMDeviceEnumerator *AudioEnumerator;
static IMMDevice *AudioDevice;
static IAudioClient *AudioClient;
static IAudioRenderClient *AudioRenderClient;

BackendAudioSystemResult BackendStartAudioSystem()
{
    if (FAILED(CoInitializeEx(0, COINIT_MULTITHREADED)))
    {
        return BackendAudioSystem_ThreadFailed;
    }
    HRESULT Result = CoCreateInstance(Win32CLSID_MMDeviceEnumerator, 0, CLSCTX_ALL, Win32IID_IMMDeviceEnumerator,
                                      (void **)&AudioEnumerator);
    if (FAILED(Result) || !AudioEnumerator)
    {
        AudioEnumerator = 0;
        return BackendAudioSystem_EnumeratorFailed;
    }
    return BackendAudioSystem_Started;
}

void BackendCloseAudioDevice()
{
    if (AudioRenderClient)
    {
        AudioRenderClient->Release();
        AudioRenderClient = 0;
    }
    if (AudioClient)
    {
        AudioClient->Release();
        AudioClient = 0;
    }
    if (AudioDevice)
    {
        AudioDevice->Release();
        AudioDevice = 0;
    }
}

// The device's mix format turned into 32-bit float in place, keeping its rate and
// channels. Only a format that carries the extensible part has its sample fields
// written; a plain one is marked float by its tag instead.
static void Win32MakeFloatFormat(WAVEFORMATEX *Format)
{
    Format->wBitsPerSample = 32;
    Format->nBlockAlign = (WORD)(4 * Format->nChannels);
    Format->nAvgBytesPerSec = 4u * Format->nChannels * Format->nSamplesPerSec;
    if (Format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
        Format->cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
    {
        WAVEFORMATEXTENSIBLE *Extensible = (WAVEFORMATEXTENSIBLE *)Format;
        Extensible->Samples.wValidBitsPerSample = 32;
        Extensible->SubFormat = Win32KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    else
    {
        Format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        Format->cbSize = 0;
    }
}

BackendAudioOpenResult BackendOpenAudioDevice(BackendAudioFormat *Format)
{
    BackendAudioOpenResult Result = BackendAudioOpen_Opened;
    WAVEFORMATEX *MixFormat = 0;
    UINT32 BufferFrames = 0;

    if (!AudioEnumerator)
    {
        Result = BackendAudioOpen_DeviceFailed;
    }
    else if (FAILED(AudioEnumerator->GetDefaultAudioEndpoint(eRender, eConsole, &AudioDevice)) || !AudioDevice)
    {
        AudioDevice = 0;
        Result = BackendAudioOpen_DeviceFailed;
    }
    else if (FAILED(AudioDevice->Activate(Win32IID_IAudioClient, CLSCTX_ALL, 0, (void **)&AudioClient)) ||
             !AudioClient)
    {
        AudioClient = 0;
        Result = BackendAudioOpen_ClientFailed;
    }
    else if (FAILED(AudioClient->GetMixFormat(&MixFormat)) || !MixFormat)
    {
        MixFormat = 0;
        Result = BackendAudioOpen_FormatFailed;
    }
    else
    {
        Win32MakeFloatFormat(MixFormat);
        Format->SampleRate = (i32)MixFormat->nSamplesPerSec;
        Format->BytesPerSample = MixFormat->wBitsPerSample / 8;
        Format->ChannelCount = (i32)MixFormat->nChannels;
        if (FAILED(AudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, Win32AudioBufferDuration, 0, MixFormat, 0)))
        {
            Result = BackendAudioOpen_InitializeFailed;
        }
        else if (FAILED(AudioClient->GetBufferSize(&BufferFrames)))
        {
            Result = BackendAudioOpen_BufferSizeFailed;
        }
        else if (FAILED(AudioClient->GetService(Win32IID_IAudioRenderClient, (void **)&AudioRenderClient)) ||
                 !AudioRenderClient)
        {
            AudioRenderClient = 0;
            Result = BackendAudioOpen_RenderClientFailed;
        }
        else if (FAILED(AudioClient->Start()))
        {
            Result = BackendAudioOpen_StartFailed;
        }
        i32 CalmFrames = (i32)((i64)Format->SampleRate * Win32AudioCalmMilliseconds / 1000);
        Format->CapacityFrames = (i32)BufferFrames;
        Format->BufferFrames = (i32)BufferFrames < CalmFrames ? (i32)BufferFrames : CalmFrames;
    }

    if (MixFormat)
    {
        CoTaskMemFree(MixFormat);
    }
    if (Result != BackendAudioOpen_Opened)
    {
        BackendCloseAudioDevice();
    }
    return Result;
}

bool BackendQueuedAudioFrames(i32 *Frames)
{
    UINT32 Padding = 0;
    if (!AudioClient || FAILED(AudioClient->GetCurrentPadding(&Padding)))
    {
        return false;
    }
    *Frames = (i32)Padding;
    return true;
}

f32 *BackendGetAudioBuffer(i32 FrameCount)
{
    BYTE *Data = 0;
    if (!AudioRenderClient || FrameCount <= 0 || FAILED(AudioRenderClient->GetBuffer((UINT32)FrameCount, &Data)))
    {
        return 0;
    }
    return (f32 *)Data;
}

bool BackendReleaseAudioBuffer(i32 FrameCount)
{
    return AudioRenderClient && FrameCount > 0 &&
           SUCCEEDED(AudioRenderClient->ReleaseBuffer((UINT32)FrameCount, 0));
}
