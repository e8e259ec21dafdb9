// host_volume.cpp - the host's output volume (host_volume.h): its keys, its gain
// and the level shown on the picture.
#include "host.h"

#include <stdio.h>

OutputVolume HostVolume = {VolumeFullLevel, false, 0};

bool VolumeKeyPressed(OutputVolume *Volume, u32 Code)
{
    switch (Code)
    {
    case VirtualKey_Minus:
    case VirtualKey_KeypadMinus:
        // From the level kept: a step while muted is a step from what was heard before.
        Volume->Muted = false;
        Volume->Level = Volume->Level > 0 ? Volume->Level - 1 : 0;
        break;
    case VirtualKey_Equals:
    case VirtualKey_KeypadPlus:
        Volume->Muted = false;
        Volume->Level = Volume->Level < VolumeFullLevel ? Volume->Level + 1 : VolumeFullLevel;
        break;
    case VirtualKey_M:
        Volume->Muted = !Volume->Muted;
        break;
    default:
        return false;
    }
    Volume->PicturesLeft = VolumeShownPictures;
    return true;
}

// Never past full scale, so the gain cannot raise a sample past +-1.
static u32 LevelWithinFull(const OutputVolume *Volume)
{
    return Volume->Level < VolumeFullLevel ? Volume->Level : VolumeFullLevel;
}

f32 OutputGain(const OutputVolume *Volume)
{
    return Volume->Muted ? 0.0f : (f32)LevelWithinFull(Volume) / (f32)VolumeFullLevel;
}

void ScaleAudioSamples(f32 *Samples, u32 Count, f32 Gain)
{
    // At full volume the mix goes out exactly as the game made it.
    if (Gain == 1.0f)
    {
        return;
    }
    for (u32 Index = 0; Index < Count; ++Index)
    {
        Samples[Index] *= Gain;
    }
}

const char *VolumeLevelWord(const OutputVolume *Volume, char *Text, u32 Size)
{
    if (!Volume->PicturesLeft || !Size)
    {
        return 0;
    }
    if (Volume->Muted)
    {
        snprintf(Text, Size, "Muted");
    }
    else
    {
        snprintf(Text, Size, "Volume %u%%", LevelWithinFull(Volume) * 100 / VolumeFullLevel);
    }
    return Text;
}

void AppendVolumeLevel(OutputVolume *Volume, RenderCommands *Commands)
{
    char Text[32];
    const char *Word = VolumeLevelWord(Volume, Text, sizeof(Text));
    if (!Word)
    {
        return;
    }
    AppendMarkerWord(Commands, Commands->PushBufferBase + Commands->PushBufferSize, Word, MarkerPlace_TopCentre);
    --Volume->PicturesLeft;
}
