// host_replay_loop.cpp - the L key's loop of a moment: a stretch of play kept in
// memory and played again and again from the same state, for tuning it with
// live reload.
#include "host_replay.h"

#include <stdio.h>
#include <string.h>

// Runs the loop as a cycle of off, recording and playing, kept in one MomentLoop. Around each game
// step the host calls LoopFrameStart before it and LoopFrameEnd after it, with FeedLoopAudio
// between them while playing, because it reads the frame at PlayIndex before LoopFrameEnd moves
// on. Recording starts with a copy of the used game memory and render commands, then stores one
// frame record a step. Playing restores that copy at the start of each pass and replaces the live
// input with the recorded one. If a reservation here fails, Reserved stays false and key presses
// change nothing.
void StartMomentLoop(MomentLoop *Loop)
{
    memset(Loop, 0, sizeof(*Loop));
    Loop->Saved = (u8 *)AllocateMemory(GamePermanentStorageSize + GameTransientStorageSize);
    Loop->Frames = (ReplayFrameRecord *)AllocateMemory(LoopFrameCapacity * sizeof(ReplayFrameRecord));
    Loop->Reserved = StartRecordedSound(&Loop->Sound) && Loop->Saved && Loop->Frames;
    if (!Loop->Reserved)
    {
        Log("Couldnt reserve memory for the loop; the L key does nothing");
    }
}

// Expects a title for the current stage, so it is called after Stage, Pass or FrameCount has
// changed; the title shows the values of that moment.
static void ShowLoop(MomentLoop *Loop)
{
    char Title[128];
    switch (Loop->Stage)
    {
    case LoopStage_Off: snprintf(Title, sizeof(Title), "%s", HostWindowCaption); break;
    case LoopStage_Recording:
        snprintf(Title, sizeof(Title), "%s - loop: recording %u frames", HostWindowCaption, Loop->FrameCount);
        break;
    case LoopStage_Playing:
        snprintf(Title, sizeof(Title), "%s - loop: pass %u of %u frames", HostWindowCaption, Loop->Pass,
                 Loop->FrameCount);
        break;
    }
    BackendSetWindowTitle(Title);
}

static void SaveMoment(MomentLoop *Loop, GameMemory *Memory, RenderCommands *Commands)
{
    const u8 *Permanent = (const u8 *)Memory->PermanentStorage;
    const u8 *Transient = (const u8 *)Memory->TransientStorage;
    // Just the used part of each block is kept, the transient bytes directly behind the permanent
    // ones. StartPass needs both sizes to find them again at Saved + PermanentSize.
    Loop->PermanentSize = UsedBlockSize(Permanent, StateSpan(Memory));
    Loop->TransientSize = UsedBlockSize(Transient, Memory->TransientStorageSize);
    memcpy(Loop->Saved, Permanent, Loop->PermanentSize);
    memcpy(Loop->Saved + Loop->PermanentSize, Transient, Loop->TransientSize);
    Loop->SavedCommands = *Commands;
    // Restarts the recording; the old frames stay in memory but are overwritten from slot 0.
    Loop->FrameCount = 0;
    Loop->FullLogged = false;
}

// The game's side of the record as saved; what the renderer filled in (texture
// names and sizes, font glyphs) and the buffer stay as they are now.
static void RestoreCommands(RenderCommands *Commands, const RenderCommands *Saved)
{
    // Copied first, because the assignment below overwrites the whole record, including the parts
    // that must stay live.
    RenderCommands Live = *Commands;
    *Commands = *Saved;
    Commands->PushBufferSize = Live.PushBufferSize;
    Commands->PushBufferBase = Live.PushBufferBase;
    Commands->PushBufferAt = Live.PushBufferAt;
    Commands->PushBufferEnd = Live.PushBufferEnd;
    // Textures may have been loaded again since the moment was saved, so the saved names could
    // mean textures that are gone. Other fields of a slot do go back to their saved values.
    for (u32 Slot = 0; Slot < TextureSlotCount; ++Slot)
    {
        Commands->Textures[Slot].Id = Live.Textures[Slot].Id;
        Commands->Textures[Slot].Width = Live.Textures[Slot].Width;
        Commands->Textures[Slot].Height = Live.Textures[Slot].Height;
    }
    memcpy(Commands->Fonts, Live.Fonts, sizeof(Commands->Fonts));
}

