// test_documented_records.cpp - a host of the kind a new user writes: it declares
// the records that cross to the game library itself, from their documented field
// lists (none of the project's headers is included here), puts guard bytes after
// every record it hands over, loads the built korvel.so, gives it a platform
// table of its own and plays a whole game with sound through the two exports.
// The library must stay inside every record, and the records must have the
// documented sizes, in this file and in the project's headers alike.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the data directory"
#endif
#ifndef PROJECT_RECORD_SIZES_PATH
#error "PROJECT_RECORD_SIZES_PATH must name the program that prints the project's record sizes"
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t i32;
typedef float f32;

struct V2
{
    f32 x, y;
};
struct V4
{
    f32 r, g, b, a;
};
struct Mat4
{
    f32 E[16];
};
struct TexturedVertex
{
    V2 P;
    V2 UV;
};

struct FileContents
{
    u32 Size;
    void *Data;
};

struct PlatformApi
{
    void *(*AllocateMemory)(u64 Size);
    void (*FreeMemory)(void *Memory);
    void (*FreeFileMemory)(void *Memory);
    FileContents (*ReadWholeFile)(const char *Path);
    bool (*WriteWholeFile)(const char *Path, u32 Size, const void *Data);
    u64 (*GetFileWriteTime)(const char *Path);
    void (*Log)(const char *Text);
};

struct GameMemory
{
    u64 PermanentStorageSize;
    void *PermanentStorage;
    u64 TransientStorageSize;
    void *TransientStorage;
    u64 DebugStorageSize;
    void *DebugStorage;
    PlatformApi Platform;
};

struct ButtonState
{
    i32 TransitionCount;
    u8 IsDown;
};

enum
{
    KeyW = 0,
    KeyS = 1,
    KeyA = 2,
    KeyD = 3,
    KeySpace = 10,
    KeyE = 12,
    KeyR = 13,
};

struct GameInput
{
    ButtonState Keys[14];
    ButtonState MouseButtons[5];
    V2 MouseP;
    f32 FrameSeconds;
};

struct SoundOutputBuffer
{
    i32 SamplesPerSecond;
    i32 ChannelCount;
    i32 FrameCount;
    f32 *Samples;
};

struct DebugFrameStats
{
    u64 ElapsedCycles;
    f32 ElapsedSeconds;
};

struct DebugRecord
{
    const char *FileName;
    const char *FunctionName;
    u32 LineNumber;
    u64 HitsAndCycles;
};

struct LoadedTexture
{
    LoadedTexture *Next;
    u32 Width;
    u32 Height;
    u32 Id;
};

// The glyph record the font packer writes: four u16, then five f32.
struct stbtt_packedchar
{
    u16 x0, y0, x1, y1;
    f32 xoff, yoff, xadvance, xoff2, yoff2;
};

struct LoadedFont
{
    stbtt_packedchar Glyphs[94];
    u32 TextureId;
};

struct RenderCommands
{
    u64 PushBufferSize;
    u8 *PushBufferBase;
    u8 *PushBufferAt;
    u8 *PushBufferEnd;
    u32 TextureCount;
    LoadedTexture *FirstFreeTexture;
    LoadedTexture Textures[16];
    LoadedTexture *OverlayTexture;
    LoadedTexture *GradientTexture;
    LoadedTexture *ShapeTexture;
    LoadedFont Fonts[3];
    V2 CameraOffset;
    f32 CameraDistance;
    Mat4 View;
    Mat4 Projection;
    f32 TimeScale;
    f32 FocalLength;
    u32 WindowWidth;
    u32 WindowHeight;
    V4 ClearColor;
    u32 TriangleVertexCount;
};

enum RenderCommandType : u32
{
    RenderCommand_Triangles = 0,
    RenderCommand_Rectangle = 1,
    RenderCommand_RectangleOutline = 2,
    RenderCommand_Line = 3,
    RenderCommand_LoadTexture = 4,
    RenderCommand_UploadTexture = 5,
    RenderCommand_LoadFont = 6,
    RenderCommand_Text = 7,
    RenderCommand_SetCamera = 8,
};

