// host_replay.cpp - recording a run into a replay file and playing one back,
// step by step, for the window and for the headless tool alike.
#include "host_replay.h"

#include <stdio.h>
#include <string.h>

// The scan starts from the end of the touched bytes, not of the whole block. With 12288 bytes
// touched and the last nonzero byte at offset 9000 the result is 9001, the same as in a run that
// touched more pages but left them zero.
u64 UsedBlockSize(const u8 *Block, u64 Size)
{
    return TrimTrailingZeros(Block, BackendTouchedSize(Block, Size));
}

// A block no larger than the note space gives 0; a plain subtraction would wrap round to a huge
// unsigned size.
u64 StateSpan(const GameMemory *Memory)
{
    return Memory->PermanentStorageSize > GameStateLayoutNoteSpace
               ? Memory->PermanentStorageSize - GameStateLayoutNoteSpace
               : 0;
}

// The notes at the permanent block's end stay out of the hash, so the seed and layout written
// there do not count as game state.
u64 HashGameState(const GameMemory *Memory)
{
    const u8 *Permanent = (const u8 *)Memory->PermanentStorage;
    const u8 *Transient = (const u8 *)Memory->TransientStorage;
    return HashGameBlocks(Permanent, UsedBlockSize(Permanent, StateSpan(Memory)), Transient,
                          UsedBlockSize(Transient, Memory->TransientStorageSize));
}

// The clock, the cycle counter and where the system placed this stack and this
// code (randomised per run) mixed: no two runs alike.
u64 MakeRunSeed()
{
    u64 Sources[4] = {(u64)BackendReadCounter(), ReadCycleCounter(), (u64)(uintptr_t)&Sources,
                      (u64)(uintptr_t)&MakeRunSeed};
    u64 Seed = HashBytes(0, Sources, sizeof(Sources));
    // 0 is kept out of the possible seeds, so a hash that comes out as 0 becomes 1.
    return Seed ? Seed : 1;
}

// Format takes one or two %s; with one, B stays empty and goes unused. A Reason that is not empty
// is what ReportReplaySession takes as something to tell, so this is called only for trouble.
static void SetReason(ReplaySession *Session, const char *Format, const char *A, const char *B = "")
{
    snprintf(Session->Reason, sizeof(Session->Reason), Format, A, B);
}

// The whole file, or null with the reason: the system's for a file that cannot
// be opened (missing, a directory, a pipe, a link loop), else what is wrong with it.
static bool ReadReplayFile(const char *Path, FileContents *Contents, char *Reason, u32 ReasonSize)
{
    *Contents = {};
    BackendFile File = BackendOpenFileForRead(Path);
    u64 Size = 0;
    if (File == BackendInvalidFile || !BackendGetFileSize(File, &Size))
    {
        // The error text is fetched before the file is closed, since closing could replace the
        // system's last error.
        BackendErrorText(BackendLastError(), Reason, ReasonSize);
        if (File != BackendInvalidFile)
        {
            BackendCloseFile(File);
        }
        return false;
    }
    // The size is judged before any memory is taken. The limit also keeps it well inside 32 bits,
    // which the casts to u32 below rely on.
    const char *Refusal = Size == 0                 ? "an empty file"
                          : Size > ReplayFileLimit  ? "larger than the 256 MiB a replay may be"
                                                    : 0;
    void *Data = Refusal ? 0 : AllocateMemory(Size);
    u32 Done = 0;
    if (!Refusal && !Data)
    {
        Refusal = "no memory to read it into";
    }
    else if (!Refusal && (!BackendReadFile(File, Data, (u32)Size, &Done) || Done != (u32)Size))
    {
        Refusal = "it could not be read whole";
    }
    BackendCloseFile(File);
    if (Refusal)
    {
        snprintf(Reason, ReasonSize, "%s", Refusal);
        FreeMemory(Data);
        return false;
    }
    // Contents gets the memory only on success; on every failure it stays zeroed and the caller
    // has nothing to free.
    Contents->Data = Data;
    Contents->Size = (u32)Size;
    return true;
}

