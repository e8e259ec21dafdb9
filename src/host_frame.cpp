// host_frame.cpp - the frame loop's steps (host_frame.h), in the order HostMain
// calls them.
#include "host_frame.h"

static void ExchangeInputs(HostLoop *Host)
{
    GameInput *Swap = Host->NewInput;
    Host->NewInput = Host->OldInput;
    Host->OldInput = Swap;
}

void StartFrameLoop(HostLoop *Host)
{
    Host->NewInput = &Host->Inputs[0];
    Host->OldInput = &Host->Inputs[1];
    // An empty list until the first step: a pause before it has nothing to draw again.
    BeginCommandList(Host->Commands);
    EndCommandList(Host->Commands);
    Host->LastFrameCounter = BackendReadCounter();
    Host->LastFrameCycles = ReadCycleCounter();
    StartStepClock(&Host->Clock, Host->LastFrameCounter, Host->CounterFrequency);
}

void TakeWindowInput(HostLoop *Host)
{
    if (Paused)
    {
        PrepareInputDuringPause(Host->NewInput, Host->OldInput);
    }
    else
    {
        PrepareFrameInput(Host->NewInput, Host->OldInput, Host->Commands->TimeScale);
    }
    BackendPumpMessages(Host->NewInput);
    TakeGamepadInput(&Host->Pad, Host->NewInput);
}

void StayPaused(HostLoop *Host)
{
    if (RedrawRequested)
    {
        RedrawRequested = false;
        KeepWindowWithinLimit();
        // The level stays on the paused picture: its time counts in pictures of play.
        char Level[32];
        DrawPausedPicture(&Host->Picture, Host->Commands, ClientWidth, ClientHeight,
                          VolumeLevelWord(&HostVolume, Level, sizeof(Level)));
    }
    ReloadGameCodeIfChanged(&Host->Game, ReadGameStateLayout(&Host->Memory), BackendReadCounter(),
                            Host->CounterFrequency);
    BackendWaitForWindowEvent(HostPausedWaitMilliseconds);
    AudioOutputPaused(&Host->Audio);
    StartStepClock(&Host->Clock, BackendReadCounter(), Host->CounterFrequency);
}

// The game's update into a fresh list, for a window of Width x Height.
static void UpdateGame(HostLoop *Host, u32 Width, u32 Height)
{
    RenderCommands *Commands = Host->Commands;
    BeginCommandList(Commands);
    if (Host->Game.UpdateAndRender)
    {
        Commands->WindowWidth = Width;
        Commands->WindowHeight = Height;
        OpenGLUpdateView(Commands, ClientWidth, ClientHeight);
        Host->Game.UpdateAndRender(&Host->Memory, Host->NewInput, Commands);
    }
    EndCommandList(Commands);
}

bool RunGameStep(HostLoop *Host, u32 LoopKeyPresses, u32 Width, u32 Height)
{
    BeginSourceStep(&Host->Source, LoopKeyPresses, Host->NewInput, &Width, &Height, &Host->Memory, Host->Commands,
                    &Host->Game);
    UpdateGame(Host, Width, Height);
    // Loaded now, so that a library loaded again below leaves no name in the list.
    OpenGLRunLoads(Host->Commands);
    GameGenerateAudioSamplesFn *Mix = Host->Game.GenerateAudioSamples;
    i32 AudioFrames = FeedSourceAudio(&Host->Source, &Host->Audio, &Host->Memory, Mix);
    bool Going = EndSourceStep(&Host->Source, Host->NewInput, &Host->Memory, AudioFrames, &Host->Audio);
    ExchangeInputs(Host);
    return Going;
}

void RunDueSteps(HostLoop *Host)
{
    // The mouse is read once a picture: later steps see it where it was.
    i32 MouseX = 0, MouseY = 0;
    u32 MouseButtonsDown = 0;
    BackendGetMouse(&MouseX, &MouseY, &MouseButtonsDown);

    // The game draws a 16:9 picture fitted into the window: that is its window.
    PictureRect Fitted = FitGamePicture(ClientWidth, ClientHeight);

    u32 Steps = TakeDueSteps(&Host->Clock, BackendReadCounter());
    for (u32 Step = 0; Step < Steps; ++Step)
    {
        if (Step > 0)
        {
            // A quit taken by the first step owes the game no more time.
            if (!Running)
            {
                break;
            }
            // The keys as they stand: the window's changes went to the first step.
            PrepareFrameInput(Host->NewInput, Host->OldInput, Host->Commands->TimeScale);
            // A list that is not drawn is set aside as the renderer leaves a drawn one.
            Host->Commands->TriangleVertexCount = 0;
        }
        SampleMouse(Host->NewInput, Host->OldInput, MouseX, MouseY, MouseButtonsDown, ClientHeight, Fitted);
        AimWithGamepad(&Host->Pad, Host->NewInput, MouseX, MouseY, Fitted);
        bool Going = RunGameStep(Host, LoopKeyPresses, Fitted.Width, Fitted.Height);
        LoopKeyPresses = 0;
        if (!Going)
        {
            Running = false;
            break;
        }
    }
}

void DrawPicture(HostLoop *Host)
{
    const char *Playing = SourcePlaybackWord(&Host->Source);
    if (Playing)
    {
        AppendPlaybackMarker(Host->Commands, Playing);
    }
    else
    {
        AppendGamepadCross(&Host->Pad, Host->Commands);
    }
    if (Host->Memory.DebugStorage)
    {
        AppendFrameTimeGraph(&Host->FrameGraph, Host->Commands);
    }
    // The level goes last and is taken off the list once drawn: a pause shows the
    // level as it stands then, not as it stood in this picture.
    u8 *MarkedEnd = Host->Commands->PushBufferEnd;
    AppendVolumeLevel(&HostVolume, Host->Commands);
    // Right before the driver sizes its buffers to the window's size of now.
    KeepWindowWithinLimit();
    OpenGLRenderScene(Host->Commands);
    OpenGLFinishScene();
    Host->Commands->PushBufferEnd = MarkedEnd;
    Host->Picture.Ready = false; // a new list: a pause draws this one
}

void WaitForNextStep(HostLoop *Host)
{
    WaitUntilStepDue(&Host->Clock, Host->CounterFrequency, Host->SleepIsGranular);
}

void PresentPicture(HostLoop *)
{
    BackendSwapBuffers();
}

void EndFrame(HostLoop *Host)
{
    i64 EndCounter = BackendReadCounter();
    Host->FrameStats.ElapsedSeconds = SecondsElapsed(Host->LastFrameCounter, EndCounter, Host->CounterFrequency);
    Host->LastFrameCounter = EndCounter;
    u64 EndCycles = ReadCycleCounter();
    Host->FrameStats.ElapsedCycles = EndCycles - Host->LastFrameCycles;
    Host->LastFrameCycles = EndCycles;

    // The overlay shows the frame just ended; no hook of the game fills it.
    if (Host->Memory.DebugStorage)
    {
        ((DebugState *)Host->Memory.DebugStorage)->FrameStats = Host->FrameStats;
        RecordFrameTime(&Host->FrameGraph, Host->FrameStats.ElapsedSeconds);
    }
    if (Host->Game.FrameEnd)
    {
        Host->Game.FrameEnd(&Host->Memory, &Host->FrameStats, HostDebugRecords);
    }

    // Between frames: a rebuilt game library takes over from the next step on.
    ReloadGameCodeIfChanged(&Host->Game, ReadGameStateLayout(&Host->Memory), Host->LastFrameCounter,
                            Host->CounterFrequency);
}