struct RenderCommandTriangles
{
    u32 VertexCount;
    TexturedVertex *Vertices;
    LoadedTexture *Texture;
    V4 Color;
};
struct RenderCommandRectangle
{
    V2 P;
    V2 Dim;
    f32 Angle;
    LoadedTexture *Texture;
    V4 Color;
    V2 MinUV;
    V2 MaxUV;
};
struct RenderCommandRectangleOutline
{
    V2 P;
    V2 Dim;
    f32 Angle;
    LoadedTexture *Texture;
    V4 Color;
};
struct RenderCommandLine
{
    V2 A;
    V2 B;
    V4 Color;
};
struct RenderCommandLoadTexture
{
    LoadedTexture *Texture;
    u32 Linear;
    const char *FileName;
};
struct RenderCommandUploadTexture
{
    LoadedTexture *Texture;
    u8 Linear;
    void *Pixels;
    u32 Width;
    u32 Height;
};
struct RenderCommandLoadFont
{
    LoadedFont *Font;
    const char *FileName;
    f32 PixelHeight;
    u8 OversampleX;
    u8 OversampleY;
};
struct RenderCommandText
{
    LoadedFont *Font;
    V2 P;
    f32 Scale;
    V4 Color;
    u16 CharCount;
};
struct RenderCommandSetCamera
{
    Mat4 View;
};

typedef void GameUpdateAndRenderFn(GameMemory *Memory, GameInput *Input, RenderCommands *Commands);
typedef void GameGenerateAudioSamplesFn(GameMemory *Memory, SoundOutputBuffer *SoundBuffer);

//
// Sizes: what the documented field lists give with the platform's natural
// alignment (pointers and u64 on 8 bytes), worked out by hand from the tables.
//

struct DocumentedSize
{
    const char *Name;
    size_t Ours;
    size_t Documented;
};

static const DocumentedSize DocumentedSizes[] = {
    {"V2", sizeof(V2), 8},
    {"V4", sizeof(V4), 16},
    {"Mat4", sizeof(Mat4), 64},
    {"TexturedVertex", sizeof(TexturedVertex), 16},
    {"FileContents", sizeof(FileContents), 4 + 4 + 8},
    {"PlatformApi", sizeof(PlatformApi), 7 * 8},
    {"GameMemory", sizeof(GameMemory), 6 * 8 + 7 * 8},
    {"ButtonState", sizeof(ButtonState), 4 + 1 + 3},
    {"GameInput", sizeof(GameInput), 14 * 8 + 5 * 8 + 8 + 4},
    {"SoundOutputBuffer", sizeof(SoundOutputBuffer), 3 * 4 + 4 + 8},
    {"DebugFrameStats", sizeof(DebugFrameStats), 8 + 4 + 4},
    {"DebugRecord", sizeof(DebugRecord), 8 + 8 + 4 + 4 + 8},
    {"LoadedTexture", sizeof(LoadedTexture), 8 + 3 * 4 + 4},
    {"stbtt_packedchar", sizeof(stbtt_packedchar), 4 * 2 + 5 * 4},
    {"LoadedFont", sizeof(LoadedFont), 94 * 28 + 4},
    // 4 x 8, u32 + 4, pointer, 16 slots of 24, 3 pointers, 3 fonts of 2636, V2,
    // f32, two Mat4, four 4-byte fields, V4, u32, then 4 to round up to 8.
    {"RenderCommands", sizeof(RenderCommands), 32 + 8 + 8 + 16 * 24 + 3 * 8 + 3 * 2636 + 8 + 4 + 128 + 16 + 16 + 4 + 4},
    // Command bodies: plain records too, each pointer on 8 bytes and the size
    // rounded up to 8 when the body holds one.
    {"RenderCommandTriangles", sizeof(RenderCommandTriangles), 4 + 4 + 8 + 8 + 16},
    {"RenderCommandRectangle", sizeof(RenderCommandRectangle), 8 + 8 + 4 + 4 + 8 + 16 + 8 + 8},
    {"RenderCommandRectangleOutline", sizeof(RenderCommandRectangleOutline), 8 + 8 + 4 + 4 + 8 + 16},
    {"RenderCommandLine", sizeof(RenderCommandLine), 8 + 8 + 16},
    {"RenderCommandLoadTexture", sizeof(RenderCommandLoadTexture), 8 + 4 + 4 + 8},
    {"RenderCommandUploadTexture", sizeof(RenderCommandUploadTexture), 8 + 1 + 7 + 8 + 4 + 4},
    {"RenderCommandLoadFont", sizeof(RenderCommandLoadFont), 8 + 8 + 4 + 1 + 1 + 2},
    {"RenderCommandText", sizeof(RenderCommandText), 8 + 8 + 4 + 16 + 2 + 2},
    {"RenderCommandSetCamera", sizeof(RenderCommandSetCamera), 64},
};