// A replay path wins: when both paths are given, the early return leaves the recording path
// unused. Failures only set Reason, and Refused for a replay, as the log may not be there yet.
void OpenReplaySession(ReplaySession *Session, const char *RecordPath, const char *ReplayPath)
{
    memset(Session, 0, sizeof(*Session));
    // Set after the memset, because a zeroed handle need not be the invalid one that later code
    // tests for.
    Session->File = BackendInvalidFile;
    Session->Seed = MakeRunSeed();
    if (ReplayPath && ReplayPath[0])
    {
        Session->Mode = ReplayMode_Playing;
        char Reason[HostSystemErrorTextSize];
        // The three steps run in order and the first refusal skips the rest: sound buffers, then
        // the file's bytes, then the parse that fills View.
        const char *Refusal = !StartRecordedSound(&Session->Sound) ? "no memory to play it" : 0;
        if (!Refusal && !ReadReplayFile(ReplayPath, &Session->Replay, Reason, sizeof(Reason)))
        {
            Refusal = Reason;
        }
        if (!Refusal)
        {
            Refusal = ParseReplay((const u8 *)Session->Replay.Data, Session->Replay.Size, &Session->View);
        }
        if (Refusal)
        {
            Session->Refused = true;
            SetReason(Session, "Replay refused: %s: %s", ReplayPath, Refusal);
        }
        Session->At = Session->View.Records;
        // The recorded seed replaces the fresh one, so that ReplayStepStart hands the game the
        // same start as the recorded run had.
        Session->Seed = Session->View.Header.Seed;
        return;
    }
    if (RecordPath && RecordPath[0])
    {
        Session->Mode = ReplayMode_Recording;
        if (!BackendAbsolutePath(RecordPath, Session->RecordPath, sizeof(Session->RecordPath)))
        {
            SetReason(Session, "Recording not started: %s: %s", RecordPath,
                      "its full path could not be made (too long, or no working directory)");
            // A recording that cannot start is no refusal: the game runs on unrecorded, and Reason
            // waits for ReportReplaySession.
            Session->Mode = ReplayMode_None;
        }
    }
}

// A Tell function takes the line instead of the log and standard error, not as well as them.
static void TellUser(ReplaySession *Session, const char *Line)
{
    if (Session->Tell)
    {
        Session->Tell(Line);
        return;
    }
    Log(Line);
    BackendWriteStandardError(Line);
}

// The file is created, emptied and locked only now, once the run is sure to go on.
static void StartRecordingFile(ReplaySession *Session)
{
    BackendLogFileResult Created = BackendCreateLogFile(Session->RecordPath, &Session->File);
    // The buffer is asked for only once the file is there, so a buffer that is not null means both
    // succeeded.
    Session->Buffer = Created == BackendLogFile_Created ? (u8 *)AllocateMemory(ReplayWriteBufferSize) : 0;
    if (Session->Buffer)
    {
        return;
    }
    char Text[HostSystemErrorTextSize];
    // Read before anything else can replace the last error. It is used only when the file could
    // not be created, as the other two reasons explain themselves.
    BackendErrorText(BackendLastError(), Text, sizeof(Text));
    SetReason(Session, "Recording not started: %s %s", Session->RecordPath,
              Created == BackendLogFile_HeldByAnother ? "is being recorded into by another running game"
              : Created == BackendLogFile_Failed      ? "could not be created"
                                                      : "has no memory for its buffer");
    if (Created == BackendLogFile_Failed)
    {
        u64 Used = strlen(Session->Reason);
        // Appended to what SetReason wrote, which has room for only two strings; the size left
        // shrinks by what is already used.
        snprintf(Session->Reason + Used, sizeof(Session->Reason) - Used, " (%s)", Text);
    }
    // Reached with an open file when the buffer could not be had.
    if (Session->File != BackendInvalidFile)
    {
        BackendCloseFile(Session->File);
        Session->File = BackendInvalidFile;
    }
    Session->Mode = ReplayMode_None;
}

