// engine_audio.cpp - the software mixer: voices started by PlaySound, summed into
// the host's buffer by MixSounds.
//
// Voices live in a fixed table and are named by 16-bit ids (id k is element k - 1);
// the playing list is threaded through them. Positions are 64-bit integers in
// millionths of a source frame, so a voice resamples by stepping an integer.
#include "engine_audio.h"

u16 PlaySound(AudioState *Audio, const LoadedSound *Sound)
{
    if (!Sound)
    {
        return 0;
    }
    u16 Id;
    if (Audio->FreeIdCount > 0)
    {
        Id = Audio->FreeIds[--Audio->FreeIdCount];
    }
    else if (Audio->IdsIssued < MaxVoiceCount)
    {
        Id = (u16)++Audio->IdsIssued;
    }
    else
    {
        return 0; // every voice is playing: the shot stays silent
    }

    PlayingSound *Voice = Audio->Voices + (Id - 1);
    Voice->Samples = Sound->Samples;
    Voice->ChannelCount = Sound->ChannelCount;
    Voice->FrameCount = Sound->FrameCount;
    Voice->SampleRate = Sound->SampleRate;
    Voice->Position = 0;
    Voice->Volume = 1.0f;
    Voice->Speed = 1.0f;
    Voice->Next = Audio->FirstPlaying;
    Audio->FirstPlaying = Id;
    return Id;
}

// How far a voice moves per output frame, in position units: its rate over the
// output's, times its speed.
static i64 OutputFrameAdvance(const PlayingSound *Voice, const SoundOutputBuffer *Out)
{
    f32 Ratio = (f32)Voice->SampleRate / (f32)Out->SamplesPerSecond;
    return (i64)(Ratio * Voice->Speed * (f32)AudioPositionUnitsPerFrame);
}

// Adds frames [0, FrameCount) of Voice into Out, advancing its position.
static void MixVoice(PlayingSound *Voice, SoundOutputBuffer *Out, u32 FrameCount, f32 Gain)
{
    i64 Advance = OutputFrameAdvance(Voice, Out);
    i64 SourceFrames = (i64)Voice->FrameCount;
    u32 OutChannels = (u32)Out->ChannelCount;
    f32 *Samples = Voice->Samples;

    for (u32 Frame = 0; Frame < FrameCount; ++Frame)
    {
        i64 Source = (Voice->Position / AudioPositionUnitsPerFrame) % SourceFrames;
        if (Source < 0)
        {
            Source += SourceFrames;
        }
        if (OutChannels >= 2)
        {
            f32 *At = Out->Samples + (u64)Frame * OutChannels;
            if (Voice->ChannelCount == 2)
            {
                At[0] = Gain * Samples[Source * 2] + At[0];
                At[1] = Gain * Samples[Source * 2 + 1] + At[1];
            }
            else if (Voice->ChannelCount == 1)
            {
                At[0] = Gain * Samples[Source] + At[0];
                At[1] = Gain * Samples[Source] + At[1];
            }
        }
        else
        {
            f32 *At = Out->Samples + Frame;
            if (Voice->ChannelCount == 2)
            {
                *At = (Samples[Source * 2 + 1] + Samples[Source * 2]) * Gain * 0.5f + *At;
            }
            else if (Voice->ChannelCount == 1)
            {
                *At = Gain * Samples[Source] + *At;
            }
        }
        Voice->Position += Advance;
    }
}

void MixSounds(AudioState *Audio, SoundOutputBuffer *Out)
{
    if (!Out || !Out->Samples || Out->FrameCount <= 0 || Out->ChannelCount <= 0 || Out->SamplesPerSecond <= 0)
    {
        return;
    }
    u16 *Link = &Audio->FirstPlaying;
    while (*Link)
    {
        u16 Id = *Link;
        if (Id > MaxVoiceCount)
        {
            *Link = 0; // a damaged link ends the list rather than reading past the table
            break;
        }
        PlayingSound *Voice = Audio->Voices + (Id - 1);
        i64 End = (i64)Voice->FrameCount * AudioPositionUnitsPerFrame;

        // The frames of this call are the output frames the voice has left at its
        // step per output frame (the rate ratio included), so a voice faster than the
        // output ends inside the call instead of wrapping round to its start, and a
        // slower one plays on into the next call without a gap. A voice that cannot
        // move forward at all would hold its id forever: it is done.
        bool CannotAdvance = false;
        i64 Step = (i64)((f32)AudioPositionUnitsPerFrame * Voice->Speed);
        if (Step != 0)
        {
            i64 Advance = OutputFrameAdvance(Voice, Out);
            i64 Distance = End - Voice->Position;
            i64 Remaining = Advance > 0 && Distance > 0 ? (Distance + Advance - 1) / Advance : 0;
            u32 FrameCount = (u32)(Remaining < (i64)Out->FrameCount ? Remaining : (i64)Out->FrameCount);
            if (FrameCount > 0 && Voice->Samples)
            {
                MixVoice(Voice, Out, FrameCount, Audio->MasterVolume * Voice->Volume);
            }
            CannotAdvance = Advance <= 0 || !Voice->Samples;
        }

        if (Voice->Position >= End || CannotAdvance)
        {
            if (Audio->FreeIdCount < MaxVoiceCount)
            {
                Audio->FreeIds[Audio->FreeIdCount++] = Id;
            }
            *Link = Voice->Next;
        }
        else
        {
            Link = &Voice->Next;
        }
    }
}
