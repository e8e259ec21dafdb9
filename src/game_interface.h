// game_interface.h - everything that crosses between the host and the game library.
//
// Plain records only, one definition shared by both deliverables: the memory the
// host hands over, its table of platform services, the frame's input, the audio
// request, the two exports and the timed blocks that both sides compile in.
// The layout checks at the bottom pin the field order and the fixed sizes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;
typedef float f32;
typedef double f64;

#define ArrayCount(Array) (sizeof(Array) / sizeof((Array)[0]))
#define Kilobytes(N) ((u64)(N) * 1024)
#define Megabytes(N) (Kilobytes(N) * 1024)

//
// Shared value types
//

struct V2
{
    f32 x, y;
};

// Colours: red, green, blue, alpha, each 0..1.
struct V4
{
    f32 r, g, b, a;
};

// Element (row r, column c) at E[4 * r + c]; points are column vectors on the right.
struct Mat4
{
    f32 E[16];
};

struct TexturedVertex
{
    V2 P;
    V2 UV;
};

//
// Platform services: the host fills this table, korvel calls through it.
//

struct FileContents
{
    u32 Size;
    void *Data; // null on failure; owned by the caller until FreeFileMemory
};

typedef void *PlatformAllocateMemory(u64 Size);
typedef void PlatformFreeMemory(void *Memory);
typedef FileContents PlatformReadWholeFile(const char *Path);
typedef bool PlatformWriteWholeFile(const char *Path, u32 Size, const void *Data);
typedef u64 PlatformGetFileWriteTime(const char *Path);
typedef void PlatformLog(const char *Text);

struct PlatformApi
{
    PlatformAllocateMemory *AllocateMemory;
    PlatformFreeMemory *FreeMemory;
    PlatformFreeMemory *FreeFileMemory; // the same function as FreeMemory
    PlatformReadWholeFile *ReadWholeFile;
    PlatformWriteWholeFile *WriteWholeFile;
    PlatformGetFileWriteTime *GetFileWriteTime;
    PlatformLog *Log;
};

// The host's one reservation: the permanent block first, the transient block after it.
#define GamePermanentStorageSize 0x4000000ull
#define GameTransientStorageSize 0x10000000ull
#define GameDebugStorageSize 0x800000ull

struct GameMemory
{
    u64 PermanentStorageSize;
    void *PermanentStorage;
    u64 TransientStorageSize;
    void *TransientStorage;
    u64 DebugStorageSize;
    void *DebugStorage; // null: the host backs no debug block
    PlatformApi Platform;
};

// The game's one note to the host, outside every record: the last 8 bytes of the
// permanent block (the game's own memory) hold a signature of how the game lays
// out what it keeps in the two blocks, written when it sets them up; 0 until
// then. The host lets a rebuilt library carry on a running game only when the
// library writes the same signature on fresh blocks. The game keeps nothing else
// in the block's last GameStateLayoutNoteSpace bytes (but for the host's seed
// below), which the host leaves out when it saves or hashes the state.
#define GameStateLayoutNoteSpace 0x1000ull

inline u64 *GameStateLayoutNote(void *PermanentStorage, u64 PermanentStorageSize)
{
    return (u64 *)((u8 *)PermanentStorage + PermanentStorageSize - sizeof(u64));
}

// The host's one note to the game, in the same space: the 8 bytes before the
// layout note hold the seed of the game's random series, written by the host
// before the first frame (different in every run, the recorded one again in a
// replay, so that a replay is the run again from its first frame). 0: none given.
inline u64 *GameSeedNote(void *PermanentStorage, u64 PermanentStorageSize)
{
    return (u64 *)((u8 *)PermanentStorage + PermanentStorageSize - 2 * sizeof(u64));
}

// The note, or 0 when the blocks cannot hold one.
inline u64 ReadGameStateLayout(const GameMemory *Memory)
{
    if (!Memory->PermanentStorage || Memory->PermanentStorageSize < GameStateLayoutNoteSpace)
    {
        return 0;
    }
    return *GameStateLayoutNote(Memory->PermanentStorage, Memory->PermanentStorageSize);
}

//
// Input
//

struct ButtonState
{
    i32 TransitionCount; // changes between up and down during the frame
    u8 IsDown;           // state at the end of the frame
};

// Down at the end of the frame, or pressed and released within it (two or more
// changes ending up): what a key read as a press must accept, or a tap shorter
// than a frame is lost.
inline bool IsDownOrTapped(ButtonState Button)
{
    return Button.IsDown || Button.TransitionCount >= 2;
}

enum
{
    GameKeyCount = 14,
    GameMouseButtonCount = 5,
};