// Another library is only warned about, not refused: the state hashes decide whether it really
// plays differently.
static void ReportPlaying(ReplaySession *Session, const GameCode *Game)
{
    char Line[256];
    snprintf(Line, sizeof(Line), "Playing a replay of %u frames%s", Session->View.FrameCount,
             Session->View.CutShort ? " (cut short: it ends without its end record)" : "");
    Log(Line);
    if (Game && Game->ImageHash != Session->View.Header.LibraryHash)
    {
        snprintf(Line, sizeof(Line),
                 "Replay: recorded with another game library (%016llx; this one is %016llx): it may differ",
                 (unsigned long long)Session->View.Header.LibraryHash, (unsigned long long)Game->ImageHash);
        Log(Line);
    }
}

// The order matters: creating the file and checking the address can both set Reason, which is then
// told together with any reason left by OpenReplaySession. A failed recording still returns true.
bool ReportReplaySession(ReplaySession *Session, u8 *Storage, const GameCode *Game)
{
    // Kept for two uses: the recording's header names it, and ReplayStepStart compares against it
    // to notice a reload.
    Session->LibraryHash = Game ? Game->ImageHash : 0;
    if (Session->Mode == ReplayMode_Recording)
    {
        StartRecordingFile(Session);
    }
    // A session already refused is skipped, so its first reason is not overwritten.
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
        TellUser(Session, Session->Reason);
    }
    else if (Session->Mode == ReplayMode_Recording)
    {
        Log("Recording a replay");
    }
    else if (Session->Mode == ReplayMode_Playing)
    {
        ReportPlaying(Session, Game);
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
        // Taken before TellUser and the close, either of which could change the last error.
        BackendErrorText(BackendLastError(), Text, sizeof(Text));
    }
    char Line[HostSystemErrorTextSize + 256];
    snprintf(Line, sizeof(Line), "Recording stopped after %u frames: %s%s%s%s; the game goes on", Session->Frame,
             Why, Text[0] ? " (" : "", Text, Text[0] ? ")" : "");
    TellUser(Session, Line);
    // Records still in the buffer are dropped here, not written.
    BackendCloseFile(Session->File);
    Session->File = BackendInvalidFile;
    // With the mode back to none, ReplayStepEnd does nothing more and FinishRecording writes no
    // End record.
    Session->Mode = ReplayMode_None;
}

static bool WriteWhole(BackendFile File, const u8 *Data, u64 Size)
{
    while (Size > 0)
    {
        // One call takes a 32-bit count, so large data goes in steps of at most 1 GiB: 2.5 GiB
        // would take two full steps and one of half a GiB.
        u32 Step = Size > 0x40000000ull ? 0x40000000u : (u32)Size;
        u32 Done = 0;
        // A write that succeeds with nothing written counts as a failure; otherwise the loop would
        // never end.
        if (!BackendWriteFile(File, Data, Step, &Done) || Done == 0)
        {
            return false;
        }
        Data += Done;
        Size -= Done;
    }
    return true;
}

// On failure the recording has already been stopped and its file closed when this returns false,
// so callers just return.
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

// Whole records only reach the file: the buffer holds far more than the records
// between two writes (host_replay.h), and a full one is written out first.
static bool AppendRecord(ReplaySession *Session, const void *Record, u32 Size)
{
    // A 24-byte Hash record with 65520 bytes waiting would reach 65544, past the 65536 of the
    // buffer, so those bytes go out first and the record starts at the front.
    if (Session->Buffered + Size > ReplayWriteBufferSize && !FlushRecording(Session))
    {
        return false;
    }
    memcpy(Session->Buffer + Session->Buffered, Record, Size);
    Session->Buffered += Size;
    // The sum runs over the records in the order they are appended, whether or not they have been
    // written out yet, so it matches the file's bytes.
    Session->Checksum = HashBytes(Session->Checksum, Record, Size);
    return true;
}

// Called at the end of the first step, not at the start of the recording, because the layout note
// is only there once the game has set up its state.
static bool AppendHeader(ReplaySession *Session, GameMemory *Memory)
{
    if (!ReadGameStateLayout(Memory))
    {
        StopRecording(Session, "no game set up its state in the first frame");
        return false;
    }
    ReplayFileHeader Header = {};
    memcpy(Header.Magic, ReplayMagic, sizeof(Header.Magic));
    Header.Version = ReplayVersion;
    Header.HeaderSize = sizeof(Header);
    Header.StateLayout = ReadGameStateLayout(Memory);
    Header.MemoryAddress = (u64)(uintptr_t)Memory->PermanentStorage;
    Header.Seed = Session->Seed;
    Header.LibraryHash = Session->LibraryHash;
    // Reset before the append, so the header's own bytes are the first ones the checksum covers.
    Session->Checksum = 0;
    return AppendRecord(Session, &Header, sizeof(Header));
}

