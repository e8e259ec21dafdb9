// host_replay.cpp - recording a run into a replay file and playing one back,
// frame by frame, for the window and for the headless tool alike.
#include "host_replay.h"

#include <stdio.h>
#include <string.h>

u64 UsedBlockSize(const u8 *Block, u64 Size)
{
    return TrimTrailingZeros(Block, BackendTouchedSize(Block, Size));
}

u64 StateSpan(const GameMemory *Memory)
{
    return Memory->PermanentStorageSize > GameStateLayoutNoteSpace
               ? Memory->PermanentStorageSize - GameStateLayoutNoteSpace
               : 0;
}

u64 HashGameState(const GameMemory *Memory)
{
    const u8 *Permanent = (const u8 *)Memory->PermanentStorage;
    const u8 *Transient = (const u8 *)Memory->TransientStorage;
    return HashGameBlocks(Permanent, UsedBlockSize(Permanent, StateSpan(Memory)), Transient,
                          UsedBlockSize(Transient, Memory->TransientStorageSize));
}

static void SetReason(ReplaySession *Session, const char *Format, const char *A, const char *B = "")
{
    snprintf(Session->Reason, sizeof(Session->Reason), Format, A, B);
}

void OpenReplaySession(ReplaySession *Session, const char *RecordPath, const char *ReplayPath)
{
    memset(Session, 0, sizeof(*Session));
    Session->File = BackendInvalidFile;
    if (ReplayPath && ReplayPath[0])
    {
        Session->Mode = ReplayMode_Playing;
        Session->Replay = ReadWholeFile(ReplayPath);
        Session->AudioSamples = (f32 *)AllocateMemory(ReplayMaxAudioSamples * sizeof(f32));
        const char *Refusal = !Session->Replay.Data ? "it could not be read"
                              : !Session->AudioSamples
                                  ? "no memory to play it"
                                  : ParseReplay((const u8 *)Session->Replay.Data, Session->Replay.Size, &Session->View);
        if (Refusal)
        {
            Session->Refused = true;
            SetReason(Session, "Replay refused: %s: %s", ReplayPath, Refusal);
        }
        Session->At = Session->View.Records;
        return;
    }
    if (RecordPath && RecordPath[0])
    {
        Session->Mode = ReplayMode_Recording;
        Session->File = BackendCreateFileForWrite(RecordPath);
        Session->Buffer = (u8 *)AllocateMemory(ReplayWriteBufferSize);
        if (Session->File == BackendInvalidFile || !Session->Buffer)
        {
            char Text[256];
            BackendErrorText(BackendLastError(), Text, sizeof(Text));
            SetReason(Session, "Recording not started: %s could not be created (%s)", RecordPath,
                      Session->Buffer ? Text : "no memory for its buffer");
            Session->Mode = ReplayMode_None;
        }
    }
}

bool ReportReplaySession(ReplaySession *Session, u8 *Storage)
{
    if (Session->Mode == ReplayMode_Playing && !Session->Refused &&
        Session->View.Header.MemoryAddress != (u64)(uintptr_t)Storage)
    {
        char Recorded[32], Here[32];
        snprintf(Recorded, sizeof(Recorded), "0x%llx", (unsigned long long)Session->View.Header.MemoryAddress);
        snprintf(Here, sizeof(Here), "%p", (void *)Storage);
        Session->Refused = true;
        SetReason(Session, "Replay refused: it was recorded with the game memory at %s, this run has it at %s",
                  Recorded, Here);
    }
    if (Session->Reason[0])
    {
        Log(Session->Reason);
        BackendWriteStandardError(Session->Reason);
    }
    else if (Session->Mode == ReplayMode_Recording)
    {
        Log("Recording a replay");
    }
    else if (Session->Mode == ReplayMode_Playing)
    {
        char Line[64];
        snprintf(Line, sizeof(Line), "Playing a replay of %u frames", Session->View.FrameCount);
        Log(Line);
    }
    return !Session->Refused;
}

//
// Recording
//

// A failed write names the system's reason; the other stops have none.
static void StopRecording(ReplaySession *Session, const char *Why, bool SystemFailed = false)
{
    char Text[HostSystemErrorTextSize] = "";
    if (SystemFailed)
    {
        BackendErrorText(BackendLastError(), Text, sizeof(Text));
    }
    char Line[HostSystemErrorTextSize + 128];
    snprintf(Line, sizeof(Line), "Recording stopped: %s%s%s%s; the game goes on", Why, Text[0] ? " (" : "", Text,
             Text[0] ? ")" : "");
    Log(Line);
    BackendCloseFile(Session->File);
    Session->File = BackendInvalidFile;
    Session->Mode = ReplayMode_None;
}