// The project's own declarations, sized by a program of their own
// (documented_records_sizes.cpp: one "name size" line each), so that these
// declarations and the project's never meet in one program.
static std::map<std::string, size_t> ProjectRecordSizes()
{
    std::map<std::string, size_t> Sizes;
    FILE *Lines = popen(PROJECT_RECORD_SIZES_PATH, "r");
    char Name[64];
    size_t Size;
    while (Lines && fscanf(Lines, "%63s %zu", Name, &Size) == 2)
    {
        Sizes[Name] = Size;
    }
    if (Lines)
    {
        pclose(Lines);
    }
    return Sizes;
}

TEST(DocumentedRecords, HaveTheDocumentedSizesHereAndInTheProjectsHeaders)
{
    std::map<std::string, size_t> Project = ProjectRecordSizes();
    ASSERT_EQ(Project.size(), sizeof(DocumentedSizes) / sizeof(DocumentedSizes[0])) << PROJECT_RECORD_SIZES_PATH;
    for (const DocumentedSize &Size : DocumentedSizes)
    {
        EXPECT_EQ(Size.Ours, Size.Documented) << Size.Name << " as declared here";
        EXPECT_EQ(Project[Size.Name], Size.Documented) << Size.Name << " as the project declares it";
    }
}

static size_t CommandBodySize(u32 Kind)
{
    static const size_t Sizes[] = {sizeof(RenderCommandTriangles),     sizeof(RenderCommandRectangle),
                                   sizeof(RenderCommandRectangleOutline), sizeof(RenderCommandLine),
                                   sizeof(RenderCommandLoadTexture),   sizeof(RenderCommandUploadTexture),
                                   sizeof(RenderCommandLoadFont),      sizeof(RenderCommandText),
                                   sizeof(RenderCommandSetCamera)};
    return Kind < sizeof(Sizes) / sizeof(Sizes[0]) ? Sizes[Kind] : 0;
}

//
// The platform table: memory blocks, the real data/ files, a captured log
//

enum
{
    MaxBlocks = 64,
    MaxFileReads = 64,
};

struct Block
{
    void *Base;
    u64 Size;
};

struct FileRead
{
    std::string Path;
    u32 Size;
};

struct PlatformRecord
{
    Block Blocks[MaxBlocks];
    u32 BlockCount;
    u32 FreedBlocks;
    u32 UnknownFrees;
    std::vector<FileRead> Reads;
    std::vector<std::string> Log;
};

static PlatformRecord Platform;

static void *TestAllocateMemory(u64 Size)
{
    if (Platform.BlockCount >= MaxBlocks || Size == 0)
    {
        return 0;
    }
    void *Base = mmap(0, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Base == MAP_FAILED)
    {
        return 0;
    }
    Platform.Blocks[Platform.BlockCount++] = Block{Base, Size};
    return Base;
}

static void TestFreeMemory(void *Memory)
{
    if (!Memory)
    {
        return;
    }
    for (u32 I = 0; I < Platform.BlockCount; ++I)
    {
        if (Platform.Blocks[I].Base == Memory)
        {
            munmap(Memory, Platform.Blocks[I].Size);
            Platform.Blocks[I] = Platform.Blocks[--Platform.BlockCount];
            ++Platform.FreedBlocks;
            return;
        }
    }
    ++Platform.UnknownFrees;
}

static std::string DataPath(const char *Path) { return std::string(TARNWICK_DATA_DIR) + "/" + Path; }