// Runs after ReplayStepEnd has counted the step, so the first one has Frame 1 and puts the header
// before its own record.
static void RecordStep(ReplaySession *Session, GameMemory *Memory, i32 AudioFrames, i32 AudioRate,
                       i32 AudioChannels)
{
    // A negative count is recorded as a step without audio.
    if (AudioFrames < 0)
    {
        AudioFrames = 0;
    }
    const char *AudioRefusal = AudioRecordRefusal(AudioFrames, AudioRate, AudioChannels);
    // A mix too large for a record ends the recording instead of being cut down: the game's state
    // depends on the exact mix, and a smaller one would play back differently.
    if (AudioRefusal)
    {
        char Why[160];
        snprintf(Why, sizeof(Why), "the audio device asks for %s", AudioRefusal);
        StopRecording(Session, Why);
        return;
    }
    if (Session->Frame == 1 && !AppendHeader(Session, Memory))
    {
        return;
    }
    // The input and window size were filled in by KeepInputRecordable at the step's start; only
    // the kind and the audio are added here.
    ReplayFrameRecord *Record = &Session->Current;
    Record->Kind = ReplayRecord_Frame;
    Record->AudioFrames = (u32)AudioFrames;
    // Rate and channels are zero when nothing was mixed, as the record's format asks.
    Record->AudioRate = AudioFrames ? (u32)AudioRate : 0;
    Record->AudioChannels = AudioFrames ? (u32)AudioChannels : 0;
    // Steps 60, 120, 180 and so on go on to the hash below; step 61 ends here with its record in
    // the buffer.
    if (!AppendRecord(Session, Record, sizeof(*Record)) || Session->Frame % ReplayHashInterval != 0)
    {
        return;
    }
    // Each second: the state's hash, the checksum so far, and all of it written out.
    ReplayHashRecord Hash = {ReplayRecord_Hash, Session->Frame, HashGameState(Memory), Session->Checksum};
    // Hash.Checksum was taken before this append, so it covers everything up to the record but not
    // the record. The append then adds the record to the running sum for the next one.
    if (AppendRecord(Session, &Hash, sizeof(Hash)))
    {
        FlushRecording(Session);
    }
}

// A library reloaded between two steps: noted, and written out at once (a new
// library is where a crash is likeliest).
static void RecordReload(ReplaySession *Session, const GameCode *Game)
{
    // Updated before the early return as well, since the header is written after the first step
    // and takes its library hash from here.
    Session->LibraryHash = Game->ImageHash;
    if (Session->Frame == 0)
    {
        return; // before the first step: the header names it
    }
    ReplayReloadRecord Reload = {ReplayRecord_Reload, Session->Frame, Game->ImageHash};
    if (AppendRecord(Session, &Reload, sizeof(Reload)))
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
    // StateSpan keeps the notes at the permanent block's end out of both the copy and the zeroing.
    u64 Sizes[2] = {StateSpan(Memory), Memory->TransientStorageSize};
    const u8 *Saved[2] = {Permanent, Transient};
    u64 SavedSizes[2] = {PermanentSize, TransientSize};
    for (u32 Index = 0; Index < 2; ++Index)
    {
        // The run since may have touched more than the saved state had.
        u64 Touched = BackendTouchedSize(Blocks[Index], Sizes[Index]);
        // The touched size has to be measured before this copy, which itself touches pages.
        if (SavedSizes[Index])
        {
            memcpy(Blocks[Index], Saved[Index], SavedSizes[Index]);
        }
        // With 5000 bytes saved and 12288 touched since, the 7288 bytes from offset 5000 are
        // zeroed. Left as they were, they would be stale state and change the hash.
        if (Touched > SavedSizes[Index])
        {
            memset(Blocks[Index] + SavedSizes[Index], 0, Touched - SavedSizes[Index]);
        }
    }
}