static bool WriteWhole(BackendFile File, const u8 *Data, u64 Size)
{
    while (Size > 0)
    {
        u32 Step = Size > 0x40000000ull ? 0x40000000u : (u32)Size;
        u32 Done = 0;
        if (!BackendWriteFile(File, Data, Step, &Done) || Done == 0)
        {
            return false;
        }
        Data += Done;
        Size -= Done;
    }
    return true;
}

static bool FlushRecording(ReplaySession *Session)
{
    bool Written = WriteWhole(Session->File, Session->Buffer, Session->Buffered);
    Session->Buffered = 0;
    if (!Written)
    {
        StopRecording(Session, "the replay file could not be written", true);
    }
    return Written;
}

// Checksummed on the way into the buffer; a record never straddles a flush.
static bool AppendRecord(ReplaySession *Session, const void *Record, u32 Size)
{
    if (Session->Buffered + Size > ReplayWriteBufferSize && !FlushRecording(Session))
    {
        return false;
    }
    memcpy(Session->Buffer + Session->Buffered, Record, Size);
    Session->Buffered += Size;
    Session->Checksum = HashBytes(Session->Checksum, Record, Size);
    return true;
}

// The first frame's end: the header and the state it left, written straight out.
static bool WriteSnapshot(ReplaySession *Session, GameMemory *Memory)
{
    if (!ReadGameStateLayout(Memory))
    {
        StopRecording(Session, "no game set up its state in the first frame");
        return false;
    }
    const u8 *Permanent = (const u8 *)Memory->PermanentStorage;
    const u8 *Transient = (const u8 *)Memory->TransientStorage;
    ReplayFileHeader Header = {};
    memcpy(Header.Magic, ReplayMagic, sizeof(Header.Magic));
    Header.Version = ReplayVersion;
    Header.HeaderSize = sizeof(Header);
    Header.StateLayout = ReadGameStateLayout(Memory);
    Header.MemoryAddress = (u64)(uintptr_t)Permanent;
    Header.PermanentSize = UsedBlockSize(Permanent, StateSpan(Memory));
    Header.TransientSize = UsedBlockSize(Transient, Memory->TransientStorageSize);
    Session->Checksum = HashBytes(0, &Header, sizeof(Header));
    Session->Checksum = HashBytes(Session->Checksum, Permanent, Header.PermanentSize);
    Session->Checksum = HashBytes(Session->Checksum, Transient, Header.TransientSize);
    if (!WriteWhole(Session->File, (const u8 *)&Header, sizeof(Header)) ||
        !WriteWhole(Session->File, Permanent, Header.PermanentSize) ||
        !WriteWhole(Session->File, Transient, Header.TransientSize))
    {
        StopRecording(Session, "the replay file could not be written", true);
        return false;
    }
    return true;
}

static void RecordFrame(ReplaySession *Session, GameMemory *Memory, i32 AudioFrames, i32 AudioRate,
                        i32 AudioChannels)
{
    if (Session->Frame == 1 && !WriteSnapshot(Session, Memory))
    {
        return;
    }
    if ((i64)AudioFrames * (AudioChannels > 0 ? AudioChannels : 1) > ReplayMaxAudioSamples ||
        AudioChannels > ReplayMaxChannels)
    {
        StopRecording(Session, "the audio device asks for more than a replay holds");
        return;
    }
    ReplayFrameRecord Record = {};
    Record.Kind = ReplayRecord_Frame;
    Record.WindowWidth = Session->Current.WindowWidth;
    Record.WindowHeight = Session->Current.WindowHeight;
    Record.AudioFrames = AudioFrames > 0 ? AudioFrames : 0;
    Record.AudioRate = AudioFrames > 0 ? AudioRate : 0;
    Record.AudioChannels = AudioFrames > 0 ? AudioChannels : 0;
    Record.Input = Session->FrameInput;
    if (!AppendRecord(Session, &Record, sizeof(Record)))
    {
        return;
    }
    if (Session->Frame % ReplayHashInterval == 0)
    {
        ReplayHashRecord Hash = {ReplayRecord_Hash, Session->Frame, HashGameState(Memory)};
        if (!AppendRecord(Session, &Hash, sizeof(Hash)))
        {
            return;
        }
    }
    if (Session->Buffered >= ReplayAppendSize)
    {
        FlushRecording(Session);
    }
}