static FileContents TestReadWholeFile(const char *Path)
{
    FileContents Result = {0, 0};
    int File = open(DataPath(Path).c_str(), O_RDONLY);
    struct stat Info;
    if (File >= 0 && fstat(File, &Info) == 0 && Info.st_size > 0 && Info.st_size < 0x7FFFFFFF)
    {
        void *Data = TestAllocateMemory((u64)Info.st_size);
        if (Data && read(File, Data, (size_t)Info.st_size) == Info.st_size)
        {
            Result = FileContents{(u32)Info.st_size, Data};
        }
        else
        {
            TestFreeMemory(Data);
        }
    }
    if (File >= 0)
    {
        close(File);
    }
    Platform.Reads.push_back(FileRead{Path, Result.Size});
    if (!Result.Data)
    {
        Platform.Log.push_back(std::string("Cannot read ") + Path);
    }
    return Result;
}

// The game writes no file; a write would go to the data directory, so it is
// refused and logged.
static bool TestWriteWholeFile(const char *Path, u32, const void *)
{
    Platform.Log.push_back(std::string("Refused to write ") + Path);
    return false;
}

static u64 TestGetFileWriteTime(const char *Path)
{
    struct stat Info;
    if (stat(DataPath(Path).c_str(), &Info) != 0)
    {
        return 0;
    }
    return (u64)Info.st_mtim.tv_sec * 1000000000ull + (u64)Info.st_mtim.tv_nsec;
}

static void TestLog(const char *Text) { Platform.Log.push_back(Text); }

//
// Guards: each record handed over sits in front of 64 bytes of a pattern
//

enum
{
    GuardSize = 64,
};

template <typename Record> struct Guarded
{
    Record R;
    u8 Guard[GuardSize];
};

static void SetGuard(u8 *Guard, u8 Seed)
{
    for (u32 I = 0; I < GuardSize; ++I)
    {
        Guard[I] = (u8)(Seed ^ (I * 37));
    }
}

// The first byte that differs from the pattern, or -1.
static int DamagedGuardByte(const u8 *Guard, u8 Seed)
{
    for (u32 I = 0; I < GuardSize; ++I)
    {
        if (Guard[I] != (u8)(Seed ^ (I * 37)))
        {
            return (int)I;
        }
    }
    return -1;
}

template <typename Record> void Arm(Guarded<Record> *G, u8 Seed) { SetGuard(G->Guard, Seed); }

// Guards sit right at the end of each record: nothing of the record's own size
// lies between.
static_assert(offsetof(Guarded<GameMemory>, Guard) == sizeof(GameMemory), "guard right after GameMemory");
static_assert(offsetof(Guarded<GameInput>, Guard) == sizeof(GameInput), "guard right after GameInput");
static_assert(offsetof(Guarded<RenderCommands>, Guard) == sizeof(RenderCommands), "guard after RenderCommands");
static_assert(offsetof(Guarded<SoundOutputBuffer>, Guard) == sizeof(SoundOutputBuffer), "guard after the sound");

//
// The host
//

enum : u32
{
    PermanentSize = 0x4000000,
    TransientSize = 0x10000000,
    PushBufferSize = 4194304,
    SoundFrames = 800,
    SoundChannels = 2,
    MaxFrames = 20000,
};

struct FrameTexts
{
    std::vector<std::string> Lines;
    bool Has(const std::string &Text) const
    {
        for (const std::string &Line : Lines)
        {
            if (Line == Text)
            {
                return true;
            }
        }
        return false;
    }
    // The line pushed right after Text, or "".
    std::string After(const std::string &Text) const
    {
        for (size_t I = 0; I + 1 < Lines.size(); ++I)
        {
            if (Lines[I] == Text)
            {
                return Lines[I + 1];
            }
        }
        return "";
    }
};

struct RecordsHost
{
    void *Library = 0;
    GameUpdateAndRenderFn *UpdateAndRender = 0;
    GameGenerateAudioSamplesFn *GenerateAudioSamples = 0;

    Guarded<GameMemory> *Memory = 0;
    Guarded<GameInput> *Inputs = 0; // two, alternating as a host keeps them
    Guarded<RenderCommands> *Commands = 0;
    Guarded<SoundOutputBuffer> *Sound = 0;
    u8 *PushBuffer = 0;     // PushBufferSize, then a guard
    f32 *Samples = 0;       // SoundFrames * SoundChannels, then a guard
    u32 Frame = 0;