// Only the first difference is kept. Frame is at least 1 whenever this is called, so 0 can mean
// none. Hashes come every 60 steps, so a state that goes wrong in step 130 is noted at 180, or at
// the last step if that is sooner.
static void NoteDifference(ReplaySession *Session)
{
    if (!Session->FirstDifference)
    {
        Session->FirstDifference = Session->Frame;
    }
}

// Where the recording reloaded its library: this run loads a fresh copy of its
// own (the module data new, as the recording's new library had it), and says so.
static void PlayReload(ReplaySession *Session, const ReplayReloadRecord *Reload, GameCode *Game)
{
    ++Session->Reloads;
    char Line[LibraryReasonSize + 256];
    snprintf(Line, sizeof(Line),
             "Replay: the recording reloaded its game library after frame %u (%016llx); a fresh copy of this one "
             "takes over there",
             Reload->Frame, (unsigned long long)Reload->LibraryHash);
    TellUser(Session, Line);
    char Reason[LibraryReasonSize];
    // Without a Game there is nothing to load, and the reload is only told.
    if (Game && !LoadFreshGameCopy(Game, Reason, sizeof(Reason)))
    {
        Session->Refused = true;
        SetReason(Session, "Replay stopped: the game library could not be loaded again: %s", Reason);
    }
}

// Goes through any Reload records first, so a new library takes over before the step it was
// recorded in front of, and stops at the next Frame record.
static bool PlayStepStart(ReplaySession *Session, GameCode *Game, GameInput *Input, u32 *Width, u32 *Height)
{
    for (;;)
    {
        // The record's start is kept because NextReplayRecord moves At past it.
        const u8 *Body = Session->At;
        u32 Kind = NextReplayRecord(&Session->View, &Session->At);
        if (Kind == ReplayRecord_Reload)
        {
            ReplayReloadRecord Reload;
            // Copied out rather than read through a pointer, since packed records may lie at any
            // alignment.
            memcpy(&Reload, Body, sizeof(Reload));
            PlayReload(Session, &Reload, Game);
            if (Session->Refused)
            {
                return false;
            }
            continue;
        }
        if (Kind != ReplayRecord_Frame)
        {
            Session->At = Body; // past the last frame: nothing more to play
            return false;
        }
        // Kept in the session because ReplayStepAudio needs the step's audio values later in the
        // same step.
        memcpy(&Session->Current, Body, sizeof(Session->Current));
        InputFromFrameRecord(&Session->Current, Input);
        *Width = Session->Current.WindowWidth;
        *Height = Session->Current.WindowHeight;
        return true;
    }
}

// False once the replay is over.
static bool PlayStepEnd(ReplaySession *Session, GameMemory *Memory)
{
    // This can only be checked once the first step has run, as the game writes its layout note
    // then. Hashes of differently laid out states would say nothing.
    if (Session->Frame == 1 && ReadGameStateLayout(Memory) != Session->View.Header.StateLayout)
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
    const u8 *Body = Session->At;
    // A Hash record directly follows the step it belongs to, so it is looked for here, when the
    // state is the one the recording hashed.
    if (NextReplayRecord(&Session->View, &Session->At) == ReplayRecord_Hash)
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
        Session->At = Body; // the next step's records are taken at its start
    }
    // The count of whole frames ends the playback, so a recording without an End record stops at
    // its last frame too.
    if (Session->Frame < Session->View.FrameCount)
    {
        return true;
    }
    Session->FinalHash = HashGameState(Memory);
    // A recording cut short holds no final hash, so there is nothing to compare with.
    if (!Session->View.CutShort && Session->FinalHash != Session->View.FinalHash)
    {
        NoteDifference(Session);
    }
    return false;
}