struct GameInput
{
    union
    {
        ButtonState Keys[GameKeyCount];
        struct
        {
            ButtonState KeyW;
            ButtonState KeyS;
            ButtonState KeyA;
            ButtonState KeyD;
            ButtonState KeyUp;
            ButtonState KeyDown;
            ButtonState KeyLeft;
            ButtonState KeyRight;
            ButtonState KeyEscape;
            ButtonState KeyEnter;
            ButtonState KeySpace;
            ButtonState KeyQ;
            ButtonState KeyE;
            ButtonState KeyR;
        };
    };
    ButtonState MouseButtons[GameMouseButtonCount]; // left, middle, right, X1, X2
    V2 MouseP;        // client pixels, y up from the bottom row
    f32 FrameSeconds; // TimeScale * TargetFrameSeconds, never measured time
};

// The f32 nearest to 1/60: the frame time both for pacing and for the game.
#define TargetFrameSeconds 0.016666668f

//
// Audio request
//

struct SoundOutputBuffer
{
    i32 SamplesPerSecond;
    i32 ChannelCount;
    i32 FrameCount; // always > 0
    f32 *Samples;   // FrameCount * ChannelCount, interleaved, zero-filled by the host
};

//
// Timed blocks
//

struct DebugFrameStats
{
    u64 ElapsedCycles;  // time-stamp ticks from one frame end to the next
    f32 ElapsedSeconds; // wall-clock seconds of the same span
};

// The start of the debug block (GameMemory.DebugStorage) when the host backs one:
// the previous frame's figures, which the host copies in at each frame's end.
struct DebugState
{
    DebugFrameStats FrameStats;
};

struct DebugRecord
{
    const char *FileName;
    const char *FunctionName;
    u32 LineNumber;
    u64 HitsAndCycles; // high 32 bits: hits; low 32 bits: cycles, summed
};

// Block numbers are shared by both deliverables, so the host's table and korvel's
// table pair up entry by entry. The names and line numbers are the blocks' fixed
// identities, not the current lines of the sources.
enum DebugBlockId
{
    DebugBlock_PushCommand_ = 0,
    DebugBlock_CheckForReload = 1,
    DebugBlock_OpenGLLoadShader = 2,
    DebugBlock_OpenGLLinkShader = 3,
    DebugBlock_OpenGLCheckLoadShader = 4,
    DebugBlock_OpenGLSetupVAO = 5,
    DebugBlock_OpenGLUpdateView = 6,
    DebugBlock_OpenGLRenderScene = 7,
    DebugBlock_BeginSim = 8,
    DebugBlock_SetPolygon = 9,
    DebugBlock_PolygonToPolygon = 10,
    DebugBlock_SimulateEntities = 11,
    DebugBlock_GameUpdateAndRender = 12,

    DebugBlockCount = 13,       // korvel's table
    HostDebugRecordCount = 8,   // the host's table (blocks 0 to 7)
};

struct DebugBlockInfo
{
    const char *FileName;
    const char *FunctionName;
    u32 LineNumber;
};

static const DebugBlockInfo DebugBlockInfos[DebugBlockCount] = {
    {"engine_renderer", "PushCommand_", 62},
    {"engine_opengl", "CheckForReload", 240},
    {"engine_opengl", "OpenGLLoadShader", 255},
    {"engine_opengl", "OpenGLLinkShader", 305},
    {"engine_opengl", "OpenGLCheckLoadShader", 343},
    {"engine_opengl", "OpenGLSetupVAO", 391},
    {"engine_opengl", "OpenGLUpdateView", 416},
    {"engine_opengl", "OpenGLRenderScene", 426},
    {"engine_sim_region", "BeginSim", 27},
    {"engine_entity", "SetPolygon", 399},
    {"engine_entity", "PolygonToPolygon", 646},
    {"engine_entity", "SimulateEntities", 1023},
    {"korvel", "GameUpdateAndRender", 55},
};

inline u64 ReadCycleCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
#error "no cycle counter for this processor"
#endif
}

inline u64 BeginTimedBlock(DebugRecord *Record, u32 Id)
{
    Record->FileName = DebugBlockInfos[Id].FileName;
    Record->FunctionName = DebugBlockInfos[Id].FunctionName;
    Record->LineNumber = DebugBlockInfos[Id].LineNumber;
    return ReadCycleCounter();
}

// One atomic add: the hit goes into the high half (bit 32), the cycles into the low.
inline void EndTimedBlock(DebugRecord *Record, u64 Start)
{
    u64 Delta = (ReadCycleCounter() - Start) | (1ull << 32);
    __atomic_fetch_add(&Record->HitsAndCycles, Delta, __ATOMIC_RELAXED);
}

// Times the rest of the enclosing scope, whichever way it is left.
struct TimedBlock
{
    DebugRecord *Record;
    u64 Start;

    TimedBlock(DebugRecord *Table, u32 Id) : Record(Table + Id), Start(BeginTimedBlock(Table + Id, Id)) {}
    ~TimedBlock() { EndTimedBlock(Record, Start); }
};