    ~RecordsHost()
    {
        if (Library)
        {
            dlclose(Library);
        }
    }

    // Guarded records live in blocks of their own, so that nothing of the test's
    // follows them either.
    template <typename T> T *Place()
    {
        void *Base = TestAllocateMemory(sizeof(T));
        return (T *)Base;
    }

    bool Start(const char *LibraryPath, std::string *Reason)
    {
        Library = dlopen(LibraryPath, RTLD_NOW | RTLD_LOCAL);
        if (!Library)
        {
            *Reason = std::string("dlopen: ") + dlerror();
            return false;
        }
        UpdateAndRender = (GameUpdateAndRenderFn *)dlsym(Library, "GameUpdateAndRender");
        GenerateAudioSamples = (GameGenerateAudioSamplesFn *)dlsym(Library, "GameGenerateAudioSamples");
        if (!UpdateAndRender || !GenerateAudioSamples)
        {
            *Reason = "the library lacks one of its two exports";
            return false;
        }

        u8 *Storage = (u8 *)TestAllocateMemory((u64)PermanentSize + TransientSize);
        Memory = Place<Guarded<GameMemory>>();
        Inputs = (Guarded<GameInput> *)TestAllocateMemory(2 * sizeof(Guarded<GameInput>));
        Commands = Place<Guarded<RenderCommands>>();
        Sound = Place<Guarded<SoundOutputBuffer>>();
        PushBuffer = (u8 *)TestAllocateMemory(PushBufferSize + GuardSize);
        Samples = (f32 *)TestAllocateMemory(SoundFrames * SoundChannels * sizeof(f32) + GuardSize);
        if (!Storage || !Memory || !Inputs || !Commands || !Sound || !PushBuffer || !Samples)
        {
            *Reason = "the host's memory could not be had";
            return false;
        }

        GameMemory &M = Memory->R;
        M.PermanentStorageSize = PermanentSize;
        M.PermanentStorage = Storage;
        M.TransientStorageSize = TransientSize;
        M.TransientStorage = Storage + PermanentSize;
        M.DebugStorageSize = 0x800000;
        M.DebugStorage = 0;
        M.Platform = PlatformApi{TestAllocateMemory, TestFreeMemory, TestFreeMemory, TestReadWholeFile,
                                 TestWriteWholeFile, TestGetFileWriteTime, TestLog};
        RenderCommands &C = Commands->R;
        C.PushBufferSize = PushBufferSize;
        C.PushBufferBase = PushBuffer;
        C.TimeScale = 1.0f;

        Arm(Memory, 0x11);
        Arm(Inputs + 0, 0x22);
        Arm(Inputs + 1, 0x23);
        Arm(Commands, 0x33);
        Arm(Sound, 0x44);
        SetGuard(PushBuffer + PushBufferSize, 0x55);
        SetGuard((u8 *)(Samples + SoundFrames * SoundChannels), 0x66);
        return true;
    }

    // Empty when every guard is as set; else which one and where.
    std::string DamagedGuards() const
    {
        struct
        {
            const char *Name;
            const u8 *Guard;
            u8 Seed;
        } Guards[] = {
            {"GameMemory", Memory->Guard, 0x11},
            {"GameInput (first)", Inputs[0].Guard, 0x22},
            {"GameInput (second)", Inputs[1].Guard, 0x23},
            {"RenderCommands", Commands->Guard, 0x33},
            {"SoundOutputBuffer", Sound->Guard, 0x44},
            {"the push buffer", PushBuffer + PushBufferSize, 0x55},
            {"the samples", (const u8 *)(Samples + SoundFrames * SoundChannels), 0x66},
        };
        std::string Damage;
        for (const auto &G : Guards)
        {
            int Byte = DamagedGuardByte(G.Guard, G.Seed);
            if (Byte >= 0)
            {
                Damage += std::string(Damage.empty() ? "" : "; ") + "the guard after " + G.Name +
                          " is overwritten from byte " + std::to_string(Byte);
            }
        }
        return Damage;
    }