void ReplayStepStart(ReplaySession *Session, GameMemory *Memory, GameCode *Game, GameInput *Input, u32 *Width,
                     u32 *Height)
{
    // Done in every mode, before the game's update. Without a recording or playback Frame stays 0,
    // and the same seed is simply written again at each step.
    if (Session->Frame == 0 && Memory->PermanentStorage && Memory->PermanentStorageSize >= GameStateLayoutNoteSpace)
    {
        *GameSeedNote(Memory->PermanentStorage, Memory->PermanentStorageSize) = Session->Seed;
    }
    if (Session->Mode == ReplayMode_Recording)
    {
        // A reload is noticed by the library's hash having changed, and noted before this step's
        // own record, which is where playback looks for it.
        if (Game && Game->ImageHash != Session->LibraryHash)
        {
            RecordReload(Session, Game);
        }
        // The live values are changed in place before the game sees them, so the game and the
        // record hold the same input.
        KeepInputRecordable(Input, Width, Height, &Session->Current);
    }
    else if (Session->Mode == ReplayMode_Playing && !Session->Refused)
    {
        // The result is not needed here: ReplayStepEnd sees a refusal in the session, and ends the
        // playback by its frame count.
        PlayStepStart(Session, Game, Input, Width, Height);
    }
}

bool StartRecordedSound(RecordedSound *Sound)
{
    memset(Sound, 0, sizeof(*Sound));
    // Room for the largest step a record allows: 65536 samples, 256 KiB, with twice that for the
    // backlog.
    Sound->Mix = (f32 *)AllocateMemory(ReplayMaxAudioSamples * sizeof(f32));
    Sound->Backlog = (f32 *)AllocateMemory(RecordedSoundBacklog * sizeof(f32));
    return Sound->Mix && Sound->Backlog;
}

// The device takes from the front of the backlog what it has room for.
static void FeedBacklog(RecordedSound *Sound, AudioOutput *Output)
{
    i32 Queued = 0;
    // A device in another format gets nothing. The test for an empty backlog also guards the
    // division below, as Channels is still 0 before the first mix.
    if (!Output || !Output->Initialized || Output->SampleRate != (i32)Sound->Rate ||
        Output->ChannelCount != (i32)Sound->Channels || !Sound->BacklogCount || !Output->Device.QueuedFrames(&Queued))
    {
        return;
    }
    i32 Waiting = (i32)(Sound->BacklogCount / Sound->Channels);
    i32 Free = AudioFramesToWrite(Output, Queued);
    i32 Count = Free < Waiting ? Free : Waiting;
    f32 *Samples = Count > 0 ? Output->Device.GetBuffer(Count) : 0;
    if (!Samples)
    {
        return;
    }
    // Counts are in frames for the device and in samples for the backlog. With 9600 stereo samples
    // waiting and room for 1200 frames, 2400 samples go and 7200 move to the front.
    u32 Taken = (u32)Count * Sound->Channels;
    memcpy(Samples, Sound->Backlog, Taken * sizeof(f32));
    // Works on the device's copy, after the memcpy, so the backlog keeps the mix as the game made
    // it.
    ReadyMixForDevice(Samples, Taken);
    Output->Device.ReleaseBuffer(Count);
    memmove(Sound->Backlog, Sound->Backlog + Taken, (Sound->BacklogCount - Taken) * sizeof(f32));
    Sound->BacklogCount -= Taken;
}

i32 PlayRecordedSound(RecordedSound *Sound, const ReplayFrameRecord *Frame, AudioOutput *Output, GameMemory *Memory,
                      GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    // The game mixes even when there is no device, because mixing changes its state and a skipped
    // mix would make later hashes differ.
    u32 Mixed = MixFrameAudio(Frame, Sound->Mix, Memory, GenerateAudioSamples);
    if (Mixed && Output)
    {
        if (Frame->AudioRate != Sound->Rate || Frame->AudioChannels != Sound->Channels)
        {
            Sound->BacklogCount = 0; // another format: what waits in the old one is dropped
            Sound->Rate = Frame->AudioRate;
            Sound->Channels = Frame->AudioChannels;
        }
        // A device that stopped taking it: the oldest goes.
        u32 Room = RecordedSoundBacklog - Sound->BacklogCount;
        if (Mixed > Room)
        {
            // Rounded up to whole frames, so the channels stay in step. With 6 channels, 131070
            // samples waiting and 4800 new ones, the room is 2; 4798 must go, which becomes 4800,
            // or 800 frames.
            u32 Dropped = (Mixed - Room + Sound->Channels - 1) / Sound->Channels * Sound->Channels;
            Dropped = Dropped < Sound->BacklogCount ? Dropped : Sound->BacklogCount;
            memmove(Sound->Backlog, Sound->Backlog + Dropped, (Sound->BacklogCount - Dropped) * sizeof(f32));
            Sound->BacklogCount -= Dropped;
        }
        memcpy(Sound->Backlog + Sound->BacklogCount, Sound->Mix, Mixed * sizeof(f32));
        Sound->BacklogCount += Mixed;
    }
    // Also called when this step mixed nothing, so that sound still waiting goes on to the device.
    FeedBacklog(Sound, Output);
    return Mixed ? (i32)Frame->AudioFrames : 0;
}

