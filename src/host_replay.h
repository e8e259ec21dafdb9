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

// A 64-bit hash of Size bytes, carried on from Hash (chunks hashed one after the
// other give one value for the whole). Not for security: for telling states apart.
u64 HashBytes(u64 Hash, const void *Data, u64 Size);

// Size cut back past trailing zero bytes, so a block's hash does not depend on
// how many zero pages a run happened to touch.
u64 TrimTrailingZeros(const u8 *Block, u64 Size);

// Both blocks' used bytes, each with its length.
u64 HashGameBlocks(const u8 *Permanent, u64 PermanentUsed, const u8 *Transient, u64 TransientUsed);

//
// The replay file
//
// Little-endian, records packed one after the other:
//   header (ReplayFileHeader), the permanent block's used bytes, the transient
//   block's used bytes (the state after the first frame: the game seeds its
//   random series then, from a value no later run sees again);
//   one Frame record per frame, the first frame's included (it runs again on
//   playback for what it hands the renderer, then the snapshot replaces the state);
//   after every ReplayHashInterval-th frame a Hash record of the state;
//   one End record: the frame count, the final state's hash and a checksum of
//   everything before it.

#define ReplayMagic "TWKREPLY"
#define ReplayVersion 1u
#define ReplayHashInterval 60u
#define ReplayMaxChannels 8
#define ReplayMaxAudioSamples 65536 // frames times channels of one frame's mix

#pragma pack(push, 1)
struct ReplayFileHeader
{
    u8 Magic[8];
    u32 Version;
    u32 HeaderSize;
    u64 StateLayout;   // the layout note of the recording's library
    u64 MemoryAddress; // where the permanent block lay
    u64 PermanentSize; // used bytes of each block in the snapshot
    u64 TransientSize;
};

enum ReplayRecordKind : u32
{
    ReplayRecord_Frame = 1,
    ReplayRecord_Hash = 2,
    ReplayRecord_End = 3,
};

struct ReplayFrameRecord
{
    u32 Kind;
    u32 WindowWidth;
    u32 WindowHeight;
    i32 AudioFrames; // frames the game mixed after its update (0: none)
    i32 AudioRate;
    i32 AudioChannels;
    GameInput Input;
};

struct ReplayHashRecord
{
    u32 Kind;
    u32 Frame;
    u64 Hash;
};

struct ReplayEndRecord
{
    u32 Kind;
    u32 FrameCount;
    u64 FinalHash;
    u64 Checksum; // HashBytes over the header, each snapshot block and each record, in order
};
#pragma pack(pop)

struct ReplayView
{
    ReplayFileHeader Header;
    const u8 *Permanent;
    const u8 *Transient;
    const u8 *Records;    // the first record
    const u8 *End;        // the End record
    u32 FrameCount;
    u64 FinalHash;
};

// Null when the Size bytes at Data are a whole, undamaged replay of this format
// (every length checked against Size, the checksum matched), with View filled;
// else a one-line reason. Reads nothing outside the bytes.
const char *ParseReplay(const u8 *Data, u64 Size, ReplayView *View);

// The record at *At (within a parsed view): its kind and body; *At moves past it.
u32 NextReplayRecord(const ReplayView *View, const u8 **At);

//
// Recording and playback
//

#define ReplayRecordVariable "TARNWICK_RECORD"
#define ReplayPlayVariable "TARNWICK_REPLAY"

// Writes go through a buffer of ReplayWriteBufferSize, handed to the file in
// appends of ReplayAppendSize: one small write every hundred frames or so.
#define ReplayWriteBufferSize 65536u
#define ReplayAppendSize 16384u

enum ReplayExit
{
    ReplayExit_Matched = 0,
    ReplayExit_Differed = 1,
    ReplayExit_Refused = 2, // not a replay, damaged, or of another game state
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
    char Reason[HostMaxPathLength + LibraryReasonSize + 128];
    u32 Frame;              // frames ended