//
// Playback
//

void RestoreGameBlocks(GameMemory *Memory, const u8 *Permanent, u64 PermanentSize, const u8 *Transient,
                       u64 TransientSize)
{
    u8 *Blocks[2] = {(u8 *)Memory->PermanentStorage, (u8 *)Memory->TransientStorage};
    u64 Sizes[2] = {StateSpan(Memory), Memory->TransientStorageSize};
    const u8 *Saved[2] = {Permanent, Transient};
    u64 SavedSizes[2] = {PermanentSize, TransientSize};
    for (u32 Index = 0; Index < 2; ++Index)
    {
        // The run since may have touched more than the saved state had.
        u64 Touched = BackendTouchedSize(Blocks[Index], Sizes[Index]);
        if (SavedSizes[Index])
        {
            memcpy(Blocks[Index], Saved[Index], SavedSizes[Index]);
        }
        if (Touched > SavedSizes[Index])
        {
            memset(Blocks[Index] + SavedSizes[Index], 0, Touched - SavedSizes[Index]);
        }
    }
}

static void NoteDifference(ReplaySession *Session)
{
    if (!Session->FirstDifference)
    {
        Session->FirstDifference = Session->Frame;
    }
}

// False once the replay is over.
static bool PlayFrameEnd(ReplaySession *Session, GameMemory *Memory, GameCode *Game)
{
    if (Session->Frame == 1)
    {
        if (ReadGameStateLayout(Memory) != Session->View.Header.StateLayout)
        {
            char Recorded[32], Here[32];
            snprintf(Recorded, sizeof(Recorded), "%016llx", (unsigned long long)Session->View.Header.StateLayout);
            snprintf(Here, sizeof(Here), "%016llx", (unsigned long long)ReadGameStateLayout(Memory));
            Session->Refused = true;
            SetReason(Session,
                      "Replay refused: it was recorded with another layout of the game state (%s; this library "
                      "writes %s)",
                      Recorded, Here);
            return false;
        }
        RestoreGameBlocks(Memory, Session->View.Permanent, Session->View.Header.PermanentSize,
                          Session->View.Transient, Session->View.Header.TransientSize);
        char Reason[LibraryReasonSize];
        if (!LoadFreshGameCopy(Game, Reason, sizeof(Reason)))
        {
            Session->Refused = true;
            SetReason(Session, "Replay stopped: the game library could not be loaded again: %s", Reason);
            return false;
        }
    }
    const u8 *Body = Session->At;
    u32 Kind = NextReplayRecord(&Session->View, &Session->At);
    if (Kind == ReplayRecord_Hash)
    {
        ReplayHashRecord Hash;
        memcpy(&Hash, Body, sizeof(Hash));
        if (Hash.Hash != HashGameState(Memory))
        {
            NoteDifference(Session);
        }
    }
    else
    {
        Session->At = Body; // the next frame's record (or the end) is taken at its start
    }
    if (Session->Frame < Session->View.FrameCount)
    {
        return true;
    }
    Session->FinalHash = HashGameState(Memory);
    if (Session->FinalHash != Session->View.FinalHash)
    {
        NoteDifference(Session);
    }
    return false;
}

void ReplayFrameStart(ReplaySession *Session, GameInput *Input, u32 *Width, u32 *Height)
{
    if (Session->Mode == ReplayMode_Recording)
    {
        Session->FrameInput = *Input;
        Session->Current.WindowWidth = *Width;
        Session->Current.WindowHeight = *Height;
    }
    else if (Session->Mode == ReplayMode_Playing)
    {
        const u8 *Body = Session->At;
        if (NextReplayRecord(&Session->View, &Session->At) != ReplayRecord_Frame)
        {
            Session->At = Body; // past the last frame: nothing more to play
            return;
        }
        memcpy(&Session->Current, Body, sizeof(Session->Current));
        *Input = Session->Current.Input;
        *Width = Session->Current.WindowWidth;
        *Height = Session->Current.WindowHeight;
    }
}

