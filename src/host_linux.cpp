// host_linux.cpp - the Linux backend: the only host file that calls SDL or POSIX.
//
// It fills in host_platform.h with anonymous mmap blocks, plain file descriptors,
// CLOCK_MONOTONIC, dlopen of sealed memory-file copies tried first in a fork, and
// an SDL window (on X11, the cursor is asked of the X server itself). SDL's key
// events are turned into the virtual-key codes of the host's key table, with
// SDL's repeat flag standing in for the "was down" state that the repeat filter
// tests.
#include "host.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h> // the window manager's size hints
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

const char BackendPathSeparator = '/';
const char *const BackendGameLibraryName = "korvel.so";

static SDL_Window *MainWindow;
static SDL_GLContext MainGLContext;
static Display *MainX11Display; // null when SDL does not run on X11
static ::Window MainX11Window;

//
// Process
//

// A write past the file size limit (ulimit -f) sends SIGXFSZ, which would end the
// process without a word; ignored, that write fails with EFBIG and its caller says
// so. Set before main, so that every program built on this backend (the host, the
// replay tool, the trials they fork) has it before its first write.
__attribute__((constructor)) static void LinuxIgnoreFileSizeSignal()
{
    signal(SIGXFSZ, SIG_IGN);
}

bool BackendChangeDirectory(const char *Path)
{
    return chdir(Path) == 0;
}

void BackendTellUserCannotStart(const char *Text)
{
    BackendWriteStandardError(Text);
}

u32 BackendGetExecutablePath(char *Buffer, u32 BufferSize)
{
    if (BufferSize < 2)
    {
        return 0;
    }
    // readlink neither terminates nor reports a cut: a result that fills the
    // buffer may have been cut, so it counts as too long.
    ssize_t Length = readlink("/proc/self/exe", Buffer, BufferSize - 1);
    if (Length <= 0 || (u64)Length >= BufferSize - 1)
    {
        Buffer[0] = 0;
        return 0;
    }
    Buffer[Length] = 0;
    return (u32)Length;
}

bool BackendAbsolutePath(const char *Path, char *Buffer, u32 BufferSize)
{
    u64 Length = strlen(Path);
    if (Path[0] == '/')
    {
        if (Length >= BufferSize)
        {
            return false;
        }
        memcpy(Buffer, Path, Length + 1);
        return true;
    }
    if (!getcwd(Buffer, BufferSize))
    {
        return false;
    }
    u64 Directory = strlen(Buffer);
    if (Directory + 1 + Length + 1 > BufferSize)
    {
        return false;
    }
    Buffer[Directory] = '/';
    memcpy(Buffer + Directory + 1, Path, Length + 1);
    return true;
}

//
// Time
//

i64 BackendReadCounter()
{
    timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return (i64)Now.tv_sec * 1000000000 + Now.tv_nsec;
}

i64 BackendCounterFrequency()
{
    return 1000000000;
}

// Sleeps are already finer than a millisecond here.
bool BackendRequestTimerResolution()
{
    return true;
}

void BackendSleepMilliseconds(u32 Milliseconds)
{
    timespec Wait;
    Wait.tv_sec = Milliseconds / 1000;
    Wait.tv_nsec = (long)(Milliseconds % 1000) * 1000000;
    while (nanosleep(&Wait, &Wait) != 0 && errno == EINTR)
    {
    }
}

//
// Memory
//

// Each block is preceded by one header page holding the mapping's full length,
// so a block can be released from its start pointer alone.
static u64 PageSize()
{
    static u64 Size;
    if (!Size)
    {
        long Reported = sysconf(_SC_PAGESIZE);
        Size = Reported > 0 ? (u64)Reported : 4096;
    }
    return Size;
}

void *BackendAllocatePages(u64 Size)
{
    u64 Page = PageSize();
    if (Size == 0 || Size > UINT64_MAX - 2 * Page)
    {
        return 0;
    }
    u64 Total = Page + ((Size + Page - 1) & ~(Page - 1));
    void *Base = mmap(0, Total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Base == MAP_FAILED)
    {
        return 0;
    }
    *(u64 *)Base = Total;
    return (u8 *)Base + Page;
}

void BackendFreePages(void *Memory)
{
    u8 *Base = (u8 *)Memory - PageSize();
    munmap(Base, *(u64 *)Base);
}