    // Recording
    BackendFile File;
    u8 *Buffer;
    u32 Buffered;
    u64 Checksum;
    GameInput FrameInput;   // as the game got it, before it ran

    // Playback
    FileContents Replay;
    ReplayView View;
    const u8 *At;
    ReplayFrameRecord Current;
    u32 FirstDifference;    // 0: none
    u64 FinalHash;
    f32 *AudioSamples;      // ReplayMaxAudioSamples
};

// Before anything else (the paths are the user's, taken before the host moves to
// data/): opens the file to record into, or reads and checks the replay.
void OpenReplaySession(ReplaySession *Session, const char *RecordPath, const char *ReplayPath);

// Once the log is open: logs what OpenReplaySession found. False when the replay
// was refused (the host then ends with ReplayExit_Refused).
bool ReportReplaySession(ReplaySession *Session, u8 *Storage);

// Before the game's update: a recording keeps the input; a playback replaces it
// and the window size with the recorded ones.
void ReplayFrameStart(ReplaySession *Session, GameInput *Input, u32 *Width, u32 *Height);

// Playback's audio: MixRecordedAudio with the frame being played.
i32 FeedReplayAudio(ReplaySession *Session, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples);

// The game mixes exactly what Frame records into Scratch (ReplayMaxAudioSamples);
// the device gets what fits when its format is the recorded one. Returns the
// frames mixed.
i32 MixRecordedAudio(const ReplayFrameRecord *Frame, f32 *Scratch, AudioOutput *Output, GameMemory *Memory,
                     GameGenerateAudioSamplesFn *GenerateAudioSamples);

// Puts saved used bytes back into the two blocks, zeroing what the run touched past them.
void RestoreGameBlocks(GameMemory *Memory, const u8 *Permanent, u64 PermanentSize, const u8 *Transient,
                       u64 TransientSize);

// After the frame's audio: a recording appends the frame (the first one also the
// header and snapshot) and, every ReplayHashInterval frames, the state's hash; a
// playback checks each hash, and after the first frame restores the snapshot and
// takes a fresh copy of the library (the game keeps its random series in the
// library's module data, which the first frame seeded from this run's own seed;
// a fresh copy takes the series from the state). Returns false once a playback
// is over (or refused).
bool ReplayFrameEnd(ReplaySession *Session, GameMemory *Memory, GameCode *Game, i32 AudioFrames, i32 AudioRate,
                    i32 AudioChannels);

// At the end of the run: a recording writes its End record and closes; a
// playback logs and prints its result. Returns the exit status.
int FinishReplaySession(ReplaySession *Session, GameMemory *Memory);

// The used bytes of one block: its touched pages, trailing zeros cut off.
u64 UsedBlockSize(const u8 *Block, u64 Size);

// The bytes of the permanent block that hold the game's state: all but the
// space of its layout note (game_interface.h), which a run never changes.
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
    f32 *AudioSamples;   // ReplayMaxAudioSamples
};

// Start-up: reserves the loop's memory (address space only until used).
void StartMomentLoop(MomentLoop *Loop);

// Before the game's update: takes the L presses since the last frame (Allowed
// false while a replay records or plays), starts a pass where one is due, and
// while playing puts the recorded input and window size in place of the live ones.
void LoopFrameStart(MomentLoop *Loop, u32 KeyPresses, bool Allowed, GameInput *Input, u32 *Width, u32 *Height,
                    GameMemory *Memory, RenderCommands *Commands, GameCode *Game);

// The audio of a frame being played: as recorded (MixRecordedAudio).
i32 FeedLoopAudio(MomentLoop *Loop, AudioOutput *Output, GameMemory *Memory,
                  GameGenerateAudioSamplesFn *GenerateAudioSamples);

// After the frame's audio: a recording keeps the frame; a playback gives the
// live input back (the next frame carries the live keys on) and ends a pass.
void LoopFrameEnd(MomentLoop *Loop, GameInput *Input, GameMemory *Memory, i32 AudioFrames, i32 AudioRate,
                  i32 AudioChannels);