    // One frame as a host runs it: the input, the cursor reset and window size,
    // the update, the list closed, then the audio request into zeroed samples.
    // Returns the texts the frame pushed; Failure says what went wrong.
    FrameTexts RunFrame(const GameInput &Keys, std::string *Failure)
    {
        ++Frame;
        GameInput *Input = &Inputs[Frame % 2].R;
        *Input = Keys;
        Input->FrameSeconds = Commands->R.TimeScale * 0.016666668f;
        GameInput Handed = *Input;

        RenderCommands &C = Commands->R;
        C.PushBufferAt = C.PushBufferBase;
        C.WindowWidth = 1280;
        C.WindowHeight = 720;
        UpdateAndRender(&Memory->R, Input, &C);
        std::string Damage = DamagedGuards();
        if (!Damage.empty())
        {
            *Failure = "after GameUpdateAndRender: " + Damage;
            return FrameTexts{};
        }
        if (memcmp(&Handed, Input, sizeof(GameInput)) != 0)
        {
            *Failure = "GameUpdateAndRender wrote into its GameInput";
            return FrameTexts{};
        }
        C.PushBufferEnd = C.PushBufferAt;
        C.PushBufferAt = C.PushBufferBase;
        FrameTexts Texts = ReadTexts(Failure);

        Sound->R = SoundOutputBuffer{48000, SoundChannels, SoundFrames, Samples};
        memset(Samples, 0, SoundFrames * SoundChannels * sizeof(f32));
        GenerateAudioSamples(&Memory->R, &Sound->R);
        Damage = DamagedGuards();
        if (!Damage.empty())
        {
            *Failure = "after GameGenerateAudioSamples: " + Damage;
        }
        return Texts;
    }

    // The renderer's walk, by the documented body sizes.
    FrameTexts ReadTexts(std::string *Failure) const
    {
        FrameTexts Texts;
        const RenderCommands &C = Commands->R;
        const u8 *At = C.PushBufferBase;
        while (At < C.PushBufferEnd)
        {
            u32 Kind;
            memcpy(&Kind, At, sizeof(Kind));
            At += sizeof(Kind);
            size_t Size = CommandBodySize(Kind);
            if (!Size || At + Size > C.PushBufferEnd)
            {
                *Failure = "a command of kind " + std::to_string(Kind) + " that the walk cannot step over";
                break;
            }
            if (Kind == RenderCommand_Text)
            {
                RenderCommandText Text;
                memcpy(&Text, At, sizeof(Text));
                Texts.Lines.push_back(std::string((const char *)At + Size, Text.CharCount));
                Size += Text.CharCount;
            }
            At += Size;
        }
        return Texts;
    }

    bool SamplesSilent() const
    {
        for (u32 I = 0; I < SoundFrames * SoundChannels; ++I)
        {
            if (Samples[I] != 0)
            {
                return false;
            }
        }
        return true;
    }
};

// The library under test: the one this build made, or another named by
// TARNWICK_TEST_KORVEL (to hold an older build to the same records).
static const char *LibraryUnderTest()
{
    const char *Other = getenv("TARNWICK_TEST_KORVEL");
    return Other && *Other ? Other : KORVEL_PATH;
}

