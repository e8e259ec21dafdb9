// frame_meter.cpp - the meter of the game-frame benchmark in the real host, one
// library in two roles:
// - placed as the host's game library, it records each frame's start (the host
//   calls the game) and hands the frame on to the real game library that
//   TARNWICK_METER_GAME names;
// - preloaded (LD_PRELOAD), it records when the host's buffer swap returns, so the
//   frame's work can be told from the host's wait for the next frame.
// Both copies write the same shared file, named by TARNWICK_METER_FILE.
//
// With TARNWICK_METER_FREEZE=N the game runs N frames and then stands still: every
// later frame hands the renderer frame N's commands again (the game's memory they
// point into stays as it was), so that two hosts can be compared on one picture.
// With TARNWICK_METER_TONE set, a quiet steady tone lies under the game's sound.
#include "engine_renderer.h"
#include "frame_meter.h"

#include <dlfcn.h>
#include <string.h>

#define METER_EXPORT extern "C" __attribute__((visibility("default")))

static FrameMeterFile *Meter;
static bool Started;
static GameUpdateAndRenderFn *GameUpdate;
static GameGenerateAudioSamplesFn *GameAudio;

static bool Tone;
static u64 FreezeFrame; // 0: the game runs on
static u64 Frames;
static u8 FrozenCommands[1 << 20];
static u64 FrozenSize;
static RenderCommands FrozenFields; // what the game set besides the commands

static void Start()
{
    Started = true;
    Meter = OpenFrameMeter();
    const char *Game = getenv(FrameMeterGameVariable);
    void *Library = Game ? dlopen(Game, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (Library)
    {
        GameUpdate = (GameUpdateAndRenderFn *)dlsym(Library, "GameUpdateAndRender");
        GameAudio = (GameGenerateAudioSamplesFn *)dlsym(Library, "GameGenerateAudioSamples");
    }
    if (Meter)
    {
        Meter->Mode = GameUpdate ? FrameMeter_Game : FrameMeter_GameMissing;
    }
    const char *Freeze = getenv(FrameMeterFreezeVariable);
    FreezeFrame = Freeze ? strtoull(Freeze, nullptr, 10) : 0;
    Tone = getenv(FrameMeterToneVariable) != nullptr;
}

// Frame FreezeFrame's commands, pushed again in place of the game's.
static void Freeze(RenderCommands *Commands)
{
    if (Frames == FreezeFrame)
    {
        u64 Size = (u64)(Commands->PushBufferAt - Commands->PushBufferBase);
        FrozenSize = Size <= sizeof(FrozenCommands) ? Size : 0;
        memcpy(FrozenCommands, Commands->PushBufferBase, FrozenSize);
        FrozenFields = *Commands;
        return;
    }
    memcpy(Commands->PushBufferBase, FrozenCommands, FrozenSize);
    Commands->PushBufferAt = Commands->PushBufferBase + FrozenSize;
    Commands->ClearColor = FrozenFields.ClearColor;
    Commands->FocalLength = FrozenFields.FocalLength;
    Commands->TriangleVertexCount = FrozenFields.TriangleVertexCount;
}

METER_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
    if (!Started)
    {
        Start();
    }
    RecordFrameStart(Meter);
    ++Frames;
    if (GameUpdate && (!FreezeFrame || Frames <= FreezeFrame))
    {
        GameUpdate(Memory, Input, Commands);
    }
    if (FreezeFrame && Frames >= FreezeFrame)
    {
        Freeze(Commands);
    }
}

METER_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples)
{
    if (GameAudio && (!FreezeFrame || Frames < FreezeFrame))
    {
        GameAudio(Memory, SoundBuffer);
    }
    // Under everything the host writes: silence in what the device played is then
    // a gap in the feed, never a quiet moment of the game.
    u32 Count = Tone ? (u32)(SoundBuffer->FrameCount * SoundBuffer->ChannelCount) : 0;
    for (u32 Index = 0; Index < Count; ++Index)
    {
        SoundBuffer->Samples[Index] += FrameMeterToneLevel;
    }
}

// The preloaded role: the present's end, on the frame the game's call started.
struct SDL_Window;
typedef void SwapWindowFn(SDL_Window *Window);

METER_EXPORT void SDL_GL_SwapWindow(SDL_Window *Window)
{
    static SwapWindowFn *Swap = (SwapWindowFn *)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    static FrameMeterFile *PresentMeter = OpenFrameMeter();
    if (Swap)
    {
        Swap(Window);
    }
    RecordFramePresent(PresentMeter);
}
