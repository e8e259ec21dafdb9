// host_main.cpp - the host program: start-up, the frame loop as a list of named
// steps (host_frame.h), and the end.
//
// The whole host is this one translation unit: the platform-independent layer
// (host_*.cpp, the renderer, the audio output) and the one backend file of the
// platform being built come in through host_sources.cpp.
#include "host_frame.h"

#include <stdio.h>
#include <stdlib.h>

#include "host_sources.cpp"

// Start-up, in order; false when the program cannot run (ExitStatus says how it ends).
static bool StartHost(HostLoop *Host, int *ExitStatus)
{
    // 1. The replay's paths are the user's, so they are taken before the move to data/
    // (a recording's made absolute; its file is made only once the run goes on).
    OpenReplaySession(&Host->Source.Replay, getenv(ReplayRecordVariable), getenv(ReplayPlayVariable));

    // 2. Everything the host writes goes in data/ (but a recording, where the user
    // asked). Without data/ nothing is written at all: a log.txt in whatever
    // directory the program was started from belongs to someone else, and a game
    // without its data would show nothing anyway.
    if (!BackendChangeDirectory(HostDataDirectory))
    {
        char Reason[HostSystemErrorTextSize];
        BackendErrorText(BackendLastError(), Reason, sizeof(Reason));
        char Text[HostSystemErrorTextSize + 256];
        snprintf(Text, sizeof(Text),
                 "Tarnwick cannot start: there is no usable data directory \"%s\" here (%s). Start it from the "
                 "folder that holds %s; nothing was written.",
                 HostDataDirectory, Reason, HostDataDirectory);
        BackendTellUserCannotStart(Text);
        *ExitStatus = HostExitNoDataDirectory;
        return false;
    }
    OpenLogFile(HostLogFileName);
    Log("Log File");

    // 3. The game library, the timer and the window.
    Host->CounterFrequency = BackendCounterFrequency();
    Host->Game = LoadGameCode();
    Host->SleepIsGranular = BackendRequestTimerResolution();
    *ExitStatus = 0;
    switch (BackendCreateMainWindow(HostWindowCaption, HostInitialClientWidth, HostInitialClientHeight))
    {
    case BackendWindow_Created:
        break;
    case BackendWindow_SystemFailed:
        Log("Couldnt register class for the main window");
        return false;
    case BackendWindow_WindowFailed:
        Log("Couldnt create main window");
        return false;
    }

    // 4. The game's memory and the command record, in one reservation at a fixed
    // address; pages become resident only when the game touches them. The
    // renderer allocates through the process-wide copy of the platform table, so
    // it is filled first.
    GameMemory *Memory = &Host->Memory;
    Memory->PermanentStorageSize = GamePermanentStorageSize;
    Memory->TransientStorageSize = GameTransientStorageSize;
    Memory->DebugStorageSize = GameDebugStorageSize;
    Memory->Platform = MakePlatformApi();
    Platform = Memory->Platform;
    PlacedGameMemory Placed = PlaceGameMemory();
    Memory->PermanentStorage = Placed.Storage;
    Memory->TransientStorage = Placed.Storage ? Placed.Storage + GamePermanentStorageSize : 0;
    Host->Commands = Placed.Commands;
    if (!Memory->PermanentStorage || !Memory->TransientStorage || !Host->Commands ||
        !Host->Commands->PushBufferBase)
    {
        Log("Couldnt allocate memory for the game");
        return false;
    }

    // 5. The recording's file made, or the replay checked against this run, now
    // that the log is open.
    if (!ReportReplaySession(&Host->Source.Replay, Placed.Storage, &Host->Game))
    {
        *ExitStatus = ReplayExit_Refused;
        return false;
    }

    // 6. Off unless asked for: with a debug block behind it the game draws its
    // statistics overlay.
    if (DebugOverlayRequested(getenv(HostDebugOverlayVariable)))
    {
        Memory->DebugStorage = Platform.AllocateMemory(GameDebugStorageSize);
        if (!Memory->DebugStorage)
        {
            Log("Couldnt allocate the debug block; the debug overlay stays off");
        }
    }
    StartMomentLoop(&Host->Source.Loop);

    // 7. OpenGL, the overlay's font, the window's size limit, the audio device and
    // the gamepads.
    BackendInitOpenGL();
    LoadDebugOverlayFont(Memory, Host->Commands);
    u32 MaxDrawableWidth = 0;
    u32 MaxDrawableHeight = 0;
    if (OpenGLMaxDrawableSize(&MaxDrawableWidth, &MaxDrawableHeight))
    {
        SetClientSizeLimit(MaxDrawableWidth, MaxDrawableHeight);
    }
    StartAudioOutput(&Host->Audio);
    StartGamepads(&Host->Pad);
    return true;
}

// After the last frame: the replay's verdict, no trial left behind, the log closed.
static int StopHost(HostLoop *Host)
{
    int ExitStatus = FinishReplaySession(&Host->Source.Replay, &Host->Memory);
    AbandonGameCodeTrial(&Host->Game);
    CloseLogFile();
    return ExitStatus;
}

int HostMain(int ArgumentCount, char **Arguments)
{
    // Started by a host to try a game library (where a trial cannot be a fork):
    // that trial and nothing else.
    BackendLibrary TrialCopy;
    if (BackendLibraryTrialRequested(ArgumentCount, Arguments, &TrialCopy))
    {
        return RunLibraryTrial(TrialCopy);
    }

    // Large (the replay's and the loop's records): kept off the stack.
    static HostLoop Host;
    int ExitStatus = 0;
    if (!StartHost(&Host, &ExitStatus))
    {
        CloseLogFile();
        return ExitStatus;
    }
    StartFrameLoop(&Host);

    Running = true;
    while (Running)
    {
        // 1. The window's events into the live input.
        TakeWindowInput(&Host);
        // 2. Paused: the last picture kept, the library still watched, a sleep.
        if (Paused)
        {
            StayPaused(&Host);
            continue;
        }
        // 3. The game steps that are due.
        RunDueSteps(&Host);
        // 4. The newest picture, drawn.
        DrawPicture(&Host);
        // 5. The wait for the next step.
        WaitForNextStep(&Host);
        // 6. The picture shown.
        PresentPicture(&Host);
        // 7. The frame's end: statistics, the frame-end hook, a rebuilt library.
        EndFrame(&Host);
    }
    return StopHost(&Host);
}

// The headless replay tool is this same host with a main of its own.
#ifndef HOST_WITHOUT_MAIN
int main(int ArgumentCount, char **Arguments)
{
    return HostMain(ArgumentCount, Arguments);
}
#endif
