// host_replay.h - replays: where the game's memory lives, the hash of its state,
// the replay file, and recording and playing one back (in the window or in the
// headless tool), and the in-memory loop of a moment.
#pragma once

#include "host.h"

//
// Where the game's memory lives
//

// The game's state holds pointers into its own blocks and into the render
// command record (texture slots), so a replay only plays back where those lie
// at the same address. One reservation: the permanent block, the transient
// block, the command record, the push buffer. Far above where the system maps
// programs and libraries, and above the sanitizer's shadow memory.
#define HostGameMemoryAddress 0x200000000000ull
#define HostCommandsRecordSpace 0x10000ull
static_assert(sizeof(RenderCommands) <= HostCommandsRecordSpace, "the command record fits its space");

struct PlacedGameMemory
{
    u8 *Storage;              // permanent block, transient block right after it; null on failure
    RenderCommands *Commands; // push buffer set up; null on failure
    bool Fixed;               // at HostGameMemoryAddress
};

// Reserves at the fixed address, or anywhere with a log line when that range is
// taken (replays then need the same luck).
PlacedGameMemory PlaceGameMemory();

//
// The state hash
//

// Size cut back past trailing zero bytes, so a block's hash does not depend on
// how many zero pages a run happened to touch.
u64 TrimTrailingZeros(const u8 *Block, u64 Size);

// Both blocks' used bytes, each with its length.
u64 HashGameBlocks(const u8 *Permanent, u64 PermanentUsed, const u8 *Transient, u64 TransientUsed);

//
// The replay file
//
// A replay is the run again from its first step: the game's memory starts zeroed
// at the same address, the host gives the game the recorded seed, and every step
// gets the recorded input, window size and audio mix size. So the file holds only
// plain values, each checked when read; nothing in it is ever used as an address.
//
// Little-endian, records packed one after the other:
//   header (ReplayFileHeader);
//   one Frame record per step;
//   after every ReplayHashInterval-th step a Hash record: the state's hash and a
//   checksum of the file up to it (the recording is written out there too, so a
//   run that ends without its End record loses at most that many steps);
//   a Reload record where the recording's game library was replaced between two
//   steps;
//   one End record: the step count, the final state's hash and a checksum of
//   everything before it.

#define ReplayMagic "TWKREPLY"
#define ReplayVersion 2u
#define ReplayHashInterval 60u
#define ReplayMaxChannels 8u
#define ReplayMaxAudioSamples 65536u // frames times channels of one step's mix
#define ReplayMinAudioRate 8000u
#define ReplayMaxAudioRate 768000u
#define ReplayMaxWindowSize 32768u        // each side, in pixels
#define ReplayMaxMouseDistance 1048576    // pixels from the window's corner, either way
#define ReplayMaxTransitions 15u          // a key's changes within one step
#define ReplayFileLimit Megabytes(256)    // about five hours of play

#pragma pack(push, 1)
struct ReplayFileHeader
{
    u8 Magic[8];
    u32 Version;
    u32 HeaderSize;
    u64 StateLayout;   // the layout note of the recording's library (compared, never used)
    u64 MemoryAddress; // where the game's memory lay (compared, never used)
    u64 Seed;          // the seed the game was given
    u64 LibraryHash;   // the bytes of the library that recorded it (named, never used)
};

enum ReplayRecordKind : u32
{
    ReplayRecord_Frame = 1,
    ReplayRecord_Hash = 2,
    ReplayRecord_End = 3,
    ReplayRecord_Reload = 4,
};

struct ReplayButton
{
    u8 TransitionCount; // at most ReplayMaxTransitions
    u8 IsDown;          // 0 or 1
};

// One step's input as plain values; FrameSeconds is not among them (the host
// computes it from TimeScale, as in live play).
struct ReplayFrameRecord
{
    u32 Kind;
    u32 WindowWidth; // at most ReplayMaxWindowSize
    u32 WindowHeight;
    i32 MouseX; // whole pixels, y up from the bottom row, within ReplayMaxMouseDistance
    i32 MouseY;
    u32 AudioFrames; // frames the game mixed after its update (0: none, and no rate or channels)
    u32 AudioRate;
    u32 AudioChannels;
    ReplayButton Keys[GameKeyCount];
    ReplayButton MouseButtons[GameMouseButtonCount];
};

struct ReplayHashRecord
{
    u32 Kind;
    u32 Frame;
    u64 Hash;
    u64 Checksum; // HashBytes over every byte of the file before this record
};

struct ReplayReloadRecord
{
    u32 Kind;
    u32 Frame; // the steps run before the new library took over
    u64 LibraryHash;
};

struct ReplayEndRecord
{
    u32 Kind;
    u32 FrameCount;
    u64 FinalHash;
    u64 Checksum; // HashBytes over every byte of the file before this field
};
#pragma pack(pop)

struct ReplayView
{
    ReplayFileHeader Header;
    const u8 *Records; // the first record
    const u8 *End;     // past the last whole record to play
    u32 FrameCount;    // whole frames
    bool CutShort;     // no End record: the run ended without one (FinalHash unknown)
    u64 FinalHash;
};