// Belongs between ReplayStepStart, which fills Current, and ReplayStepEnd, which checks the state
// the mix has changed.
i32 ReplayStepAudio(ReplaySession *Session, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    return PlayRecordedSound(&Session->Sound, &Session->Current, Output, Memory, GenerateAudioSamples);
}

bool ReplayStepEnd(ReplaySession *Session, GameMemory *Memory, i32 AudioFrames, i32 AudioRate, i32 AudioChannels)
{
    // No step is counted here. Without a session the result is true and the host goes on; a
    // refused playback gives false and ends.
    if (Session->Mode == ReplayMode_None || Session->Refused)
    {
        return Session->Mode != ReplayMode_Playing;
    }
    // Counted before the step is handled, so the first step is number 1 in records, messages and
    // the header check.
    ++Session->Frame;
    if (Session->Mode == ReplayMode_Recording)
    {
        RecordStep(Session, Memory, AudioFrames, AudioRate, AudioChannels);
        // True even if RecordStep has just stopped the recording: the game goes on without it.
        return true;
    }
    return PlayStepEnd(Session, Memory);
}

static int FinishRecording(ReplaySession *Session, GameMemory *Memory)
{
    // A recording with no step has no header yet, and an End record alone would be no replay.
    if (Session->Mode == ReplayMode_Recording && Session->Frame > 0)
    {
        ReplayEndRecord End = {ReplayRecord_End, Session->Frame, HashGameState(Memory), 0};
        // Covers the End record as well, except its last 8 bytes, which hold the checksum itself:
        // 16 of its 24 bytes are added to the running sum.
        End.Checksum = HashBytes(Session->Checksum, &End, sizeof(End) - sizeof(End.Checksum));
        if (AppendRecord(Session, &End, sizeof(End)) && FlushRecording(Session))
        {
            char Line[96];
            snprintf(Line, sizeof(Line), "Recorded a replay of %u frames", Session->Frame);
            Log(Line);
        }
    }
    // A failed write above has already closed the file and marked it invalid, so it is not closed
    // twice.
    if (Session->File != BackendInvalidFile)
    {
        BackendCloseFile(Session->File);
        Session->File = BackendInvalidFile;
    }
    // How a recording went does not change the exit status, only what was told.
    return ReplayExit_Matched;
}

// The order of the cases decides the status: a refusal comes first, then a difference even if the
// run also stopped early, then a stop before the end, then a missing End record. What is left is a
// full match.
int FinishReplaySession(ReplaySession *Session, GameMemory *Memory)
{
    if (Session->Mode != ReplayMode_Playing)
    {
        return FinishRecording(Session, Memory);
    }
    int Status = ReplayExit_Matched;
    // Larger than Reason, so a refusal is repeated whole.
    char Line[sizeof(Session->Reason) + 128];
    u32 Count = Session->View.FrameCount;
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
    else if (Session->Frame < Count)
    {
        Status = ReplayExit_Stopped;
        snprintf(Line, sizeof(Line), "Replay stopped before its end, after %u of %u frames; every state hash so far "
                 "matched", Session->Frame, Count);
    }
    else if (Session->View.CutShort)
    {
        Status = ReplayExit_CutShort;
        snprintf(Line, sizeof(Line), "Replay cut short: every state hash of its %u whole frames matched; the "
                 "recording ended there without its end record (killed, crashed or out of disk)", Count);
    }
    else
    {
        snprintf(Line, sizeof(Line), "Replay matched: every state hash of %u frames", Session->Frame);
    }
    // A refusal at start-up was told when it happened.
    if (!(Session->Refused && Session->Frame == 0))
    {
        TellUser(Session, Line);
    }
    return Status;
}