// False when the library cannot be loaded again: the loop is then off.
static bool StartPass(MomentLoop *Loop, GameMemory *Memory, RenderCommands *Commands, GameCode *Game)
{
    // Runs before the first frame of each pass, the first pass included. Memory and commands are
    // restored before the library is loaded, so if loading fails the game stands at the saved
    // moment with the loop off.
    RestoreGameBlocks(Memory, Loop->Saved, Loop->PermanentSize, Loop->Saved + Loop->PermanentSize,
                      Loop->TransientSize);
    RestoreCommands(Commands, &Loop->SavedCommands);
    char Reason[LibraryReasonSize];
    if (!LoadFreshGameCopy(Game, Reason, sizeof(Reason)))
    {
        char Line[LibraryReasonSize + 64];
        snprintf(Line, sizeof(Line), "Loop stopped: the game library could not be loaded again: %s", Reason);
        Log(Line);
        Loop->Stage = LoopStage_Off;
        ShowLoop(Loop);
        return false;
    }
    ShowLoop(Loop);
    return true;
}

// Format must take a %u and then a 64-bit hexadecimal number, in that order. The hash logged when
// recording ends is the one to compare with those of the passes: a pass that ended in another
// state shows another hash.
static void LogLoopHash(const char *Format, u32 Number, GameMemory *Memory)
{
    char Line[128];
    snprintf(Line, sizeof(Line), Format, Number, (unsigned long long)HashGameState(Memory));
    Log(Line);
}

// Moves one stage on, for a key press or a full recording. Leaving the playing stage restores
// nothing: play goes on from wherever the pass stood.
static void AdvanceLoop(MomentLoop *Loop, GameMemory *Memory, RenderCommands *Commands)
{
    switch (Loop->Stage)
    {
    case LoopStage_Off:
        SaveMoment(Loop, Memory, Commands);
        Loop->Stage = LoopStage_Recording;
        Log("Loop: recording");
        break;
    case LoopStage_Recording:
        // Two presses within one frame come here with nothing recorded; playing zero frames would
        // leave PlayIndex without a valid record.
        if (Loop->FrameCount == 0)
        {
            Loop->Stage = LoopStage_Off;
            Log("Loop: off (nothing was recorded)");
            break;
        }
        LogLoopHash("Loop: playing %u frames; recorded state hash %016llx", Loop->FrameCount, Memory);
        Loop->Stage = LoopStage_Playing;
        Loop->Pass = 1;
        // Index 0 makes LoopFrameStart restore the saved moment in this same call, before the next
        // step runs.
        Loop->PlayIndex = 0;
        break;
    case LoopStage_Playing:
        Loop->Stage = LoopStage_Off;
        Log("Loop: off");
        break;
    }
    ShowLoop(Loop);
}