void *BackendAllocatePagesAt(u64 Address, u64 Size)
{
    u64 Page = PageSize();
    if (Size == 0 || Size > UINT64_MAX - 2 * Page || Address < Page || Address % Page)
    {
        return 0;
    }
    u64 Total = Page + ((Size + Page - 1) & ~(Page - 1));
    void *Wanted = (void *)(uintptr_t)(Address - Page);
    // A kernel that predates the no-replace flag takes the address as a hint only.
    void *Base = mmap(Wanted, Total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (Base == MAP_FAILED)
    {
        return 0;
    }
    if (Base != Wanted)
    {
        munmap(Base, Total);
        return 0;
    }
    *(u64 *)Base = Total;
    return (u8 *)Base + Page;
}

// Residency: a private anonymous page is in core from its first touch on. The
// scan runs down from the top in steps of a fixed vector, and stops at the first
// resident page. A page swapped out would read as untouched, so a machine that
// swaps the game's memory could under-count (the host has no swap in its tests).
u64 BackendTouchedSize(const void *Block, u64 Size)
{
    u64 Page = PageSize();
    uintptr_t Start = (uintptr_t)Block & ~(uintptr_t)(Page - 1);
    uintptr_t End = (uintptr_t)Block + Size;
    unsigned char Resident[4096];
    while (End > Start)
    {
        uintptr_t StepStart = End - Start > sizeof(Resident) * Page ? End - sizeof(Resident) * Page : Start;
        u64 Pages = (End - StepStart + Page - 1) / Page;
        if (mincore((void *)StepStart, End - StepStart, Resident) != 0)
        {
            return Size; // unknown: all of it counts
        }
        for (u64 Index = Pages; Index-- > 0;)
        {
            if (Resident[Index] & 1)
            {
                u64 Touched = StepStart + (Index + 1) * Page - (uintptr_t)Block;
                return Touched < Size ? Touched : Size;
            }
        }
        End = StepStart;
    }
    return 0;
}

//
// Files
//

// Beyond every errno value, so they can travel in errno to BackendLastError.
const u32 BackendErrorNotRegularFile = 0x10000000u;
const u32 BackendErrorLink = 0x10000001u;
const u32 BackendErrorNoProgress = 0x10000002u;

// Opens without ever waiting: O_NONBLOCK makes a pipe or device at the path answer
// at once, and whatever opened is kept only if it is a regular file. A directory
// fails with EISDIR, anything else with BackendErrorNotRegularFile, in errno.
static int LinuxOpenRegularFile(const char *Path, int Flags)
{
    int Descriptor = open(Path, Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat FileStatus;
    if (Descriptor < 0)
    {
        // A pipe without a reader refuses a writer with ENXIO, and O_NOFOLLOW a
        // link with ELOOP: name what is there.
        int Error = errno;
        if ((Flags & O_NOFOLLOW) && Error == ELOOP && lstat(Path, &FileStatus) == 0 && S_ISLNK(FileStatus.st_mode))
        {
            Error = (int)BackendErrorLink;
        }
        else if (Error != EISDIR && stat(Path, &FileStatus) == 0 && !S_ISREG(FileStatus.st_mode) &&
                 !S_ISDIR(FileStatus.st_mode))
        {
            Error = (int)BackendErrorNotRegularFile;
        }
        errno = Error;
        return -1;
    }
    int Error = 0;
    if (fstat(Descriptor, &FileStatus) != 0)
    {
        Error = errno;
    }
    else if (S_ISDIR(FileStatus.st_mode))
    {
        Error = EISDIR;
    }
    else if (!S_ISREG(FileStatus.st_mode))
    {
        Error = (int)BackendErrorNotRegularFile;
    }
    if (Error)
    {
        close(Descriptor);
        errno = Error;
        return -1;
    }
    return Descriptor;
}

BackendFile BackendOpenFileForRead(const char *Path)
{
    int Descriptor = LinuxOpenRegularFile(Path, O_RDONLY);
    return Descriptor < 0 ? BackendInvalidFile : (BackendFile)Descriptor;
}

// Opened for writing, never through a link: O_NOFOLLOW refuses a symbolic link at
// the path, and a file with more than one name is another file's second name.
static int LinuxOpenForWrite(const char *Path)
{
    int Descriptor = LinuxOpenRegularFile(Path, O_WRONLY | O_CREAT | O_NOFOLLOW);
    struct stat FileStatus;
    if (Descriptor >= 0 && fstat(Descriptor, &FileStatus) == 0 && FileStatus.st_nlink > 1)
    {
        close(Descriptor);
        errno = (int)BackendErrorLink;
        return -1;
    }
    return Descriptor;
}

// Emptied only once it is known to be a regular file (O_TRUNC would act first).
BackendFile BackendCreateFileForWrite(const char *Path)
{
    int Descriptor = LinuxOpenForWrite(Path);
    if (Descriptor >= 0 && ftruncate(Descriptor, 0) != 0)
    {
        int Error = errno;
        close(Descriptor);
        errno = Error;
        return BackendInvalidFile;
    }
    return Descriptor < 0 ? BackendInvalidFile : (BackendFile)Descriptor;
}

// An advisory lock that lasts as long as the descriptor: two instances in the same
// data/ cannot both truncate and write it. A file system without locks keeps the
// log unlocked rather than none at all.
BackendLogFileResult BackendCreateLogFile(const char *Path, BackendFile *File)
{
    *File = BackendInvalidFile;
    int Descriptor = LinuxOpenForWrite(Path);
    if (Descriptor < 0)
    {
        return BackendLogFile_Failed;
    }
    if (flock(Descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    {
        close(Descriptor);
        return BackendLogFile_HeldByAnother;
    }
    if (ftruncate(Descriptor, 0) != 0)
    {
        int Error = errno;
        close(Descriptor);
        errno = Error;
        return BackendLogFile_Failed;
    }
    *File = (BackendFile)Descriptor;
    return BackendLogFile_Created;
}

void BackendWriteStandardError(const char *Text)
{
    fprintf(stderr, "%s\n", Text);
}

bool BackendGetFileSize(BackendFile File, u64 *Size)
{
    struct stat FileStatus;
    if (fstat((int)File, &FileStatus) != 0)
    {
        return false;
    }
    *Size = (u64)FileStatus.st_size;
    return true;
}

// read and write may move fewer bytes than asked (signals, the kernel's 2 GiB cap
// per call); the loops make each one request in the caller's sense.
bool BackendReadFile(BackendFile File, void *Data, u32 Size, u32 *Done)
{
    u32 Total = 0;
    while (Total < Size)
    {
        ssize_t Count = read((int)File, (u8 *)Data + Total, Size - Total);
        if (Count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            *Done = Total;
            return false;
        }
        if (Count == 0)
        {
            break;
        }
        Total += (u32)Count;
    }
    *Done = Total;
    return true;
}

// A write that meets a file size limit or a full disk takes what still fits; the
// next one fails with the reason (EFBIG, ENOSPC, EDQUOT), which is kept in errno.
bool BackendWriteFile(BackendFile File, const void *Data, u32 Size, u32 *Done)
{
    u32 Total = 0;
    bool Whole = true;
    while (Total < Size)
    {
        ssize_t Count = write((int)File, (const u8 *)Data + Total, Size - Total);
        if (Count < 0 && errno == EINTR)
        {
            continue;
        }
        if (Count <= 0)
        {
            if (Count == 0)
            {
                errno = (int)BackendErrorNoProgress;
            }
            Whole = false;
            break;
        }
        Total += (u32)Count;
    }
    *Done = Total;
    return Whole;
}

void BackendSeekToEnd(BackendFile File)
{
    lseek((int)File, 0, SEEK_END);
}

bool BackendTruncateFile(BackendFile File, u64 Size)
{
    return ftruncate((int)File, (off_t)Size) == 0;
}

void BackendCloseFile(BackendFile File)
{
    close((int)File);
}

bool BackendGetFileWriteStamp(const char *Path, u64 *Stamp)
{
    struct stat FileStatus;
    if (stat(Path, &FileStatus) != 0)
    {
        return false;
    }
    *Stamp = (u64)FileStatus.st_mtim.tv_sec * 1000000000ull + (u64)FileStatus.st_mtim.tv_nsec;
    return true;
}

u32 BackendLastError()
{
    return (u32)errno;
}

void BackendErrorText(u32 Error, char *Buffer, u32 BufferSize)
{
    if (BufferSize == 0)
    {
        return;
    }
    const char *Text = Error == BackendErrorNotRegularFile ? "Not a regular file"
                       : Error == BackendErrorLink        ? "Is a link, which is never written through"
                       : Error == BackendErrorNoProgress  ? "Nothing was written, and the system gave no reason"
                                                          : strerror((int)Error);
    if (!Text)
    {
        Text = "";
    }
    size_t Length = strlen(Text);
    if (Length > BufferSize - 1)
    {
        Length = BufferSize - 1;
    }
    memcpy(Buffer, Text, Length);
    Buffer[Length] = 0;
}

//
// Game library
//

const char *BackendCheckLibraryImage(const u8 *Image, u64 Size)
{
    return CheckElfSharedObject(Image, Size);
}

// A memory file counts against the file size limit like any other: name it, since
// "File too large" alone would point at the library.
static void LinuxCopyFailure(int Error, u64 Size, char *Reason, u32 ReasonSize)
{
    rlimit Limit;
    if (Error == EFBIG && getrlimit(RLIMIT_FSIZE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY)
    {
        snprintf(Reason, ReasonSize,
                 "no private copy could be made: %s (the process may write no file past %llu bytes, ulimit -f, "
                 "and the library has %llu)",
                 strerror(Error), (unsigned long long)Limit.rlim_cur, (unsigned long long)Size);
        return;
    }
    char Text[HostSystemErrorTextSize];
    BackendErrorText((u32)Error, Text, sizeof(Text));
    snprintf(Reason, ReasonSize, "no private copy could be made: %s", Text);
}

// The private copy is an anonymous memory file, sealed once written, so nothing
// can change the checked bytes under the loader, and no directory (which may
// forbid running code from it) is involved. A trial, as a fork, holds the same
// descriptor, so it tries exactly the bytes the host then loads.
BackendLibrary BackendCopyLibraryImage(const void *Image, u64 Size, char *Reason, u32 ReasonSize)
{
    BackendLibrary Library = {};
    Library.Copy = -1;
    if (Size > 0xFFFFFFFFull)
    {
        snprintf(Reason, ReasonSize, "4 GiB or larger");
        return Library;
    }
    int Copy = memfd_create(BackendGameLibraryName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    u32 Done = 0;
    if (Copy < 0 || !BackendWriteFile(Copy, Image, (u32)Size, &Done))
    {
        LinuxCopyFailure(errno, Size, Reason, ReasonSize);
        if (Copy >= 0)
        {
            close(Copy);
        }
        return Library;
    }
    fcntl(Copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    Library.Copy = Copy;
    return Library;
}

// The loader reaches the copy by its descriptor's path; the descriptor stays open
// while the library is loaded.
bool BackendLoadLibraryCopy(BackendLibrary *Library, char *Reason, u32 ReasonSize)
{
    int Copy = (int)Library->Copy;
    if (Copy < 0)
    {
        snprintf(Reason, ReasonSize, "no private copy to load");
        return false;
    }

    // The loader looks a library up by name before anything else, so a name still
    // held by an older copy it kept resident would bring that copy back: such a
    // name is left for the next free descriptor. The process id (not "self") keeps
    // the name valid for a debugger or symbolizer too.
    char Path[64];
    for (u32 Try = 0;; ++Try)
    {
        snprintf(Path, sizeof(Path), "/proc/%d/fd/%d", (int)getpid(), Copy);
        void *Resident = dlopen(Path, RTLD_LAZY | RTLD_NOLOAD);
        if (!Resident)
        {
            break;
        }
        dlclose(Resident);
        int Moved = Try < 8 ? fcntl(Copy, F_DUPFD_CLOEXEC, Copy + 1) : -1;
        close(Copy);
        Library->Copy = Copy = Moved;
        if (Moved < 0)
        {
            snprintf(Reason, ReasonSize, "no free name for the private copy");
            return false;
        }
    }

    Library->Handle = dlopen(Path, RTLD_NOW | RTLD_LOCAL);
    if (!Library->Handle)
    {
        // The loader names the copy's path first, which means nothing to the user.
        const char *Text = dlerror();
        Text = Text ? Text : "the system loader refused it";
        size_t PathLength = strlen(Path);
        if (strncmp(Text, Path, PathLength) == 0 && strncmp(Text + PathLength, ": ", 2) == 0)
        {
            Text += PathLength + 2;
        }
        snprintf(Reason, ReasonSize, "%s", Text);
        return false;
    }
    return true;
}

void *BackendGetSymbol(BackendLibrary Library, const char *Name)
{
    return Library.Handle ? dlsym(Library.Handle, Name) : 0;
}

void BackendUnloadLibraryKeepCopy(BackendLibrary *Library)
{
    if (Library->Handle)
    {
        dlclose(Library->Handle);
        Library->Handle = 0;
    }
}

void BackendUnloadLibrary(BackendLibrary Library)
{
    if (Library.Handle)
    {
        dlclose(Library.Handle);
    }
    if (Library.Copy >= 0)
    {
        close((int)Library.Copy);
    }
}

// A trial is a fork: it has the copy's descriptor and the host's code already,
// and reports through a pipe. It dies with the host, and leaves the host's signal
// handlers (which would reach into the host's window system) behind.
static int TrialReportPipe = -1; // inside a trial: where its reports go

bool BackendStartLibraryTrial(const BackendLibrary *Copy, BackendTrial *Trial, char *Reason, u32 ReasonSize)
{
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0)
    {
        snprintf(Reason, ReasonSize, "%s", strerror(errno));
        return false;
    }
    pid_t Host = getpid();
    pid_t Child = fork();
    if (Child < 0)
    {
        snprintf(Reason, ReasonSize, "%s", strerror(errno));
        close(Pipe[0]);
        close(Pipe[1]);
        return false;
    }
    if (Child == 0)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != Host)
        {
            _exit(1);
        }
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        close(Pipe[0]);
        TrialReportPipe = Pipe[1];
        // No exit handlers: they are the host's.
        _exit(RunLibraryTrial(*Copy));
    }
    close(Pipe[1]);
    fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
    Trial->Process = Child;
    Trial->Reports = Pipe[0];
    return true;
}

// Reads what is waiting, up to the buffer's end; true once the writer is gone.
static bool LinuxDrainTrialReports(int Reports, u8 *Buffer, u32 Size, u32 *Received)
{
    while (*Received < Size)
    {
        ssize_t Count = read(Reports, Buffer + *Received, Size - *Received);
        if (Count > 0)
        {
            *Received += (u32)Count;
        }
        else if (Count == 0)
        {
            return true;
        }
        else if (errno != EINTR)
        {
            return false;
        }
    }
    return false;
}

static void LinuxDescribeEnd(int Outcome, char *Ending, u32 EndingSize)
{
    if (WIFSIGNALED(Outcome))
    {
        snprintf(Ending, EndingSize, "%s", strsignal(WTERMSIG(Outcome)));
    }
    else
    {
        snprintf(Ending, EndingSize, "exit status %d", WIFEXITED(Outcome) ? WEXITSTATUS(Outcome) : -1);
    }
}

BackendTrialState BackendPollLibraryTrial(BackendTrial *Trial, u32 WaitMilliseconds, u8 *Buffer, u32 Size,
                                          u32 *Received, char *Ending, u32 EndingSize)
{
    int Reports = (int)Trial->Reports;
    pid_t Child = (pid_t)Trial->Process;
    i64 Deadline = BackendReadCounter() + (i64)WaitMilliseconds * 1000000;
    for (;;)
    {
        pollfd Waiting = {Reports, POLLIN, 0};
        i64 Left = (Deadline - BackendReadCounter()) / 1000000;
        poll(&Waiting, 1, Left > 0 ? (int)Left : 0);
        bool WriterGone = LinuxDrainTrialReports(Reports, Buffer, Size, Received);

        int Outcome = 0;
        pid_t Done = waitpid(Child, &Outcome, WNOHANG);
        if (Done != 0)
        {
            // All it wrote is in the pipe by now.
            LinuxDrainTrialReports(Reports, Buffer, Size, Received);
            if (Done < 0)
            {
                snprintf(Ending, EndingSize, "its end could not be learned: %s", strerror(errno));
            }
            else
            {
                LinuxDescribeEnd(Outcome, Ending, EndingSize);
            }
            close(Reports);
            Trial->Process = -1;
            Trial->Reports = -1;
            return BackendTrial_Ended;
        }
        // Something arrived, or the time is up. A closed pipe keeps poll from
        // waiting, so the end that follows it is waited for in short steps.
        if (!WriterGone || *Received == Size || BackendReadCounter() >= Deadline)
        {
            return BackendTrial_Running;
        }
        BackendSleepMilliseconds(1);
    }
}

void BackendStopLibraryTrial(BackendTrial *Trial)
{
    if (Trial->Process > 0)
    {
        kill((pid_t)Trial->Process, SIGKILL);
        int Outcome = 0;
        while (waitpid((pid_t)Trial->Process, &Outcome, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (Trial->Reports >= 0)
    {
        close((int)Trial->Reports);
    }
    Trial->Process = -1;
    Trial->Reports = -1;
}

void BackendSendTrialReport(const void *Data, u32 Size)
{
    u32 Done = 0;
    if (TrialReportPipe >= 0)
    {
        BackendWriteFile(TrialReportPipe, Data, Size, &Done);
    }
}

bool BackendLibraryTrialRequested(int, char **, BackendLibrary *)
{
    return false;
}

// The status-change time, not the write time: it moves on every write and on a
// replacement by rename, and no copy tool can set it back.
bool BackendGetFileStampAndSize(const char *Path, u64 *Stamp, u64 *Size)
{
    struct stat FileStatus;
    if (stat(Path, &FileStatus) != 0)
    {
        return false;
    }
    *Stamp = (u64)FileStatus.st_ctim.tv_sec * 1000000000ull + (u64)FileStatus.st_ctim.tv_nsec;
    *Size = (u64)FileStatus.st_size;
    return true;
}

//
// Window and input
//

static void LinuxSetPixelFormat(bool Multisample); // OpenGL section below
static bool LinuxRendererIsSoftware();
static bool SoftwareRenderer; // the window went without multisampling for it
#define LinuxSoftwareRendererHeapKept (32 << 20) // bytes of freed memory the process keeps

BackendWindowResult BackendCreateMainWindow(const char *Caption, u32 ClientWidth, u32 ClientHeight)
{
    // The borderless window must stay up when another window takes the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
    {
        return BackendWindow_SystemFailed;
    }
    // Without a display SDL falls back to drivers that show nothing, which would
    // leave a game running that nobody can see or stop. Only asked for by name
    // (SDL_VIDEODRIVER) do they count.
    const char *Driver = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && Driver &&
        (SDL_strcmp(Driver, "offscreen") == 0 || SDL_strcmp(Driver, "dummy") == 0))
    {
        SDL_Quit();
        return BackendWindow_SystemFailed;
    }
    // OpenGL-capable from the start, so the context can later go on this window.
    // The window's pixel format is fixed here: multisampled where the server
    // offers such a format, else without samples; and without them on a software
    // rasteriser, which a throw-away context on a hidden window names first.
    const Uint32 WindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN;
    SoftwareRenderer = LinuxRendererIsSoftware();
    LinuxSetPixelFormat(!SoftwareRenderer);
    MainWindow = SDL_CreateWindow(Caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, (int)ClientWidth,
                                  (int)ClientHeight, WindowFlags);
    if (!MainWindow)
    {
        LinuxSetPixelFormat(false);
        MainWindow = SDL_CreateWindow(Caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, (int)ClientWidth,
                                      (int)ClientHeight, WindowFlags);
    }
    if (!MainWindow)
    {
        return BackendWindow_WindowFailed;
    }
    SDL_SysWMinfo Info;
    SDL_VERSION(&Info.version);
    if (SDL_GetWindowWMInfo(MainWindow, &Info) && Info.subsystem == SDL_SYSWM_X11)
    {
        MainX11Display = Info.info.x11.display;
        MainX11Window = Info.info.x11.window;
    }
    return BackendWindow_Created;
}

// The driver sizes its buffers from the window's size as the X server has it, so
// that size is asked for, not the last event's: a resize by another client may
// not have reached the event queue yet. A window manager is also asked to keep
// the window within the limit; without one nothing stops other clients.
bool BackendLimitClientSize(u32 MaxWidth, u32 MaxHeight, u32 *Width, u32 *Height)
{
    if (!MainWindow)
    {
        return false;
    }
    static u32 AskedWidth, AskedHeight;
    if (!MainX11Display)
    {
        if (AskedWidth != MaxWidth || AskedHeight != MaxHeight)
        {
            SDL_SetWindowMaximumSize(MainWindow, (int)MaxWidth, (int)MaxHeight);
            AskedWidth = MaxWidth;
            AskedHeight = MaxHeight;
        }
        return false;
    }
    // On X11 the hint is set here, not through SDL: SDL also resizes the window
    // to the size its last event told, which undoes a resize still on its way.
    if (AskedWidth != MaxWidth || AskedHeight != MaxHeight)
    {
        XSizeHints Hints = {};
        long Supplied = 0;
        XGetWMNormalHints(MainX11Display, MainX11Window, &Hints, &Supplied);
        Hints.flags |= PMaxSize;
        Hints.max_width = (int)MaxWidth;
        Hints.max_height = (int)MaxHeight;
        XSetWMNormalHints(MainX11Display, MainX11Window, &Hints);
        AskedWidth = MaxWidth;
        AskedHeight = MaxHeight;
    }
    ::Window Root;
    int X, Y;
    unsigned int ServerWidth, ServerHeight, Border, Depth;
    if (!XGetGeometry(MainX11Display, MainX11Window, &Root, &X, &Y, &ServerWidth, &ServerHeight, &Border, &Depth) ||
        (ServerWidth <= MaxWidth && ServerHeight <= MaxHeight))
    {
        return false;
    }
    // Done before the driver's next look at the size, on the same connection.
    XResizeWindow(MainX11Display, MainX11Window, ServerWidth < MaxWidth ? ServerWidth : MaxWidth,
                  ServerHeight < MaxHeight ? ServerHeight : MaxHeight);
    XSync(MainX11Display, False);
    *Width = ServerWidth;
    *Height = ServerHeight;
    return true;
}

static u32 LinuxVirtualKey(SDL_Keycode Key)
{
    if (Key >= SDLK_a && Key <= SDLK_z)
    {
        return (u32)(Key - SDLK_a) + 'A';
    }
    if (Key >= SDLK_0 && Key <= SDLK_9)
    {
        return (u32)Key;
    }
    if (Key >= SDLK_F1 && Key <= SDLK_F12)
    {
        return 0x70 + (u32)(Key - SDLK_F1);
    }
    switch (Key)
    {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VirtualKey_Enter;
    case SDLK_ESCAPE: return VirtualKey_Escape;
    case SDLK_SPACE: return VirtualKey_Space;
    case SDLK_LEFT: return VirtualKey_Left;
    case SDLK_UP: return VirtualKey_Up;
    case SDLK_RIGHT: return VirtualKey_Right;
    case SDLK_DOWN: return VirtualKey_Down;
    case SDLK_MINUS: return VirtualKey_Minus;
    case SDLK_EQUALS: return VirtualKey_Equals;
    case SDLK_KP_MINUS: return VirtualKey_KeypadMinus;
    case SDLK_KP_PLUS: return VirtualKey_KeypadPlus;
    }
    return 0;
}

// The framed placement, saved when going borderless.
struct LinuxSavedPlacement
{
    int X, Y;
    int Width, Height;
};
static LinuxSavedPlacement SavedPlacement;

// Borderless fullscreen by hand: drop the frame and cover the monitor's whole
// rectangle. SDL's own desktop fullscreen asks the window manager to do it, and
// without one (a bare X server) the window would not move at all.
static void LinuxToggleFullscreen(SDL_Window *Window)
{
    if (!(SDL_GetWindowFlags(Window) & SDL_WINDOW_BORDERLESS))
    {
        // Without a readable monitor the window stays framed.
        SDL_Rect Monitor;
        int Display = SDL_GetWindowDisplayIndex(Window);
        if (Display < 0 || SDL_GetDisplayBounds(Display, &Monitor) != 0)
        {
            return;
        }
        SDL_GetWindowPosition(Window, &SavedPlacement.X, &SavedPlacement.Y);
        SDL_GetWindowSize(Window, &SavedPlacement.Width, &SavedPlacement.Height);
        SDL_SetWindowBordered(Window, SDL_FALSE);
        SDL_SetWindowPosition(Window, Monitor.x, Monitor.y);
        SDL_SetWindowSize(Window, Monitor.w, Monitor.h);
        SDL_RaiseWindow(Window);
    }
    else
    {
        SDL_SetWindowBordered(Window, SDL_TRUE);
        SDL_SetWindowSize(Window, SavedPlacement.Width, SavedPlacement.Height);
        SDL_SetWindowPosition(Window, SavedPlacement.X, SavedPlacement.Y);
    }
}

static void LinuxAudioDeviceRemoved(u32 Which, bool IsCapture);
static void LinuxRunTestGamepadCommands(); // Gamepad section below
static void LinuxTakeGamepad(int DeviceIndex);
static void LinuxDropGamepad(SDL_JoystickID Instance);

void BackendPumpMessages(GameInput *Input)
{
    // Before the events, so that what a command changes comes with them.
    LinuxRunTestGamepadCommands();
    SDL_Event Event;
    while (SDL_PollEvent(&Event))
    {
        switch (Event.type)
        {
        case SDL_CONTROLLERDEVICEADDED:
            LinuxTakeGamepad(Event.cdevice.which);
            break;

        case SDL_CONTROLLERDEVICEREMOVED:
            LinuxDropGamepad(Event.cdevice.which);
            break;

        case SDL_QUIT:
            QuitRequested();
            break;

        case SDL_KEYDOWN:
        case SDL_KEYUP:
        {
            bool Down = Event.type == SDL_KEYDOWN;
            bool WasDown = Down ? Event.key.repeat != 0 : true;
            bool AltDown = (Event.key.keysym.mod & KMOD_ALT) != 0;
            u32 Actions = ProcessKeyMessage(Input, LinuxVirtualKey(Event.key.keysym.sym), Down, WasDown, AltDown);
            if (Actions & KeyAction_ToggleFullscreen)
            {
                SDL_Window *Window = SDL_GetWindowFromID(Event.key.windowID);
                if (Window)
                {
                    LinuxToggleFullscreen(Window);
                }
            }
        }
        break;

        case SDL_AUDIODEVICEREMOVED:
            LinuxAudioDeviceRemoved(Event.adevice.which, Event.adevice.iscapture != 0);
            break;

        case SDL_WINDOWEVENT:
            if (Event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                WindowResized(Event.window.data1, Event.window.data2);
            }
            else if (Event.window.event == SDL_WINDOWEVENT_EXPOSED)
            {
                WindowExposed();
            }
            else if (Event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                QuitRequested();
            }
            break;
        }
    }
}

// SDL sleeps on the X connection until something arrives.
void BackendWaitForWindowEvent(u32 TimeoutMilliseconds)
{
    SDL_WaitEventTimeout(0, (int)TimeoutMilliseconds);
}

void BackendGetMouse(i32 *X, i32 *Y, u32 *ButtonsDown)
{
    // The cursor relative to the client area, also outside the window. SDL's
    // global cursor is refreshed only by the X input extension's raw motion,
    // which warped or synthesised pointer moves never produce, so on X11 the
    // server is asked directly.
    *X = 0;
    *Y = 0;
    if (MainX11Display)
    {
        ::Window Root, Child;
        int RootX, RootY, WindowX, WindowY;
        unsigned int Mask;
        if (XQueryPointer(MainX11Display, MainX11Window, &Root, &Child, &RootX, &RootY, &WindowX, &WindowY, &Mask))
        {
            *X = WindowX;
            *Y = WindowY;
        }
    }
    else
    {
        int ScreenX = 0, ScreenY = 0, WindowX = 0, WindowY = 0;
        SDL_GetGlobalMouseState(&ScreenX, &ScreenY);
        if (MainWindow)
        {
            SDL_GetWindowPosition(MainWindow, &WindowX, &WindowY);
        }
        *X = ScreenX - WindowX;
        *Y = ScreenY - WindowY;
    }

    // SDL's bits already run left, middle, right, X1, X2, as of the events drained.
    *ButtonsDown = SDL_GetMouseState(0, 0) & 0x1F;
}

//
// OpenGL
//

// The default framebuffer: double-buffered RGBA8, no depth or stencil, and 4
// samples per pixel when asked for. Takes effect for windows created after it and
// for the context.
static void LinuxSetPixelFormat(bool Multisample)
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, Multisample ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, Multisample ? 4 : 0);
}

static bool LinuxRendererIsSoftware()
{
    LinuxSetPixelFormat(false);
    SDL_Window *Probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext Context = Probe ? SDL_GL_CreateContext(Probe) : 0;
    bool Software = Context && OpenGLIsSoftwareRenderer((const char *)glGetString(GL_RENDERER));
    if (Context)
    {
        SDL_GL_MakeCurrent(Probe, 0);
        SDL_GL_DeleteContext(Context);
    }
    if (Probe)
    {
        SDL_DestroyWindow(Probe);
    }
    return Software;
}

static void LogSystemText(const char *Text)
{
    Log(Text && Text[0] ? Text : "unknown error");
}

// A 3.1 core forward-compatible context, else whatever legacy context the driver
// gives; current for the rest of the run, then OpenGLInit and swap interval 1.
static void LinuxInitOpenGL(SDL_Window *Window)
{
    if (!Window)
    {
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    bool ModernContext = true;
    MainGLContext = SDL_GL_CreateContext(Window);
    if (!MainGLContext)
    {
        // Legacy: SDL's default version, no flags, no profile.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        ModernContext = false;
        MainGLContext = SDL_GL_CreateContext(Window);
    }
    // SDL makes a new context current itself; a context that could not be made
    // (or made current) is the same failure for the renderer.
    if (!MainGLContext || SDL_GL_MakeCurrent(Window, MainGLContext) != 0)
    {
        Log("Couldnt set OpenGL context");
        LogSystemText(SDL_GetError());
        if (MainGLContext)
        {
            SDL_GL_DeleteContext(MainGLContext);
            MainGLContext = 0;
        }
        return;
    }

    OpenGLInit(ModernContext);
    // Software renderers under a virtual X server often refuse the interval; the
    // frames are then not tied to the vertical blank.
    if (SDL_GL_SetSwapInterval(1) != 0)
    {
        Log("Couldnt get wglSwapInternalEXT extension");
    }
    if (SoftwareRenderer)
    {
        Log(SoftwareRendererLine);
        // The software rasteriser takes its working memory for a frame's scene in
        // blocks and frees them when the frame is drawn; handed back to the system
        // each time, they would be faulted in again page by page every frame.
        mallopt(M_TRIM_THRESHOLD, LinuxSoftwareRendererHeapKept);
        mallopt(M_MMAP_THRESHOLD, LinuxSoftwareRendererHeapKept);
    }
}

void BackendInitOpenGL()
{
    LinuxInitOpenGL(MainWindow);
}

void *BackendGetGLProcAddress(const char *Name)
{
    return MainGLContext ? SDL_GL_GetProcAddress(Name) : 0;
}

void BackendSwapBuffers()
{
    if (MainWindow && MainGLContext)
    {
        SDL_GL_SwapWindow(MainWindow);
    }
}

void BackendSetWindowTitle(const char *Title)
{
    if (MainWindow)
    {
        SDL_SetWindowTitle(MainWindow, Title);
    }
}

//
// Gamepad
//

// SDL's game-controller interface, which gives every pad it knows the same
// layout. Up to LinuxMaxGamepads are taken as they are plugged in; the one read
// is the first of them still there.
#define LinuxMaxGamepads 4
static bool GamepadsStarted;
static SDL_GameController *Gamepads[LinuxMaxGamepads];
static u32 GamepadIds[LinuxMaxGamepads]; // SDL's instance id + 1: new for each pad plugged in

static void LinuxLogSdlFailure(const char *What)
{
    char Line[512];
    snprintf(Line, sizeof(Line), "%s: %s", What, SDL_GetError());
    Log(Line);
}

static void LinuxTakeGamepad(int DeviceIndex)
{
    if (!GamepadsStarted || !SDL_IsGameController(DeviceIndex))
    {
        return;
    }
    u32 Id = (u32)SDL_JoystickGetDeviceInstanceID(DeviceIndex) + 1;
    int Free = -1;
    for (int Slot = LinuxMaxGamepads - 1; Slot >= 0; --Slot)
    {
        if (Gamepads[Slot] && GamepadIds[Slot] == Id)
        {
            return; // taken at start-up, and now announced
        }
        if (!Gamepads[Slot])
        {
            Free = Slot;
        }
    }
    if (Free < 0)
    {
        Log("Gamepad ignored: four are in use already");
        return;
    }
    Gamepads[Free] = SDL_GameControllerOpen(DeviceIndex);
    if (!Gamepads[Free])
    {
        LinuxLogSdlFailure("Gamepad could not be opened");
        return;
    }
    GamepadIds[Free] = Id;
}

static void LinuxDropGamepad(SDL_JoystickID Instance)
{
    for (int Slot = 0; Slot < LinuxMaxGamepads; ++Slot)
    {
        if (Gamepads[Slot] && GamepadIds[Slot] == (u32)Instance + 1)
        {
            SDL_GameControllerClose(Gamepads[Slot]);
            Gamepads[Slot] = 0;
            GamepadIds[Slot] = 0;
        }
    }
}

// The tests' gamepad, which SDL makes up (a virtual joystick) in this process: with
// TARNWICK_TEST_GAMEPAD naming a file or FIFO by its absolute path, every line
// written to it is a command, taken one a frame before its events: "attach",
// "detach", "axis <SDL axis name> <-32768 to 32767>", "button <SDL button name>
// <0 or 1>". Off unless the variable is set; a command that cannot be carried out
// is logged and ignored.
#define LinuxTestGamepadVariable "TARNWICK_TEST_GAMEPAD"
#define LinuxTestGamepadLineSize 128u
static int TestGamepadCommands = -1;
static char TestGamepadPending[1024]; // read, not yet run
static u32 TestGamepadPendingSize;
static bool TestGamepadLineTooLong; // the line being read lost its start
static SDL_Joystick *TestGamepad;

static void LinuxStartTestGamepad()
{
    const char *Path = SDL_getenv(LinuxTestGamepadVariable);
    if (!Path || !Path[0])
    {
        return;
    }
    TestGamepadCommands = open(Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char Line[HostMaxPathLength + 256];
    if (TestGamepadCommands < 0)
    {
        snprintf(Line, sizeof(Line), "Test gamepad: cannot read commands from %s: %s", Path, strerror(errno));
    }
    else
    {
        snprintf(Line, sizeof(Line), "Test gamepad: commands from %s", Path);
    }
    Log(Line);
}

static bool LinuxAttachTestGamepad()
{
    SDL_VirtualJoystickDesc Desc;
    SDL_zero(Desc);
    Desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    Desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    Desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    Desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    Desc.name = "Tarnwick test gamepad";
    int DeviceIndex = SDL_JoystickAttachVirtualEx(&Desc);
    TestGamepad = DeviceIndex >= 0 ? SDL_JoystickOpen(DeviceIndex) : 0;
    return TestGamepad != 0;
}

static bool LinuxDetachTestGamepad()
{
    SDL_JoystickID Instance = SDL_JoystickInstanceID(TestGamepad);
    bool Detached = false;
    for (int DeviceIndex = 0; DeviceIndex < SDL_NumJoysticks(); ++DeviceIndex)
    {
        if (SDL_JoystickGetDeviceInstanceID(DeviceIndex) == Instance)
        {
            Detached = SDL_JoystickDetachVirtual(DeviceIndex) == 0;
            break;
        }
    }
    SDL_JoystickClose(TestGamepad);
    TestGamepad = 0;
    return Detached;
}

static void LinuxRunTestGamepadCommand(const char *Command)
{
    char Word[16] = "", Name[32] = "", Extra = 0;
    int Value = 0;
    int Count = sscanf(Command, "%15s %31s %d %c", Word, Name, &Value, &Extra);
    bool Done = false;
    if (Count == 1 && strcmp(Word, "attach") == 0 && !TestGamepad)
    {
        Done = LinuxAttachTestGamepad();
    }
    else if (Count == 1 && strcmp(Word, "detach") == 0 && TestGamepad)
    {
        Done = LinuxDetachTestGamepad();
    }
    else if (Count == 3 && strcmp(Word, "axis") == 0 && TestGamepad && Value >= -32768 && Value <= 32767)
    {
        SDL_GameControllerAxis Axis = SDL_GameControllerGetAxisFromString(Name);
        Done = Axis != SDL_CONTROLLER_AXIS_INVALID && SDL_JoystickSetVirtualAxis(TestGamepad, Axis, (Sint16)Value) == 0;
    }
    else if (Count == 3 && strcmp(Word, "button") == 0 && TestGamepad && (Value == 0 || Value == 1))
    {
        SDL_GameControllerButton Button = SDL_GameControllerGetButtonFromString(Name);
        Done = Button != SDL_CONTROLLER_BUTTON_INVALID &&
               SDL_JoystickSetVirtualButton(TestGamepad, Button, (Uint8)Value) == 0;
    }
    if (!Done)
    {
        char Line[LinuxTestGamepadLineSize + 64];
        snprintf(Line, sizeof(Line), "Test gamepad: ignored \"%.127s\"", Command);
        Log(Line);
    }
}

// One whole command a frame, so that every state a command makes is read by a
// frame of its own, as a pad's state over time would be. A line still being
// written waits for its end.
static void LinuxRunTestGamepadCommands()
{
    while (TestGamepadCommands >= 0)
    {
        char *End = (char *)memchr(TestGamepadPending, '\n', TestGamepadPendingSize);
        if (End)
        {
            *End = 0;
            u32 Length = (u32)(End - TestGamepadPending);
            bool TooLong = TestGamepadLineTooLong || Length >= LinuxTestGamepadLineSize;
            if (TooLong)
            {
                Log("Test gamepad: ignored a line longer than 127 characters");
            }
            else if (Length)
            {
                LinuxRunTestGamepadCommand(TestGamepadPending);
            }
            TestGamepadLineTooLong = false;
            TestGamepadPendingSize -= Length + 1;
            memmove(TestGamepadPending, End + 1, TestGamepadPendingSize);
            if (TooLong || Length)
            {
                return;
            }
            continue;
        }
        if (TestGamepadPendingSize == sizeof(TestGamepadPending))
        {
            // No end in sight: what came so far goes, the rest up to its end with it.
            TestGamepadLineTooLong = true;
            TestGamepadPendingSize = 0;
        }
        ssize_t Got = read(TestGamepadCommands, TestGamepadPending + TestGamepadPendingSize,
                           sizeof(TestGamepadPending) - TestGamepadPendingSize);
        if (Got <= 0)
        {
            return; // nothing more written yet
        }
        TestGamepadPendingSize += (u32)Got;
    }
}

BackendGamepadStartResult BackendStartGamepads(char *Reason, u32 ReasonSize)
{
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    {
        snprintf(Reason, ReasonSize, "%s", SDL_GetError());
        return BackendGamepads_Unavailable;
    }
    GamepadsStarted = true;
    LinuxStartTestGamepad();
    for (int DeviceIndex = 0; DeviceIndex < SDL_NumJoysticks(); ++DeviceIndex)
    {
        LinuxTakeGamepad(DeviceIndex);
    }
    return BackendGamepads_Started;
}

// SDL's y axes point down.
static i16 LinuxFlipped(Sint16 Value)
{
    return (i16)(Value == -32768 ? 32767 : -Value);
}

void BackendReadGamepad(BackendGamepadState *State)
{
    *State = {};
    static const struct
    {
        SDL_GameControllerButton Button;
        u32 Bit;
    } Buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, BackendGamepad_DPadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, BackendGamepad_DPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, BackendGamepad_DPadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, BackendGamepad_DPadRight},
        {SDL_CONTROLLER_BUTTON_START, BackendGamepad_Start},
        {SDL_CONTROLLER_BUTTON_BACK, BackendGamepad_Back},
        {SDL_CONTROLLER_BUTTON_A, BackendGamepad_South},
        {SDL_CONTROLLER_BUTTON_B, BackendGamepad_East},
        {SDL_CONTROLLER_BUTTON_X, BackendGamepad_West},
        {SDL_CONTROLLER_BUTTON_Y, BackendGamepad_North},
    };
    for (int Slot = 0; Slot < LinuxMaxGamepads; ++Slot)
    {
        SDL_GameController *Pad = Gamepads[Slot];
        if (!Pad || !SDL_GameControllerGetAttached(Pad))
        {
            continue;
        }
        State->Id = GamepadIds[Slot];
        const char *Name = SDL_GameControllerName(Pad);
        snprintf(State->Name, sizeof(State->Name), "%s", Name ? Name : "");
        State->LeftX = SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_LEFTX);
        State->LeftY = LinuxFlipped(SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_LEFTY));
        State->RightX = SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_RIGHTX);
        State->RightY = LinuxFlipped(SDL_GameControllerGetAxis(Pad, SDL_CONTROLLER_AXIS_RIGHTY));
        for (const auto &Entry : Buttons)
        {
            if (SDL_GameControllerGetButton(Pad, Entry.Button))
            {
                State->Buttons |= Entry.Bit;
            }
        }
        return;
    }
}

//
// Audio device
//

// SDL audio in queue mode: the writable block is a staging buffer as large as the
// most the host ever keeps queued, taken when the device opens; handing it back
// queues its frames. The device's own period stays short so that little plays
// out of sight of the queued-frames count.
#define LinuxAudioPeriodFrames 512
#define LinuxAudioBufferMilliseconds 50
#define LinuxAudioCapacityMilliseconds 200
#define LinuxAudioFallbackRate 48000
#define LinuxAudioFallbackChannels 2

static SDL_AudioDeviceID AudioDevice;
static i32 AudioChannelCount;
static f32 *AudioStaging;
static i32 AudioStagingFrames;
static bool AudioDeviceRemoved;

static void LinuxAudioDeviceRemoved(u32 Which, bool IsCapture)
{
    if (!IsCapture && AudioDevice && Which == AudioDevice)
    {
        AudioDeviceRemoved = true;
    }
}

BackendAudioSystemResult BackendStartAudioSystem()
{
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? BackendAudioSystem_Started : BackendAudioSystem_EnumeratorFailed;
}

BackendAudioOpenResult BackendOpenAudioDevice(BackendAudioFormat *Format)
{
    BackendCloseAudioDevice();

    // Ask for the default device's own format; drivers that cannot tell (disk,
    // dummy) take what is asked, and the allowed changes let any other device
    // keep its own.
    SDL_AudioSpec Wanted = {};
    char *DefaultName = 0;
    SDL_AudioSpec Default = {};
    if (SDL_GetDefaultAudioInfo(&DefaultName, &Default, 0) == 0 && Default.freq > 0 && Default.channels > 0)
    {
        Wanted.freq = Default.freq;
        Wanted.channels = Default.channels;
    }
    else
    {
        Wanted.freq = LinuxAudioFallbackRate;
        Wanted.channels = LinuxAudioFallbackChannels;
    }
    SDL_free(DefaultName);
    Wanted.format = AUDIO_F32SYS;
    Wanted.samples = LinuxAudioPeriodFrames;
    Wanted.callback = 0; // queue mode

    SDL_AudioSpec Obtained = {};
    AudioDevice = SDL_OpenAudioDevice(0, 0, &Wanted, &Obtained,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!AudioDevice)
    {
        return BackendAudioOpen_DeviceFailed;
    }
    if (Obtained.format != AUDIO_F32SYS || Obtained.freq <= 0 || Obtained.channels == 0)
    {
        BackendCloseAudioDevice();
        return BackendAudioOpen_FormatFailed;
    }
    AudioChannelCount = Obtained.channels;

    i32 BufferFrames = (i32)((i64)Obtained.freq * LinuxAudioBufferMilliseconds / 1000);
    i32 CapacityFrames = (i32)((i64)Obtained.freq * LinuxAudioCapacityMilliseconds / 1000);
    if (BufferFrames <= 0)
    {
        BackendCloseAudioDevice();
        return BackendAudioOpen_BufferSizeFailed;
    }

    AudioStaging = (f32 *)AllocateMemory((u64)CapacityFrames * (u64)AudioChannelCount * sizeof(f32));
    if (!AudioStaging)
    {
        BackendCloseAudioDevice();
        return BackendAudioOpen_RenderClientFailed;
    }
    AudioStagingFrames = CapacityFrames;

    SDL_PauseAudioDevice(AudioDevice, 0);
    if (SDL_GetAudioDeviceStatus(AudioDevice) != SDL_AUDIO_PLAYING)
    {
        BackendCloseAudioDevice();
        return BackendAudioOpen_StartFailed;
    }

    Format->SampleRate = Obtained.freq;
    Format->BytesPerSample = (i32)sizeof(f32);
    Format->ChannelCount = AudioChannelCount;
    Format->BufferFrames = BufferFrames;
    Format->CapacityFrames = CapacityFrames;
    return BackendAudioOpen_Opened;
}

bool BackendQueuedAudioFrames(i32 *Frames)
{
    // A device that went away is disabled by SDL: it stops, and says so.
    if (!AudioDevice || AudioDeviceRemoved || SDL_GetAudioDeviceStatus(AudioDevice) != SDL_AUDIO_PLAYING)
    {
        return false;
    }
    *Frames = (i32)(SDL_GetQueuedAudioSize(AudioDevice) / (sizeof(f32) * (u32)AudioChannelCount));
    return true;
}

f32 *BackendGetAudioBuffer(i32 FrameCount)
{
    if (!AudioDevice || FrameCount <= 0 || FrameCount > AudioStagingFrames)
    {
        return 0;
    }
    return AudioStaging;
}

bool BackendReleaseAudioBuffer(i32 FrameCount)
{
    if (!AudioDevice || FrameCount <= 0 || FrameCount > AudioStagingFrames)
    {
        return false;
    }
    u32 Bytes = (u32)FrameCount * (u32)AudioChannelCount * (u32)sizeof(f32);
    return SDL_QueueAudio(AudioDevice, AudioStaging, Bytes) == 0;
}

void BackendCloseAudioDevice()
{
    if (AudioDevice)
    {
        SDL_CloseAudioDevice(AudioDevice);
        AudioDevice = 0;
    }
    FreeMemory(AudioStaging);
    AudioStaging = 0;
    AudioStagingFrames = 0;
    AudioChannelCount = 0;
    AudioDeviceRemoved = false;
}
