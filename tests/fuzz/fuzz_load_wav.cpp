// fuzz_load_wav.cpp - LoadWav on arbitrary bytes must stay inside the file and
// the arena, and any sound it accepts must be self-consistent.
#include "korvel.cpp"
#include <stdlib.h>

static u8 ArenaMemory[1 << 22];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size > 0xFFFFFFFFu)
    {
        return 0;
    }
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *File = (u8 *)malloc(Size ? Size : 1);
    memcpy(File, Data, Size);

    MemoryArena Arena;
    InitializeArena(&Arena, sizeof(ArenaMemory), ArenaMemory);
    LoadedSound Sound = LoadWav(&Arena, File, (u32)Size);
    if (Sound.Samples)
    {
        u64 Bytes = Sound.FrameCount * Sound.ChannelCount * sizeof(f32);
        if (Sound.ChannelCount == 0 || Sound.SampleRate == 0 || Sound.Encoding < 0 || Sound.Encoding > 2 ||
            Bytes > Arena.Used)
        {
            abort();
        }
    }
    else if (Arena.Used != 0)
    {
        abort(); // a rejected file takes nothing from the arena
    }
    free(File);
    return 0;
}
