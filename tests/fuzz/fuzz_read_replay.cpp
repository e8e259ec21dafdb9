// fuzz_read_replay.cpp - a replay file's whole path, from its bytes to a played
// game. Its checksums are first made right (as anyone editing a file can do), so
// the fuzzer reaches past them: ParseReplay must read only inside the bytes and
// refuse with a reason, and a file it accepts plays, up to FuzzFrameLimit steps,
// through the real game code compiled in (fuzz_read_replay_game.cpp) with the
// recorded input, window size, seed and audio mix, on blocks of the game's own
// sizes, with a platform table that serves data/'s sounds from memory.
#include "host_state_hash.cpp"
#include "host_replay_format.cpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

extern "C" GAME_UPDATE_AND_RENDER(GameUpdateAndRender);
extern "C" GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples);

static const u32 FuzzFrameLimit = 300;

static const char *const SoundPaths[] = {"sound/shoot01.wav", "sound/shoot02.wav", "sound/shoot03.wav",
                                         "sound/shoot04.wav", "sound/shoot05.wav"};
static FileContents Sounds[5];

static void *FuzzAllocate(u64 Size) { return calloc(1, Size); }
static void FuzzFree(void *Memory) { free(Memory); }
static bool FuzzWrite(const char *, u32, const void *) { return false; }
static u64 FuzzWriteTime(const char *) { return 0; }
static void FuzzLog(const char *) {}

static FileContents FuzzRead(const char *Path)
{
    FileContents Copy = {};
    for (u32 Index = 0; Index < 5; ++Index)
    {
        if (strcmp(Path, SoundPaths[Index]) == 0 && Sounds[Index].Data)
        {
            Copy.Data = malloc(Sounds[Index].Size);
            memcpy(Copy.Data, Sounds[Index].Data, Sounds[Index].Size);
            Copy.Size = Sounds[Index].Size;
        }
    }
    return Copy;
}

static FileContents ReadFromDisk(const char *Path)
{
    FileContents File = {};
    char Full[1024];
    snprintf(Full, sizeof(Full), "%s/%s", GAME_DATA_DIRECTORY, Path);
    FILE *Stream = fopen(Full, "rb");
    if (!Stream)
    {
        return File;
    }
    fseek(Stream, 0, SEEK_END);
    long Size = ftell(Stream);
    fseek(Stream, 0, SEEK_SET);
    File.Data = malloc(Size > 0 ? (size_t)Size : 1);
    File.Size = fread(File.Data, 1, Size > 0 ? (size_t)Size : 0, Stream) == (size_t)Size ? (u32)Size : 0;
    fclose(Stream);
    return File;
}

struct FuzzGame
{
    u8 *Storage;
    GameMemory Memory;
    RenderCommands *Commands;
    u8 *PushBuffer;
    f32 *AudioScratch;
};

static FuzzGame *StartGame()
{
    static FuzzGame Game;
    if (Game.Storage)
    {
        return &Game;
    }
    for (u32 Index = 0; Index < 5; ++Index)
    {
        Sounds[Index] = ReadFromDisk(SoundPaths[Index]);
    }
    u64 Size = GamePermanentStorageSize + GameTransientStorageSize;
    Game.Storage = (u8 *)mmap(0, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    Game.Memory.PermanentStorageSize = GamePermanentStorageSize;
    Game.Memory.TransientStorageSize = GameTransientStorageSize;
    Game.Memory.PermanentStorage = Game.Storage;
    Game.Memory.TransientStorage = Game.Storage + GamePermanentStorageSize;
    Game.Memory.Platform = {FuzzAllocate, FuzzFree, FuzzFree, FuzzRead, FuzzWrite, FuzzWriteTime, FuzzLog};
    Game.Commands = (RenderCommands *)calloc(1, sizeof(RenderCommands));
    Game.PushBuffer = (u8 *)malloc(RenderPushBufferSize);
    Game.AudioScratch = (f32 *)malloc(ReplayMaxAudioSamples * sizeof(f32));
    return &Game;
}

// Fresh blocks and a fresh command record, as a new run has them.
static void ResetGame(FuzzGame *Game)
{
    madvise(Game->Storage, GamePermanentStorageSize + GameTransientStorageSize, MADV_DONTNEED);
    memset(Game->Commands, 0, sizeof(*Game->Commands));
    Game->Commands->PushBufferBase = Game->PushBuffer;
    Game->Commands->PushBufferSize = RenderPushBufferSize;
    Game->Commands->TimeScale = 1.0f;
}

static void PlayView(const ReplayView *View)
{
    FuzzGame *Game = StartGame();
    ResetGame(Game);
    *GameSeedNote(Game->Memory.PermanentStorage, GamePermanentStorageSize) = View->Header.Seed;
    GameInput Input = {};
    const u8 *At = View->Records;
    u32 Frames = 0;
    for (u32 Kind; Frames < FuzzFrameLimit && (Kind = NextReplayRecord(View, &At)) != ReplayRecord_End;)
    {
        if (Kind != ReplayRecord_Frame)
        {
            continue;
        }
        ReplayFrameRecord Frame;
        memcpy(&Frame, At - sizeof(Frame), sizeof(Frame));
        Input.FrameSeconds = Game->Commands->TimeScale * TargetFrameSeconds;
        InputFromFrameRecord(&Frame, &Input);
        RenderCommands *Commands = Game->Commands;
        Commands->PushBufferAt = Commands->PushBufferBase;
        Commands->WindowWidth = Frame.WindowWidth;
        Commands->WindowHeight = Frame.WindowHeight;
        GameUpdateAndRender(&Game->Memory, &Input, Commands);
        MixFrameAudio(&Frame, Game->AudioScratch, &Game->Memory, GameGenerateAudioSamples);
        ++Frames;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *File = (u8 *)malloc(Size ? Size : 1);
    memcpy(File, Data, Size);
    ResumReplay(File, Size);
    ReplayView View;
    const char *Reason = ParseReplay(File, Size, &View);
    if (Reason && Reason[0] == 0)
    {
        abort(); // a refusal names its reason
    }
    if (!Reason)
    {
        // Accepted: every record lies inside, the records end where the view says,
        // and there are as many frames as it says; then it plays.
        u32 Frames = 0;
        const u8 *At = View.Records;
        for (u32 Kind; (Kind = NextReplayRecord(&View, &At)) != ReplayRecord_End;)
        {
            Frames += Kind == ReplayRecord_Frame;
            if (At > View.End || (Kind != ReplayRecord_Frame && Kind != ReplayRecord_Hash && Kind != ReplayRecord_Reload))
            {
                abort();
            }
        }
        if (Frames != View.FrameCount || At != View.End || View.End > File + Size)
        {
            abort();
        }
        PlayView(&View);
    }
    free(File);
    return 0;
}
