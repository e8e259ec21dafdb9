// host_main.cpp - the host program: start-up and the 60 Hz frame loop.
//
// The whole host is this one translation unit: the platform-independent layer
// (host_*.cpp, the renderer, the audio output) is included below, and so is the
// one backend file of the platform being built.
#include "host.h"

#include <stdio.h>
#include <stdlib.h>

#include "engine_renderer_walk.cpp"
#include "host_services.cpp"
#include "host_input.cpp"
#include "host_loop.cpp"
#include "host_elf.cpp"
#include "host_pe.cpp"
#include "host_library.cpp"
#include "host_audio.cpp"
#include "host_drawing.cpp"
#include "engine_picture_pieces.cpp"
#include "engine_font_check.cpp"
#include "engine_font_bake.cpp"
#include "engine_picture_check.cpp"
#include "engine_picture_decode.cpp"
#include "engine_opengl.cpp"
#include "host_state_hash.cpp"
#include "host_replay_format.cpp"
#include "host_game_memory.cpp"
#include "host_replay.cpp"
#include "host_replay_loop.cpp"

#if defined(_WIN32)
#include "host_win32.cpp"
#elif defined(__linux__)
#include "host_linux.cpp"
#else
#error "no host backend for this platform"
#endif

int HostMain(int ArgumentCount, char **Arguments)
{
    // Started by a host to try a game library (where a trial cannot be a fork):
    // that trial and nothing else.
    BackendLibrary TrialCopy;
    if (BackendLibraryTrialRequested(ArgumentCount, Arguments, &TrialCopy))
    {
        return RunLibraryTrial(TrialCopy);
    }

    // The replay's paths are the user's, so they are opened before the move to data/.
    ReplaySession Replay;
    OpenReplaySession(&Replay, getenv(ReplayRecordVariable), getenv(ReplayPlayVariable));

    // Everything the host writes goes in data/ (but a recording, where the user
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
        return HostExitNoDataDirectory;
    }
    OpenLogFile(HostLogFileName);
    Log("Log File");

    i64 CounterFrequency = BackendCounterFrequency();
    GameCode Game = LoadGameCode();
    bool SleepIsGranular = BackendRequestTimerResolution();

    switch (BackendCreateMainWindow(HostWindowCaption, HostInitialClientWidth, HostInitialClientHeight))
    {
    case BackendWindow_Created:
        break;
    case BackendWindow_SystemFailed:
        Log("Couldnt register class for the main window");
        CloseLogFile();
        return 0;
    case BackendWindow_WindowFailed:
        Log("Couldnt create main window");
        CloseLogFile();
        return 0;
    }

    // The renderer allocates through the process-wide copy, so it is filled before
    // the command list is made.
    GameMemory Memory = {};
    Memory.PermanentStorageSize = GamePermanentStorageSize;
    Memory.TransientStorageSize = GameTransientStorageSize;
    Memory.DebugStorageSize = GameDebugStorageSize;
    Memory.Platform = MakePlatformApi();
    Platform = Memory.Platform;

    // One reservation at a fixed address; pages become resident only when the game
    // touches them.
    PlacedGameMemory Placed = PlaceGameMemory();
    u8 *GameStorage = Placed.Storage;
    Memory.PermanentStorage = GameStorage;
    Memory.TransientStorage = GameStorage ? GameStorage + GamePermanentStorageSize : 0;

    RenderCommands NoCommands = {};
    RenderCommands &Commands = Placed.Commands ? *Placed.Commands : NoCommands;
    if (!Memory.PermanentStorage || !Memory.TransientStorage || !Commands.PushBufferBase)
    {
        Log("Couldnt allocate memory for the game");
        CloseLogFile();
        return 0;
    }
    if (!ReportReplaySession(&Replay, GameStorage))
    {
        CloseLogFile();
        return ReplayExit_Refused;
    }

    // Off unless asked for: with a debug block behind it the game draws its
    // statistics overlay.
    if (DebugOverlayRequested(getenv(HostDebugOverlayVariable)))
    {
        Memory.DebugStorage = Platform.AllocateMemory(GameDebugStorageSize);
        if (!Memory.DebugStorage)
        {
            Log("Couldnt allocate the debug block; the debug overlay stays off");
        }
    }

    MomentLoop Loop;
    StartMomentLoop(&Loop);

    BackendInitOpenGL();
    LoadDebugOverlayFont(&Memory, &Commands);
    u32 MaxDrawableWidth = 0;
    u32 MaxDrawableHeight = 0;
    if (OpenGLMaxDrawableSize(&MaxDrawableWidth, &MaxDrawableHeight))
    {
        SetClientSizeLimit(MaxDrawableWidth, MaxDrawableHeight);
    }
    AudioOutput Audio = {};
    StartAudioOutput(&Audio);

    GameInput Inputs[2] = {};
    GameInput *NewInput = &Inputs[0];
    GameInput *OldInput = &Inputs[1];
    DebugFrameStats FrameStats = {};
    PausedPicture Picture = {};

    Running = true;
    i64 LastCounter = BackendReadCounter();
    u64 LastCycles = ReadCycleCounter();

    while (Running)
    {
        if (Paused)
        {
            PrepareInputDuringPause(NewInput, OldInput);
        }
        else
        {
            PrepareFrameInput(NewInput, OldInput, Commands.TimeScale);
        }
        BackendPumpMessages(NewInput);

        // Paused: no game, audio or pacing, and the records are not exchanged.
        // The last picture stays, marked, drawn again whenever the window lost
        // it; in between the loop sleeps until the next window event.
        if (Paused)
        {
            if (RedrawRequested)
            {
                RedrawRequested = false;
                DrawPausedPicture(&Picture, &Commands, ClientWidth, ClientHeight);
            }
            BackendWaitForWindowEvent(HostPausedWaitMilliseconds);
            continue;
        }

        i32 MouseX = 0;
        i32 MouseY = 0;
        u32 MouseButtonsDown = 0;
        BackendGetMouse(&MouseX, &MouseY, &MouseButtonsDown);
        SampleMouse(NewInput, OldInput, MouseX, MouseY, MouseButtonsDown, ClientHeight);

        u32 FrameWidth = ClientWidth;
        u32 FrameHeight = ClientHeight;
        ReplayFrameStart(&Replay, NewInput, &FrameWidth, &FrameHeight);
        LoopFrameStart(&Loop, LoopKeyPresses, Replay.Mode == ReplayMode_None, NewInput, &FrameWidth, &FrameHeight,
                       &Memory, &Commands, &Game);
        LoopKeyPresses = 0;

        BeginCommandList(&Commands);
        if (Game.UpdateAndRender)
        {
            Commands.WindowWidth = FrameWidth;
            Commands.WindowHeight = FrameHeight;
            OpenGLUpdateView(&Commands, ClientWidth, ClientHeight);
            Game.UpdateAndRender(&Memory, NewInput, &Commands);
        }
        EndCommandList(&Commands);

        GameGenerateAudioSamplesFn *Mix = Game.GenerateAudioSamples;
        i32 AudioFrames = Replay.Mode == ReplayMode_Playing ? FeedReplayAudio(&Replay, &Audio, &Memory, Mix)
                          : Loop.Stage == LoopStage_Playing  ? FeedLoopAudio(&Loop, &Audio, &Memory, Mix)
                                                             : UpdateAudioOutput(&Audio, &Memory, Mix);
        // Right before the driver sizes its buffers to the window's size of now.
        KeepWindowWithinLimit();
        OpenGLRenderScene(&Commands);
        BackendSwapBuffers();
        Picture.Ready = false; // a new list: a pause draws this one

        // After the walk of the list: a replay may load the library again here,
        // and the list names files by the library's own strings.
        LoopFrameEnd(&Loop, NewInput, &Memory, AudioFrames, Audio.SampleRate, Audio.ChannelCount);
        if (!ReplayFrameEnd(&Replay, &Memory, &Game, AudioFrames, Audio.SampleRate, Audio.ChannelCount))
        {
            Running = false;
        }

        WaitForFrameEnd(LastCounter, CounterFrequency, SleepIsGranular);

        i64 EndCounter = BackendReadCounter();
        FrameStats.ElapsedSeconds = SecondsElapsed(LastCounter, EndCounter, CounterFrequency);
        LastCounter = EndCounter;

        GameInput *Swap = NewInput;
        NewInput = OldInput;
        OldInput = Swap;

        u64 EndCycles = ReadCycleCounter();
        FrameStats.ElapsedCycles = EndCycles - LastCycles;
        LastCycles = EndCycles;

        // The overlay shows the frame just ended; no hook of the game fills it.
        if (Memory.DebugStorage)
        {
            ((DebugState *)Memory.DebugStorage)->FrameStats = FrameStats;
        }

        if (Game.FrameEnd)
        {
            Game.FrameEnd(&Memory, &FrameStats, HostDebugRecords);
        }

        // Between frames: a rebuilt game library takes over from the next frame on.
        ReloadGameCodeIfChanged(&Game, ReadGameStateLayout(&Memory), LastCounter, CounterFrequency);
    }

    int ExitStatus = FinishReplaySession(&Replay, &Memory);
    AbandonGameCodeTrial(&Game);
    CloseLogFile();
    return ExitStatus;
}

// The headless replay tool is this same host with a main of its own.
#ifndef HOST_WITHOUT_MAIN
int main(int ArgumentCount, char **Arguments)
{
    return HostMain(ArgumentCount, Arguments);
}
#endif