i32 MixRecordedAudio(const ReplayFrameRecord *Frame, f32 *Scratch, AudioOutput *Output, GameMemory *Memory,
                     GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    if (Frame->AudioFrames <= 0 || !GenerateAudioSamples)
    {
        return 0;
    }
    u32 SampleCount = (u32)Frame->AudioFrames * (u32)Frame->AudioChannels;
    memset(Scratch, 0, SampleCount * sizeof(f32));
    SoundOutputBuffer Buffer;
    Buffer.SamplesPerSecond = Frame->AudioRate;
    Buffer.ChannelCount = Frame->AudioChannels;
    Buffer.FrameCount = Frame->AudioFrames;
    Buffer.Samples = Scratch;
    GenerateAudioSamples(Memory, &Buffer);
    ClampAudioSamples(Scratch, SampleCount);

    // Heard only on a device of the recorded format; what does not fit is dropped.
    i32 Queued = 0;
    if (Output && Output->Initialized && Output->SampleRate == Frame->AudioRate &&
        Output->ChannelCount == Frame->AudioChannels && Output->Device.QueuedFrames(&Queued))
    {
        i32 Free = Output->BufferFrames - Queued;
        i32 Count = Free < Frame->AudioFrames ? Free : Frame->AudioFrames;
        f32 *Samples = Count > 0 ? Output->Device.GetBuffer(Count) : 0;
        if (Samples)
        {
            memcpy(Samples, Scratch, (u32)Count * (u32)Frame->AudioChannels * sizeof(f32));
            Output->Device.ReleaseBuffer(Count);
        }
    }
    return Frame->AudioFrames;
}

i32 FeedReplayAudio(ReplaySession *Session, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    return MixRecordedAudio(&Session->Current, Session->AudioSamples, Output, Memory, GenerateAudioSamples);
}

bool ReplayFrameEnd(ReplaySession *Session, GameMemory *Memory, GameCode *Game, i32 AudioFrames, i32 AudioRate,
                    i32 AudioChannels)
{
    if (Session->Mode == ReplayMode_None || Session->Refused)
    {
        return Session->Mode != ReplayMode_Playing;
    }
    ++Session->Frame;
    if (Session->Mode == ReplayMode_Recording)
    {
        RecordFrame(Session, Memory, AudioFrames, AudioRate, AudioChannels);
        return true;
    }
    return PlayFrameEnd(Session, Memory, Game);
}

int FinishReplaySession(ReplaySession *Session, GameMemory *Memory)
{
    int Status = ReplayExit_Matched;
    if (Session->Mode == ReplayMode_Recording && Session->Frame > 0)
    {
        ReplayEndRecord End = {ReplayRecord_End, Session->Frame, HashGameState(Memory), 0};
        End.Checksum = HashBytes(Session->Checksum, &End, sizeof(End) - sizeof(End.Checksum));
        if (AppendRecord(Session, &End, sizeof(End)) && FlushRecording(Session))
        {
            char Line[96];
            snprintf(Line, sizeof(Line), "Recorded a replay of %u frames", Session->Frame);
            Log(Line);
        }
    }
    if (Session->File != BackendInvalidFile)
    {
        BackendCloseFile(Session->File);
        Session->File = BackendInvalidFile;
    }
    if (Session->Mode == ReplayMode_Playing)
    {
        char Line[sizeof(Session->Reason) + 64];
        if (Session->Refused)
        {
            Status = ReplayExit_Refused;
            snprintf(Line, sizeof(Line), "%s", Session->Reason);
        }
        else if (Session->FirstDifference)
        {
            Status = ReplayExit_Differed;
            snprintf(Line, sizeof(Line), "Replay differed: the game state first differed at frame %u (of %u played)",
                     Session->FirstDifference, Session->Frame);
        }
        else if (Session->Frame < Session->View.FrameCount)
        {
            Status = ReplayExit_Differed;
            snprintf(Line, sizeof(Line), "Replay stopped after %u of %u frames", Session->Frame,
                     Session->View.FrameCount);
        }
        else
        {
            snprintf(Line, sizeof(Line), "Replay matched: every state hash of %u frames", Session->Frame);
        }
        // The refusal was already told when it happened at start-up.
        if (!(Session->Refused && Session->Frame == 0))
        {
            Log(Line);
            BackendWriteStandardError(Line);
        }
    }
    return Status;
}
