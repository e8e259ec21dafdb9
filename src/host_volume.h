// host_volume.h - the host's own output volume: the keys that set it, the gain
// on what the host hands the audio device, and the level shown on the picture
// for a moment after each change.
//
// The game never sees it. It mixes at its own level as always and the host scales
// the finished mix on its way to the device, so the game's state, replays and the
// loop of a moment are the same at any volume. Nothing is kept between runs.
#pragma once

#include "game_interface.h"
#include "engine_renderer.h"

// Full scale, in steps of a tenth.
#define VolumeFullLevel 10u
// How many pictures the level stays on after a change: two seconds at 60 a second.
#define VolumeShownPictures 120u

struct OutputVolume
{
    u32 Level;        // tenths of full scale, 0 .. VolumeFullLevel
    bool Muted;       // silent whatever the level, which is kept for the unmute
    u32 PicturesLeft; // pictures of play the level is still shown in
};

// The run's volume: full and not muted at start.
extern OutputVolume HostVolume;

// A key pressed (its virtual-key code): minus and keypad minus one step down,
// equals and keypad plus one step up (either one unmutes first), M mutes or
// unmutes; each shows the level again. False for any other key.
bool VolumeKeyPressed(OutputVolume *Volume, u32 Code);

// What a sample is multiplied by: 0 when muted, else Level tenths.
f32 OutputGain(const OutputVolume *Volume);

// Multiplies Count samples by Gain (0..1, so within +-1 they stay within it).
void ScaleAudioSamples(f32 *Samples, u32 Count, f32 Gain);

// "Volume 70%" or "Muted" into Text while the level is shown; else null.
const char *VolumeLevelWord(const OutputVolume *Volume, char *Text, u32 Size);

// During play: the level in the picture's top centre while it is shown, appended
// to the frame's closed list; each picture counts towards its time.
void AppendVolumeLevel(OutputVolume *Volume, RenderCommands *Commands);
