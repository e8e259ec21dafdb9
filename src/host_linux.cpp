// host_linux.cpp - the Linux backend: the only host file that calls SDL or POSIX.
//
// It fills in host_platform.h with anonymous mmap blocks, plain file descriptors,
// CLOCK_MONOTONIC, dlopen, and an SDL window (on X11, the cursor is asked of the
// X server itself). SDL's key events are turned into the
// virtual-key codes of the host's key table, with SDL's repeat flag standing in
// for the "was down" state that the repeat filter tests.
#include "host.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

bool BackendChangeDirectory(const char *Path)
{
    return chdir(Path) == 0;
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

void *BackendLoadLibrary(const char *Path)
{
    return dlopen(Path, RTLD_NOW | RTLD_LOCAL);
}

void *BackendGetSymbol(void *Library, const char *Name)
{
    return dlsym(Library, Name);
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

//
// Files
//

BackendFile BackendOpenFileForRead(const char *Path)
{
    int Descriptor = open(Path, O_RDONLY | O_CLOEXEC);
    return Descriptor < 0 ? BackendInvalidFile : (BackendFile)Descriptor;
}

BackendFile BackendCreateFileForWrite(const char *Path)
{
    int Descriptor = open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return Descriptor < 0 ? BackendInvalidFile : (BackendFile)Descriptor;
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

bool BackendWriteFile(BackendFile File, const void *Data, u32 Size, u32 *Done)
{
    u32 Total = 0;
    while (Total < Size)
    {
        ssize_t Count = write((int)File, (const u8 *)Data + Total, Size - Total);
        if (Count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            *Done = Total;
            return Total > 0; // bytes already written make it a short write, not a failed call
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

void BackendSeekToEnd(BackendFile File)
{
    lseek((int)File, 0, SEEK_END);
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
    const char *Text = strerror((int)Error);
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
// Window and input
//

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
    MainWindow = SDL_CreateWindow(Caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, (int)ClientWidth,
                                  (int)ClientHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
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

void BackendPumpMessages(GameInput *Input)
{
    SDL_Event Event;
    while (SDL_PollEvent(&Event))
    {
        switch (Event.type)
        {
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

        case SDL_WINDOWEVENT:
            if (Event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            {
                WindowResized(Event.window.data1, Event.window.data2);
            }
            else if (Event.window.event == SDL_WINDOWEVENT_CLOSE)
            {
                QuitRequested();
            }
            break;
        }
    }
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
// Renderer hooks
//

// Not built yet: the OpenGL context work creates the context on MainWindow here
// (multisampled pixel format with a fallback, core context with a legacy
// fallback, swap interval 1) and runs OpenGLInit.
static void LinuxInitOpenGL(SDL_Window *Window)
{
    (void)Window;
}

void BackendInitOpenGL()
{
    LinuxInitOpenGL(MainWindow);
}

void BackendSwapBuffers()
{
    if (MainWindow && MainGLContext)
    {
        SDL_GL_SwapWindow(MainWindow);
    }
}