void LoopFrameStart(MomentLoop *Loop, u32 KeyPresses, bool Allowed, GameInput *Input, u32 *Width, u32 *Height,
                    GameMemory *Memory, RenderCommands *Commands, GameCode *Game)
{
    // Refused presses are dropped, but a loop already recording or playing carries on below.
    if (KeyPresses && (!Allowed || !Loop->Reserved || !Game->UpdateAndRender))
    {
        Log("Loop: only while a game runs without a replay");
        KeyPresses = 0;
    }
    for (u32 Press = 0; Press < KeyPresses; ++Press)
    {
        AdvanceLoop(Loop, Memory, Commands);
    }
    // Tested before the record is written, since Frames + LoopFrameCapacity lies past the
    // allocation. AdvanceLoop turns to playing, so this frame already plays the first recorded
    // one.
    if (Loop->Stage == LoopStage_Recording && Loop->FrameCount == LoopFrameCapacity)
    {
        if (!Loop->FullLogged)
        {
            Log("Loop: the stretch is full (36000 frames, ten minutes); it loops from here");
            Loop->FullLogged = true;
        }
        AdvanceLoop(Loop, Memory, Commands);
    }
    if (Loop->Stage == LoopStage_Recording)
    {
        // Fills the next slot without counting it; LoopFrameEnd adds the audio and counts it, or
        // drops it by turning the loop off.
        KeepInputRecordable(Input, Width, Height, Loop->Frames + Loop->FrameCount);
    }
    if (Loop->Stage != LoopStage_Playing)
    {
        return;
    }
    if (Loop->PlayIndex == 0 && !StartPass(Loop, Memory, Commands, Game))
    {
        return;
    }
    const ReplayFrameRecord *Frame = Loop->Frames + Loop->PlayIndex;
    // The real input is set aside and LoopFrameEnd puts it back, so the host's own key states
    // follow the devices and not the recording.
    Loop->LiveInput = *Input;
    InputFromFrameRecord(Frame, Input);
    *Width = Frame->WindowWidth;
    *Height = Frame->WindowHeight;
}

i32 FeedLoopAudio(MomentLoop *Loop, AudioOutput *Output, GameMemory *Memory,
                  GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    return PlayRecordedSound(&Loop->Sound, Loop->Frames + Loop->PlayIndex, Output, Memory, GenerateAudioSamples);
}

void LoopFrameEnd(MomentLoop *Loop, GameInput *Input, GameMemory *Memory, i32 AudioFrames, i32 AudioRate,
                  i32 AudioChannels)
{
    // A negative count is taken as no audio, so it is recorded as a silent step and does not stop
    // the loop.
    AudioFrames = AudioFrames > 0 ? AudioFrames : 0;
    const char *AudioRefusal = Loop->Stage == LoopStage_Recording
                                   ? AudioRecordRefusal(AudioFrames, AudioRate, AudioChannels)
                                   : 0;
    if (AudioRefusal)
    {
        // Kept, a count past the scratch would be mixed past its end on playback.
        char Line[192];
        snprintf(Line, sizeof(Line), "Loop: off: the audio device asks for %s", AudioRefusal);
        Log(Line);
        Loop->Stage = LoopStage_Off;
        ShowLoop(Loop);
    }
    else if (Loop->Stage == LoopStage_Recording)
    {
        // Takes the slot LoopFrameStart filled and counts it now that the step has ended.
        ReplayFrameRecord *Frame = Loop->Frames + Loop->FrameCount++;
        Frame->Kind = ReplayRecord_Frame;
        Frame->AudioFrames = (u32)AudioFrames;
        // Rate and channels are zeroed with the frames, as FrameRecordRefusal demands of a silent
        // step.
        Frame->AudioRate = AudioFrames ? (u32)AudioRate : 0;
        Frame->AudioChannels = AudioFrames ? (u32)AudioChannels : 0;
        if (Loop->FrameCount % 60 == 0)
        {
            ShowLoop(Loop); // a second's worth more
        }
    }
    else if (Loop->Stage == LoopStage_Playing)
    {
        *Input = Loop->LiveInput;
        // With 3 frames, PlayIndex runs 0, 1, 2; after the third step it reaches 3 and returns to
        // 0, which makes the next LoopFrameStart begin a new pass.
        if (++Loop->PlayIndex == Loop->FrameCount)
        {
            // Hashed here, while memory still holds the end of the pass, before the next start
            // restores the saved moment.
            LogLoopHash("Loop pass %u: state hash %016llx", Loop->Pass, Memory);
            ++Loop->Pass;
            Loop->PlayIndex = 0;
        }
    }
}