// Null when the Size bytes at Data are a replay of this format that can be
// played: every record whole and within its limits, every checksum matched (a
// file cut short, without its End record, plays up to its last whole record and
// has CutShort set); View is then filled. Else a one-line reason. Reads nothing
// outside the bytes.
const char *ParseReplay(const u8 *Data, u64 Size, ReplayView *View);

// Rewrites every checksum of the Size bytes at Data to match them, as far as its
// records are whole: for tests and the fuzz target, which make files by hand
// (the checksum tells damage from a difference; it guards nothing).
void ResumReplay(u8 *Data, u64 Size);

// The record at *At (within a parsed view): its kind; *At moves past it.
// ReplayRecord_End at the view's end.
u32 NextReplayRecord(const ReplayView *View, const u8 **At);

// Null when the frame record's values are within the limits above; else why not.
const char *FrameRecordRefusal(const ReplayFrameRecord *Frame);

// The input a recorded step gives the game: keys, buttons and mouse from the
// record; FrameSeconds is left as the host set it.
void InputFromFrameRecord(const ReplayFrameRecord *Frame, GameInput *Input);

// Brings a live step's input and window size within what a frame record holds
// (the game is then given exactly what the recording keeps), and fills Frame's
// input and window values from them.
void KeepInputRecordable(GameInput *Input, u32 *Width, u32 *Height, ReplayFrameRecord *Frame);

// Null when one step's audio mix of Frames frames at Rate and Channels fits a
// frame record; else why not.
const char *AudioRecordRefusal(i32 Frames, i32 Rate, i32 Channels);

// The game mixes exactly what Frame records into Scratch (ReplayMaxAudioSamples,
// zeroed first). Returns the samples mixed; 0 for a frame without audio or one
// beyond the limits.
u32 MixFrameAudio(const ReplayFrameRecord *Frame, f32 *Scratch, GameMemory *Memory,
                  GameGenerateAudioSamplesFn *GenerateAudioSamples);

//
// Recording and playback
//

#define ReplayRecordVariable "TARNWICK_RECORD"
#define ReplayPlayVariable "TARNWICK_REPLAY"

// Writes go through a buffer, written out at every Hash record and every reload
// (whole records only), so a run that is killed loses at most ReplayHashInterval
// steps. The buffer holds far more than that.
#define ReplayWriteBufferSize 65536u
static_assert(ReplayHashInterval * sizeof(ReplayFrameRecord) + 2 * sizeof(ReplayHashRecord) +
                      sizeof(ReplayReloadRecord) + sizeof(ReplayEndRecord) + sizeof(ReplayFileHeader) <=
                  ReplayWriteBufferSize,
              "a second of records fits the buffer");

// A recorded step's sound: the game mixes exactly what the step recorded (its
// state depends on that), and the device gets it through a backlog of up to two
// steps' worth, so that a device with less room at that moment than the recorded
// game's had plays it a little later rather than losing it.
struct RecordedSound
{
    f32 *Mix;        // ReplayMaxAudioSamples
    f32 *Backlog;    // RecordedSoundBacklog samples
    u32 BacklogCount;
    u32 Rate;        // the backlog's format
    u32 Channels;
};
#define RecordedSoundBacklog (2 * ReplayMaxAudioSamples)

enum ReplayExit
{
    ReplayExit_Matched = 0,
    ReplayExit_Differed = 1, // the first differing step named
    ReplayExit_Refused = 2,  // not a replay, damaged, of another game state, or the game crashed or hung
    ReplayExit_Stopped = 3,  // stopped before its end (Escape, the window closed)
    ReplayExit_CutShort = 4, // played to its last whole record, every hash matched; it has no end
};

enum ReplayMode
{
    ReplayMode_None,
    ReplayMode_Recording,
    ReplayMode_Playing,
};

struct ReplaySession
{
    ReplayMode Mode;
    bool Refused;           // playback cannot go on; Reason says why
    char Reason[HostMaxPathLength + LibraryReasonSize + 160];
    u32 Frame;              // steps ended
    u64 Seed;               // given to the game before its first step
    u64 LibraryHash;        // the running library's, as last seen
    void (*Tell)(const char *Line); // where what the user must learn goes; null: the log and standard error

    // Recording
    char RecordPath[HostMaxPathLength]; // absolute: taken before the move to data/
    BackendFile File;
    u8 *Buffer;
    u32 Buffered;
    u64 Checksum;
    ReplayFrameRecord Current; // the step being recorded or played

    // Playback
    FileContents Replay;
    ReplayView View;
    const u8 *At;
    u32 FirstDifference;    // 0: none
    u32 Reloads;            // Reload records played
    u64 FinalHash;
    RecordedSound Sound;
};

// Before the host moves to data/ (the paths are the user's): a recording's path
// made absolute, touching nothing; a replay read whole and checked. Nothing is
// logged yet: a reason is kept for ReportReplaySession.
void OpenReplaySession(ReplaySession *Session, const char *RecordPath, const char *ReplayPath);

