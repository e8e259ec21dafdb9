// host_audio.cpp - the host's audio output: opening the device at start-up and
// topping it up with the game's mix once per frame.
//
// Not built yet: the audio device work fills these in (device open and re-open
// after a loss, the free-space rule, the SoundOutputBuffer handed to the game).
// Until then the host runs silent and GameGenerateAudioSamples is never called.
#include "host.h"

struct AudioOutput
{
    bool Initialized;
    bool DeviceLost;
};

// Start-up: the audio system, then the device.
void StartAudioOutput(AudioOutput *Output)
{
    (void)Output;
}

// Each frame after the game's update: re-open a lost device, mix into its free space.
void UpdateAudioOutput(AudioOutput *Output, GameMemory *Memory, GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    (void)Output;
    (void)Memory;
    (void)GenerateAudioSamples;
}
