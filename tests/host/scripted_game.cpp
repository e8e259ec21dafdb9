// scripted_game.cpp - the real game driven by scripted input (scripted_game.h).
#include "scripted_game.h"

#include <stdio.h>
#include <string.h>

// Drives a loaded game library through fixed input, frame by frame, so that a run can be recorded
// into a replay. StartScriptedGame must come first: it prepares the memory and command list that
// RunScriptedFrame then reuses each frame. RecordScriptedGame joins the two around a replay
// session and unloads the library at the end. Input depends on the frame number alone, so equal
// frame counts give equal input.
GameInput ScriptedInput(u32 Frame)
{
    GameInput Input = {};
    Input.FrameSeconds = TargetFrameSeconds;
    Input.KeyD.IsDown = Frame >= 10 && Frame < 70;
    Input.KeyA.IsDown = Frame >= 90 && Frame < 130;
    Input.KeySpace.IsDown = Frame >= 30 && Frame < 120;
    Input.KeyE.IsDown = Frame >= 120;
    // The cursor sweeps x from 200 to 599 and wraps: frame 399 gives 599, frame 400 gives 200
    // again.
    Input.MouseP = V2{200.0f + (f32)(Frame % 400), 500.0f};
    return Input;
}

bool StartScriptedGame(ScriptedGame *Run, const char *LibraryPath, char *Reason, u32 ReasonSize)
{
    // Being static, the placement happens on the first call only; later runs share the same
    // storage and command list, so two runs cannot be live together.
    static PlacedGameMemory Placed = PlaceGameMemory();
    memset(Run, 0, sizeof(*Run));
    if (!Placed.Storage || !Placed.Fixed)
    {
        snprintf(Reason, ReasonSize, "the game memory could not be placed at its fixed address");
        return false;
    }
    Run->Placed = Placed;
    Platform = MakePlatformApi();
    Run->Memory.PermanentStorageSize = GamePermanentStorageSize;
    Run->Memory.PermanentStorage = Placed.Storage;
    Run->Memory.TransientStorageSize = GameTransientStorageSize;
    Run->Memory.TransientStorage = Placed.Storage + GamePermanentStorageSize;
    Run->Memory.Platform = Platform;
    // A fresh game: whatever an earlier run in this process left is cleared.
    RestoreGameBlocks(&Run->Memory, 0, 0, 0, 0);
    // The clear below would wipe this pointer, so it is kept aside and put back.
    u8 *PushBuffer = Placed.Commands->PushBufferBase;
    memset(Placed.Commands, 0, sizeof(*Placed.Commands));
    Placed.Commands->PushBufferSize = RenderPushBufferSize;
    Placed.Commands->PushBufferBase = PushBuffer;
    Placed.Commands->TimeScale = 1.0f;
    return LoadGameCodeWithoutTrial(LibraryPath, &Run->Game, Reason, ReasonSize);
}

bool RunScriptedFrame(ScriptedGame *Run, ReplaySession *Session)
{
    static f32 Samples[800 * 2];
    RenderCommands *Commands = Run->Placed.Commands;
    // Counting starts before use, so the first frame's input is that of frame 1.
    GameInput Input = ScriptedInput(++Run->Frame);
    Input.FrameSeconds = Commands->TimeScale * TargetFrameSeconds; // as the host has it
    u32 Width = 640, Height = 360;
    // Input and window size go in by address, so they are used only after this call.
    ReplayStepStart(Session, &Run->Memory, &Run->Game, &Input, &Width, &Height);
    BeginCommandList(Commands);
    Commands->WindowWidth = Width;
    Commands->WindowHeight = Height;
    Run->Game.UpdateAndRender(&Run->Memory, &Input, Commands);
    EndCommandList(Commands);
    SoundOutputBuffer Sound = {48000, 2, 800, Samples};
    memset(Samples, 0, sizeof(Samples));
    Run->Game.GenerateAudioSamples(&Run->Memory, &Sound);
    return ReplayStepEnd(Session, &Run->Memory, 800, 48000, 2);
}

bool RecordScriptedGame(const char *LibraryPath, const char *ReplayPath, u32 Frames)
{
    char Reason[LibraryReasonSize];
    ScriptedGame Run;
    if (!StartScriptedGame(&Run, LibraryPath, Reason, sizeof(Reason)))
    {
        fprintf(stderr, "%s\n", Reason);
        return false;
    }
    ReplaySession Session;
    OpenReplaySession(&Session, ReplayPath, 0);
    bool Recorded =
        ReportReplaySession(&Session, Run.Placed.Storage, &Run.Game) && Session.Mode == ReplayMode_Recording;
    while (Recorded && Run.Frame < Frames)
    {
        Recorded = RunScriptedFrame(&Run, &Session) && Session.Mode == ReplayMode_Recording;
    }
    // The finish call stands left of && so that the session is closed even when a frame failed.
    Recorded = FinishReplaySession(&Session, &Run.Memory) == ReplayExit_Matched && Recorded;
    BackendUnloadLibrary(Run.Game.Library);
    return Recorded;
}