// A player's game: fly left and right, shoot at a sweep across the sky and
// recharge now and then; then leave the Pillar to the enemies until the game is
// over, wait a moment on the score screen, restart with R and play on a while.
TEST(DocumentedRecords, AHostOfItsOwnPlaysAWholeGameWithSound)
{
    RecordsHost Host;
    std::string Reason;
    ASSERT_TRUE(Host.Start(LibraryUnderTest(), &Reason)) << Reason;

    enum Phase
    {
        Fighting,
        Idling,
        ScoreScreen,
        Restarted,
    } Phase = Fighting;
    u32 PhaseFrames = 0;
    u32 FirstShotFrame = 0, LoudFrame = 0, GameOverFrame = 0, RestartFrame = 0;
    bool SilentBeforeShooting = true, NextAttackSeen = false;
    std::string Destroyed, SecondsAlive;

    while (Host.Frame < MaxFrames && !(Phase == Restarted && PhaseFrames >= 300))
    {
        GameInput Keys = {};
        u32 F = Host.Frame;
        Keys.MouseP = V2{(f32)(100 + (F * 7) % 1080), (f32)(420 + (F * 3) % 240)};
        if (Phase == Fighting || Phase == Restarted)
        {
            bool Shooting = F >= 20;
            Keys.Keys[KeySpace].IsDown = Shooting;
            Keys.Keys[(F / 90) % 2 ? KeyA : KeyD].IsDown = 1;
            Keys.Keys[KeyW].IsDown = (F / 90) % 3 == 0;
            Keys.Keys[KeyE].IsDown = F % 300 < 20;
            FirstShotFrame = FirstShotFrame ? FirstShotFrame : Shooting ? F : 0;
        }
        if (Phase == ScoreScreen && PhaseFrames >= 30)
        {
            Keys.Keys[KeyR].IsDown = 1;
            Keys.Keys[KeyR].TransitionCount = PhaseFrames == 30;
        }

        std::string Failure;
        FrameTexts Texts = Host.RunFrame(Keys, &Failure);
        ASSERT_TRUE(Failure.empty()) << "frame " << Host.Frame << ": " << Failure;
        bool Silent = Host.SamplesSilent();
        SilentBeforeShooting = SilentBeforeShooting && (FirstShotFrame || Silent);
        LoudFrame = LoudFrame ? LoudFrame : (FirstShotFrame && !Silent ? Host.Frame : 0);
        for (const std::string &Line : Texts.Lines)
        {
            NextAttackSeen = NextAttackSeen || Line.rfind("next attack in: ", 0) == 0;
        }

        bool GameOver = Texts.Has("GAME OVER");
        ++PhaseFrames;
        if (Phase == Fighting && Host.Frame >= 1500)
        {
            Phase = Idling, PhaseFrames = 0;
        }
        if ((Phase == Fighting || Phase == Idling) && GameOver)
        {
            ASSERT_TRUE(Texts.Has("enemies destroyed: ") && Texts.Has("seconds alive: ") &&
                        Texts.Has("press R to try again"))
                << "the score screen's lines, frame " << Host.Frame;
            Destroyed = Texts.After("enemies destroyed: ");
            SecondsAlive = Texts.After("seconds alive: ");
            Phase = ScoreScreen, PhaseFrames = 0, GameOverFrame = Host.Frame;
        }
        else if (Phase == ScoreScreen && !GameOver && PhaseFrames > 30)
        {
            Phase = Restarted, PhaseFrames = 0, RestartFrame = Host.Frame;
        }
        if (Phase == Restarted)
        {
            ASSERT_FALSE(GameOver) << "the game over came back right after the restart, frame " << Host.Frame;
        }
    }

    EXPECT_TRUE(SilentBeforeShooting) << "sound before the first shot";
    EXPECT_NE(LoudFrame, 0u) << "no sample was ever non-zero after the shooting began";
    EXPECT_LE(LoudFrame, FirstShotFrame + 20) << "the first shot is heard within a few frames";
    EXPECT_TRUE(NextAttackSeen) << "the wave timer's line";
    ASSERT_NE(GameOverFrame, 0u) << "the Pillar was never lost in " << (u32)MaxFrames << " frames";
    EXPECT_NE(RestartFrame, 0u) << "R did not start a new game";
    // Numbers right-aligned in five characters and a line feed; the seconds are
    // the frames the Pillar stood, at 60 a second.
    ASSERT_EQ(SecondsAlive.size(), 6u) << "'" << SecondsAlive << "'";
    EXPECT_EQ(SecondsAlive[5], '\n');
    EXPECT_NEAR(atoi(SecondsAlive.c_str()), (GameOverFrame - 1) / 60.0, 1.0) << "seconds alive";
    EXPECT_EQ(Destroyed.size(), 6u) << "'" << Destroyed << "'";

    // The five shot sounds were read from data/ through this table.
    u32 SoundsRead = 0;
    for (const FileRead &Read : Platform.Reads)
    {
        SoundsRead += Read.Path.rfind("sound/shoot0", 0) == 0 && Read.Size > 44;
    }
    EXPECT_EQ(SoundsRead, 5u);
    EXPECT_EQ(Platform.UnknownFrees, 0u) << "a block freed that this table never gave";
    RecordProperty("frames", (int)Host.Frame);
    RecordProperty("game_over_frame", (int)GameOverFrame);
}
