// engine_wav.cpp - decoding the WAV subset the game plays.
//
// Accepted: RIFF/WAVE with an "fmt " chunk of 16-bit PCM, 24-bit PCM or 32-bit
// float, and a "data" chunk. Chunk offsets are kept in 64 bits, so no chunk size,
// however large, can wrap the walk back or past the end of the file.
#include "engine_audio.h"
#include "engine_memory.h"
#include "engine_platform.h"
#include <string.h>

static u16 ReadU16(const u8 *At) { return (u16)(At[0] | (At[1] << 8)); }
static u32 ReadU32(const u8 *At) { return (u32)At[0] | ((u32)At[1] << 8) | ((u32)At[2] << 16) | ((u32)At[3] << 24); }

struct WavFormat
{
    bool Found;
    SoundEncoding Encoding;
    u32 ChannelCount;
    u32 SampleRate;
};

// The three accepted combinations of format tag and bits per sample.
static bool EncodingForFormat(u16 Tag, u16 Bits, SoundEncoding *Encoding)
{
    if (Tag == 1 && Bits == 16) { *Encoding = SoundEncoding_Pcm16; return true; }
    if (Tag == 1 && Bits == 24) { *Encoding = SoundEncoding_Pcm24; return true; }
    if (Tag == 3 && Bits == 32) { *Encoding = SoundEncoding_Float32; return true; }
    return false;
}

static const u32 BytesPerSampleForEncoding[] = {2, 3, 4};

const char *const WavRejectionLines[WavRejection_Count] = {
    "",
    "korvel: not a RIFF/WAVE file; shots with this sound are silent",
    "korvel: no \"fmt \" chunk of 16-bit or 24-bit PCM or 32-bit float; shots with this sound are silent",
    "korvel: no \"data\" chunk; shots with this sound are silent",
    "korvel: no channels, or a sample rate of 0; shots with this sound are silent",
    "korvel: the \"data\" chunk runs past the end of the file; shots with this sound are silent",
    "korvel: no room for the samples in the game's memory; shots with this sound are silent",
};

static LoadedSound RejectWav(WavRejection Why, WavRejection *Rejection)
{
    if (Rejection)
    {
        *Rejection = Why;
    }
    LoadedSound Empty = {};
    return Empty;
}

LoadedSound LoadWav(MemoryArena *Arena, const void *Data, u32 Size, WavRejection *Rejection)
{
    LoadedSound Sound = {};
    const u8 *File = (const u8 *)Data;
    if (!File || Size <= 20 || memcmp(File, "RIFF", 4) != 0 || memcmp(File + 8, "WAVE", 4) != 0)
    {
        return RejectWav(WavRejection_NotRiffWave, Rejection);
    }

    WavFormat Format = {};
    bool HaveData = false;
    u64 DataOffset = 0;
    u32 DataSize = 0;
    for (u64 Offset = 12; Offset + 8 < Size;)
    {
        const u8 *Chunk = File + Offset;
        u32 ChunkSize = ReadU32(Chunk + 4);
        if (memcmp(Chunk, "fmt ", 4) == 0 && Offset + 8 + 16 <= Size)
        {
            const u8 *Fmt = Chunk + 8;
            SoundEncoding Encoding;
            if (EncodingForFormat(ReadU16(Fmt), ReadU16(Fmt + 14), &Encoding))
            {
                Format.Found = true;
                Format.Encoding = Encoding;
                Format.ChannelCount = ReadU16(Fmt + 2);
                Format.SampleRate = ReadU32(Fmt + 4);
            }
        }
        else if (memcmp(Chunk, "data", 4) == 0)
        {
            HaveData = true;
            DataOffset = Offset + 8;
            DataSize = ChunkSize;
        }
        Offset += 8ull + ChunkSize;
    }

    if (!Format.Found)
    {
        return RejectWav(WavRejection_NoAcceptedFormat, Rejection);
    }
    if (!HaveData)
    {
        return RejectWav(WavRejection_NoData, Rejection);
    }
    // A zero rate would leave a voice that never advances, so it counts as damaged.
    if (Format.ChannelCount == 0 || Format.SampleRate == 0)
    {
        return RejectWav(WavRejection_NoChannelsOrRate, Rejection);
    }
    u32 BytesPerSample = BytesPerSampleForEncoding[Format.Encoding];
    u32 FrameCount = DataSize / (Format.ChannelCount * BytesPerSample);
    if (DataOffset + DataSize > Size)
    {
        return RejectWav(WavRejection_DataPastEnd, Rejection);
    }

    u64 SampleCount = (u64)FrameCount * Format.ChannelCount;
    f32 *Samples = (f32 *)PushSize(Arena, SampleCount * sizeof(f32));
    if (!Samples)
    {
        return RejectWav(WavRejection_NoRoom, Rejection);
    }

    const u8 *In = File + DataOffset;
    switch (Format.Encoding)
    {
    case SoundEncoding_Pcm16:
        for (u64 Index = 0; Index < SampleCount; ++Index, In += 2)
        {
            Samples[Index] = (f32)(i16)ReadU16(In) / 32767.0f;
        }
        break;
    case SoundEncoding_Pcm24:
        for (u64 Index = 0; Index < SampleCount; ++Index, In += 3)
        {
            // Place the 24 bits at the top of an i32 and shift back down to sign-extend.
            i32 Value = (i32)(((u32)In[0] << 8) | ((u32)In[1] << 16) | ((u32)In[2] << 24)) >> 8;
            Samples[Index] = (f32)Value / 8388607.0f;
        }
        break;
    case SoundEncoding_Float32:
        memcpy(Samples, In, SampleCount * sizeof(f32));
        break;
    }

    Sound.Samples = Samples;
    Sound.SampleRate = Format.SampleRate;
    Sound.FrameCount = FrameCount;
    Sound.ChannelCount = Format.ChannelCount;
    Sound.Encoding = Format.Encoding;
    if (Rejection)
    {
        *Rejection = WavRejection_None;
    }
    return Sound;
}
