// korvel_slowed.cpp - the real game behind a wrapper that makes every 40th of its
// steps take 50 ms, as on a machine too slow to draw every picture: the host then
// runs the steps that fell due before its next picture. The wrapper counts the
// steps and the host's frame ends (one a picture) in data/slowed.txt.
//
// TARNWICK_SLOWED_GAME names the real game library.
#include "game_interface.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define SLOWED_EXPORT extern "C" __attribute__((visibility("default")))

static GameUpdateAndRenderFn *GameUpdate;
static GameGenerateAudioSamplesFn *GameAudio;
static unsigned Steps, FrameEnds;

static void Bind()
{
    const char *Path = getenv("TARNWICK_SLOWED_GAME");
    void *Library = Path ? dlopen(Path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (Library)
    {
        GameUpdate = (GameUpdateAndRenderFn *)dlsym(Library, "GameUpdateAndRender");
        GameAudio = (GameGenerateAudioSamplesFn *)dlsym(Library, "GameGenerateAudioSamples");
    }
}

SLOWED_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
    if (!GameUpdate)
    {
        Bind();
    }
    if (GameUpdate)
    {
        GameUpdate(Memory, Input, Commands);
    }
    if (++Steps % 40 == 0)
    {
        timespec Pause = {0, 50 * 1000 * 1000};
        nanosleep(&Pause, nullptr);
    }
}

SLOWED_EXPORT GAME_GENERATE_AUDIO_SAMPLES(GameGenerateAudioSamples)
{
    if (GameAudio)
    {
        GameAudio(Memory, SoundBuffer);
    }
}

SLOWED_EXPORT DEBUG_GAME_FRAME_END(DEBUGGameFrameEnd)
{
    (void)Memory;
    (void)Stats;
    (void)HostRecords;
    ++FrameEnds;
    if (FILE *File = fopen("slowed.txt", "w"))
    {
        fprintf(File, "%u %u\n", Steps, FrameEnds);
        fclose(File);
    }
}
