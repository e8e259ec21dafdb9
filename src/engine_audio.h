// engine_audio.h - the game's sounds: WAV files decoded to float samples, and the
// voices of the software mixer that plays them.
#pragma once

#include "game_interface.h"

struct MemoryArena;

enum SoundEncoding : i32
{
    SoundEncoding_Pcm16 = 0,
    SoundEncoding_Pcm24 = 1,
    SoundEncoding_Float32 = 2,
};

// All zero is the empty sound: what every rejected or unread file becomes.
struct LoadedSound
{
    f32 *Samples; // FrameCount * ChannelCount, interleaved, full scale +-1.0
    u64 SampleRate;
    u64 FrameCount;
    u64 ChannelCount;
    i32 Encoding; // SoundEncoding
};

// Why LoadWav gave the empty sound, and the log line that says so.
enum WavRejection
{
    WavRejection_None,
    WavRejection_NotRiffWave,
    WavRejection_NoAcceptedFormat,
    WavRejection_NoData,
    WavRejection_NoChannelsOrRate,
    WavRejection_DataPastEnd,
    WavRejection_NoRoom,

    WavRejection_Count,
};
extern const char *const WavRejectionLines[WavRejection_Count];

// Decodes the accepted RIFF/WAVE subset (16-bit and 24-bit PCM, 32-bit float) into
// samples taken from Arena. Anything else, or any damaged file, gives the empty sound
// and takes nothing from the arena; *Rejection (when given) says why. Reads nothing
// outside [Data, Data + Size).
LoadedSound LoadWav(MemoryArena *Arena, const void *Data, u32 Size, WavRejection *Rejection = 0);

struct PlayingSound
{
    f32 *Samples;
    i64 Position; // millionths of a source frame
    u64 ChannelCount;
    u64 FrameCount;
    u64 SampleRate;
    f32 Volume;
    f32 Speed;
    u16 Next; // id of the next playing voice; 0 ends the list
};

enum
{
    MaxVoiceCount = 1024,
};

struct AudioState
{
    PlayingSound Voices[MaxVoiceCount]; // id k is element k - 1
    u16 FreeIds[MaxVoiceCount];
    u32 IdsIssued;
    u32 FreeIdCount;
    f32 MasterVolume;
    u16 FirstPlaying;
};

#define AudioPositionUnitsPerFrame 1000000 // Position counts millionths of a source frame

// Starts Sound from its beginning at full volume and normal speed, mixed before the
// voices already playing. Returns the voice id, or 0 when all 1024 voices are
// playing: the request is dropped and nothing else changes.
u16 PlaySound(AudioState *Audio, const LoadedSound *Sound);

// Adds every playing voice's next frames into Buffer (summed, never clamped) and
// retires the voices that reached their end.
void MixSounds(AudioState *Audio, SoundOutputBuffer *Buffer);

ASSERT_FIELD_ORDER(LoadedSound, Samples, SampleRate);
ASSERT_FIELD_ORDER(LoadedSound, SampleRate, FrameCount);
ASSERT_FIELD_ORDER(LoadedSound, FrameCount, ChannelCount);
ASSERT_FIELD_ORDER(LoadedSound, ChannelCount, Encoding);
ASSERT_FIELD_ORDER(PlayingSound, Samples, Position);
ASSERT_FIELD_ORDER(PlayingSound, Position, ChannelCount);
ASSERT_FIELD_ORDER(PlayingSound, ChannelCount, FrameCount);
ASSERT_FIELD_ORDER(PlayingSound, FrameCount, SampleRate);
ASSERT_FIELD_ORDER(PlayingSound, SampleRate, Volume);
ASSERT_FIELD_ORDER(PlayingSound, Volume, Speed);
ASSERT_FIELD_ORDER(PlayingSound, Speed, Next);
static_assert(sizeof(PlayingSound::Next) == 2, "voice ids are u16");
ASSERT_ARRAY_SIZE(AudioState, Voices, 1024);
ASSERT_ARRAY_SIZE(AudioState, FreeIds, 1024);
ASSERT_FIELD_ORDER(AudioState, Voices, FreeIds);
ASSERT_FIELD_ORDER(AudioState, FreeIds, IdsIssued);
ASSERT_FIELD_ORDER(AudioState, IdsIssued, FreeIdCount);
ASSERT_FIELD_ORDER(AudioState, FreeIdCount, MasterVolume);
ASSERT_FIELD_ORDER(AudioState, MasterVolume, FirstPlaying);