// Once data/ and the log are there and the game's memory is placed: creates the
// recording's file (locked for this process alone, as the log is) or checks the
// replay against this run, and logs, and tells standard error, what came of it.
// False when the replay was refused (the host then ends with ReplayExit_Refused).
bool ReportReplaySession(ReplaySession *Session, u8 *Storage, const GameCode *Game);

// A step's start, before the game's update. The first step gives the game its
// seed. A recording keeps the input and window size (brought within what a
// record holds) and notes a library reloaded since the last step; a playback
// loads a fresh copy of its library where the recording reloaded one, and
// replaces the input and window size with the recorded ones.
void ReplayStepStart(ReplaySession *Session, GameMemory *Memory, GameCode *Game, GameInput *Input, u32 *Width,
                     u32 *Height);

// A playing step's audio: the game mixes what the step recorded; the device gets
// it when its format is the recorded one. Returns the frames mixed.
i32 ReplayStepAudio(ReplaySession *Session, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples);

// A step's end, after its audio: a recording appends the step (the first one
// after the header) and, every ReplayHashInterval steps, the state's hash, and
// writes out what it holds; a playback checks each hash. False once a playback
// is over (or refused).
bool ReplayStepEnd(ReplaySession *Session, GameMemory *Memory, i32 AudioFrames, i32 AudioRate, i32 AudioChannels);

// At the end of the run: a recording writes its End record and closes; a
// playback logs and tells its result. Returns the exit status (ReplayExit).
int FinishReplaySession(ReplaySession *Session, GameMemory *Memory);

// False when its memory cannot be had.
bool StartRecordedSound(RecordedSound *Sound);

// Mixes Frame's audio and hands the device what it has room for (when its format
// is the recorded one). Returns the frames mixed.
i32 PlayRecordedSound(RecordedSound *Sound, const ReplayFrameRecord *Frame, AudioOutput *Output, GameMemory *Memory,
                      GameGenerateAudioSamplesFn *GenerateAudioSamples);

// Puts saved used bytes back into the two blocks, zeroing what the run touched past them.
void RestoreGameBlocks(GameMemory *Memory, const u8 *Permanent, u64 PermanentSize, const u8 *Transient,
                       u64 TransientSize);

// A seed for a new run: never 0, different in every run.
u64 MakeRunSeed();

// The used bytes of one block: its touched pages, trailing zeros cut off.
u64 UsedBlockSize(const u8 *Block, u64 Size);

// The bytes of the permanent block that hold the game's state: all but the
// space of the notes (game_interface.h), which a run never changes.
u64 StateSpan(const GameMemory *Memory);

// The state hash of a game's two blocks as they are now.
u64 HashGameState(const GameMemory *Memory);

//
// The loop of a moment (the L key)
//
// First L: the state is saved and the frames' input recorded in memory. Second
// L: the recorded stretch plays over and over, each pass from the saved state on
// a fresh copy of the running library (so a library reloaded meanwhile plays the
// whole next pass); each pass's end state hash is logged. Third L: off, the game
// goes on from where the pass was, with the live keys. Not while a replay
// records or plays.

// Ten minutes at 60 Hz; a longer stretch loops from where it filled up.
#define LoopFrameCapacity 36000u

enum LoopStage
{
    LoopStage_Off,
    LoopStage_Recording,
    LoopStage_Playing,
};

struct MomentLoop
{
    LoopStage Stage;
    bool Reserved;     // its memory, taken once at start-up
    u8 *Saved;         // room for both blocks whole
    u64 PermanentSize; // used bytes saved of each block
    u64 TransientSize;
    RenderCommands SavedCommands; // the game's side of the command record
    ReplayFrameRecord *Frames;    // LoopFrameCapacity
    u32 FrameCount;
    u32 PlayIndex; // the frame of the pass being played
    u32 Pass;
    bool FullLogged;
    GameInput LiveInput; // the window's input while a recorded one plays
    RecordedSound Sound;
};

// Start-up: reserves the loop's memory (address space only until used).
void StartMomentLoop(MomentLoop *Loop);

// Before the game's update: takes the L presses since the last frame (Allowed
// false while a replay records or plays), starts a pass where one is due, and
// while playing puts the recorded input and window size in place of the live ones.
void LoopFrameStart(MomentLoop *Loop, u32 KeyPresses, bool Allowed, GameInput *Input, u32 *Width, u32 *Height,
                    GameMemory *Memory, RenderCommands *Commands, GameCode *Game);

// The audio of a frame being played: as recorded (MixFrameAudio).
i32 FeedLoopAudio(MomentLoop *Loop, AudioOutput *Output, GameMemory *Memory,
                  GameGenerateAudioSamplesFn *GenerateAudioSamples);

// After the frame's audio: a recording keeps the frame (or, when the device's mix
// is beyond what a frame record holds, the loop is off, logged); a playback gives
// the live input back (the next frame carries the live keys on) and ends a pass.
void LoopFrameEnd(MomentLoop *Loop, GameInput *Input, GameMemory *Memory, i32 AudioFrames, i32 AudioRate,
                  i32 AudioChannels);