#define TIMED_BLOCK_NAME_(Line) TimedBlock_##Line
#define TIMED_BLOCK_NAME(Line) TIMED_BLOCK_NAME_(Line)
#define TIMED_BLOCK(Table, Id) TimedBlock TIMED_BLOCK_NAME(__LINE__)(Table, Id)

//
// The exports
//

struct RenderCommands;

#define GAME_UPDATE_AND_RENDER(Name) void Name(GameMemory *Memory, GameInput *Input, RenderCommands *Commands)
typedef GAME_UPDATE_AND_RENDER(GameUpdateAndRenderFn);

#define GAME_GENERATE_AUDIO_SAMPLES(Name) void Name(GameMemory *Memory, SoundOutputBuffer *SoundBuffer)
typedef GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamplesFn);

#define DEBUG_GAME_FRAME_END(Name) void Name(GameMemory *Memory, DebugFrameStats *Stats, DebugRecord *HostRecords)
typedef DEBUG_GAME_FRAME_END(DebugGameFrameEndFn);

//
// Layout checks
//

#define ASSERT_FIELD_ORDER(Type, First, Second) \
    static_assert(offsetof(Type, First) < offsetof(Type, Second), #Type ": " #First " before " #Second)
#define ASSERT_ARRAY_SIZE(Type, Field, Count) \
    static_assert(sizeof(((Type *)0)->Field) / sizeof(((Type *)0)->Field[0]) == (Count), #Type "." #Field)

static_assert(sizeof(V2) == 8 && sizeof(V4) == 16 && sizeof(Mat4) == 64, "shared value types");
static_assert(sizeof(TexturedVertex) == 16 && offsetof(TexturedVertex, UV) == 8, "TexturedVertex");
static_assert(sizeof(void *) == 8, "pointers are 64 bits");

static_assert(offsetof(FileContents, Size) == 0 && sizeof(FileContents::Size) == 4, "FileContents.Size");
ASSERT_FIELD_ORDER(FileContents, Size, Data);

static_assert(sizeof(PlatformApi) == 7 * sizeof(void *), "seven platform entries");
ASSERT_FIELD_ORDER(PlatformApi, AllocateMemory, FreeMemory);
ASSERT_FIELD_ORDER(PlatformApi, FreeMemory, FreeFileMemory);
ASSERT_FIELD_ORDER(PlatformApi, FreeFileMemory, ReadWholeFile);
ASSERT_FIELD_ORDER(PlatformApi, ReadWholeFile, WriteWholeFile);
ASSERT_FIELD_ORDER(PlatformApi, WriteWholeFile, GetFileWriteTime);
ASSERT_FIELD_ORDER(PlatformApi, GetFileWriteTime, Log);

ASSERT_FIELD_ORDER(GameMemory, PermanentStorageSize, PermanentStorage);
ASSERT_FIELD_ORDER(GameMemory, PermanentStorage, TransientStorageSize);
ASSERT_FIELD_ORDER(GameMemory, TransientStorageSize, TransientStorage);
ASSERT_FIELD_ORDER(GameMemory, TransientStorage, DebugStorageSize);
ASSERT_FIELD_ORDER(GameMemory, DebugStorageSize, DebugStorage);
ASSERT_FIELD_ORDER(GameMemory, DebugStorage, Platform);
static_assert(sizeof(GameMemory) == 6 * 8 + sizeof(PlatformApi), "GameMemory: six fields and the platform table");

ASSERT_FIELD_ORDER(ButtonState, TransitionCount, IsDown);
ASSERT_ARRAY_SIZE(GameInput, Keys, 14);
ASSERT_ARRAY_SIZE(GameInput, MouseButtons, 5);
static_assert(offsetof(GameInput, KeyR) == 13 * sizeof(ButtonState), "GameInput.KeyR is slot 13");
ASSERT_FIELD_ORDER(GameInput, Keys, MouseButtons);
ASSERT_FIELD_ORDER(GameInput, MouseButtons, MouseP);
ASSERT_FIELD_ORDER(GameInput, MouseP, FrameSeconds);

ASSERT_FIELD_ORDER(SoundOutputBuffer, SamplesPerSecond, ChannelCount);
ASSERT_FIELD_ORDER(SoundOutputBuffer, ChannelCount, FrameCount);
ASSERT_FIELD_ORDER(SoundOutputBuffer, FrameCount, Samples);

ASSERT_FIELD_ORDER(DebugFrameStats, ElapsedCycles, ElapsedSeconds);
ASSERT_FIELD_ORDER(DebugRecord, FileName, FunctionName);
ASSERT_FIELD_ORDER(DebugRecord, FunctionName, LineNumber);
ASSERT_FIELD_ORDER(DebugRecord, LineNumber, HitsAndCycles);
static_assert(sizeof(DebugRecord::HitsAndCycles) == 8, "DebugRecord.HitsAndCycles is u64");
