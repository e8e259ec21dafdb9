// test_host_volume.cpp - the host's output volume: its keys as the window
// reports them, the level shown for a number of pictures, and the game's mix as
// the device gets it at each level (clamped first, never past +-1, the game
// asked all the same).
#include "host.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

// Every case starts at full volume, as a run does, and leaves it so for the
// other tests of this program.
class HostVolumeTest : public ::testing::Test
{
  protected:
    void SetUp() override { HostVolume = {VolumeFullLevel, false, 0}; }
    void TearDown() override { HostVolume = {VolumeFullLevel, false, 0}; }
};

struct KeyPress
{
    u32 Code;
    bool WasDown; // an auto-repeat
};

TEST_F(HostVolumeTest, KeysStepTheLevelWithinItsRangeAndMuteKeepsItForTheUnmute)
{
    const KeyPress Minus = {VirtualKey_Minus, false}, Equals = {VirtualKey_Equals, false},
                   PadMinus = {VirtualKey_KeypadMinus, false}, PadPlus = {VirtualKey_KeypadPlus, false},
                   M = {VirtualKey_M, false}, MinusRepeat = {VirtualKey_Minus, true};
    const struct
    {
        const char *Name;
        std::vector<KeyPress> Presses;
        u32 Level;
        bool Muted;
        const char *Word;
    } Cases[] = {
        {"three steps down", {Minus, Minus, Minus}, 7, false, "Volume 70%"},
        {"the keypad's keys too", {PadMinus, PadMinus, PadPlus}, 9, false, "Volume 90%"},
        {"not below silence", std::vector<KeyPress>(12, Minus), 0, false, "Volume 0%"},
        {"not past full", {Equals, Equals}, 10, false, "Volume 100%"},
        {"down and up again", {Minus, Minus, Minus, Minus, Minus, Equals, Equals}, 7, false, "Volume 70%"},
        {"repeats of a held key are no steps", {Minus, MinusRepeat, MinusRepeat}, 9, false, "Volume 90%"},
        {"mute", {Minus, Minus, M}, 8, true, "Muted"},
        {"unmute returns to the level before", {Minus, Minus, Minus, M, M}, 7, false, "Volume 70%"},
        {"a step while muted unmutes from the level kept", {Minus, Minus, Minus, M, Minus}, 6, false,
         "Volume 60%"},
        {"up while muted", {Minus, M, Equals}, 10, false, "Volume 100%"},
    };
    for (const auto &Case : Cases)
    {
        HostVolume = {VolumeFullLevel, false, 0};
        GameInput Input = {};
        RedrawRequested = false;
        for (const KeyPress &Press : Case.Presses)
        {
            EXPECT_EQ(ProcessKeyMessage(&Input, Press.Code, true, Press.WasDown, false), 0u) << Case.Name;
            ProcessKeyMessage(&Input, Press.Code, false, true, false);
        }
        EXPECT_EQ(HostVolume.Level, Case.Level) << Case.Name;
        EXPECT_EQ(HostVolume.Muted, Case.Muted) << Case.Name;
        char Text[32];
        const char *Word = VolumeLevelWord(&HostVolume, Text, sizeof(Text));
        ASSERT_NE(Word, nullptr) << Case.Name;
        EXPECT_STREQ(Word, Case.Word) << Case.Name;
        EXPECT_TRUE(RedrawRequested) << Case.Name << ": a paused picture is drawn again with the level";
        for (u32 Slot = 0; Slot < GameKeyCount; ++Slot)
        {
            ASSERT_EQ(Input.Keys[Slot].TransitionCount, 0) << Case.Name << ": the game's keys are untouched";
        }
    }
    RedrawRequested = false;
}

TEST_F(HostVolumeTest, OtherKeysLeaveTheVolumeAndItsDisplayAlone)
{
    GameInput Input = {};
    HostVolume.Level = 4;
    const u32 Codes[] = {VirtualKey_Space, VirtualKey_L, 'N', VirtualKey_Enter, 0xBC, 0xBE, 0x6A};
    for (u32 Code : Codes)
    {
        EXPECT_FALSE(VolumeKeyPressed(&HostVolume, Code)) << Code;
        ProcessKeyMessage(&Input, Code, true, false, false);
    }
    EXPECT_EQ(HostVolume.Level, 4u);
    EXPECT_FALSE(HostVolume.Muted);
    EXPECT_EQ(HostVolume.PicturesLeft, 0u);
    char Text[32];
    EXPECT_EQ(VolumeLevelWord(&HostVolume, Text, sizeof(Text)), nullptr);
    LoopKeyPresses = 0;
}

TEST_F(HostVolumeTest, TheLevelShowsForItsNumberOfPicturesOfPlayThenGoes)
{
    // No font and no picture: nothing is drawn, but each picture still counts.
    static RenderCommands Commands = {};
    static u8 Buffer[4096];
    Commands.PushBufferBase = Buffer;
    Commands.PushBufferSize = sizeof(Buffer);
    Commands.PushBufferEnd = Buffer;

    ASSERT_TRUE(VolumeKeyPressed(&HostVolume, VirtualKey_Minus));
    char Text[32];
    for (u32 Picture = 0; Picture < VolumeShownPictures; ++Picture)
    {
        ASSERT_NE(VolumeLevelWord(&HostVolume, Text, sizeof(Text)), nullptr) << "picture " << Picture;
        AppendVolumeLevel(&HostVolume, &Commands);
    }
    EXPECT_EQ(VolumeLevelWord(&HostVolume, Text, sizeof(Text)), nullptr);
    AppendVolumeLevel(&HostVolume, &Commands);
    EXPECT_EQ(HostVolume.PicturesLeft, 0u) << "no count below nothing";
    EXPECT_EQ(Commands.PushBufferEnd, Buffer) << "nothing to draw with";

    // Another key starts the time again; a text too small for the word is cut, never overrun.
    ASSERT_TRUE(VolumeKeyPressed(&HostVolume, VirtualKey_M));
    EXPECT_EQ(HostVolume.PicturesLeft, VolumeShownPictures);
    char Small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_STREQ(VolumeLevelWord(&HostVolume, Small, 3), "Mu");
    EXPECT_EQ(Small[3], 'x');
}

//
// The mix on its way to the device, through the real output with a device of
// fixed size that keeps what it is handed
//

static std::vector<f32> DeviceBuffer;
static std::vector<f32> Played;
static std::vector<f32> GameMix;
static int GameCalls;

static BackendAudioOpenResult FixedOpen(BackendAudioFormat *Format)
{
    *Format = {48000, 4, 2, 8, 0};
    DeviceBuffer.assign(16, 0.0f);
    return BackendAudioOpen_Opened;
}
static bool EmptyQueue(i32 *Frames)
{
    *Frames = 0;
    return true;
}
static f32 *DeviceBufferOf(i32) { return DeviceBuffer.data(); }
static bool KeepPlayed(i32 FrameCount)
{
    Played.assign(DeviceBuffer.begin(), DeviceBuffer.begin() + FrameCount * 2);
    return true;
}
static void CloseNothing() {}

static GAME_GENERATE_AUDIO_SAMPLES(FixedGame)
{
    (void)Memory;
    ++GameCalls;
    for (i32 Index = 0; Index < SoundBuffer->FrameCount * SoundBuffer->ChannelCount && Index < (i32)GameMix.size();
         ++Index)
    {
        SoundBuffer->Samples[Index] += GameMix[(size_t)Index];
    }
}

TEST_F(HostVolumeTest, TheDeviceGetsTheClampedMixAtTheHostsVolume)
{
    // Quiet, loud past full scale both ways, at full scale, not a number, endless.
    const f32 Inf = INFINITY;
    GameMix = {0.5f, 1.5f, -2.0f, -1.0f, 1.0f, NAN, Inf, -Inf, 1e30f, -0.25f, 0.0f, 0.1f, -0.1f, 3.0f, -3.0f, 0.75f};
    const std::vector<f32> Clamped = {0.5f,   1.0f,  -1.0f, -1.0f, 1.0f, 0.0f,  1.0f, -1.0f,
                                      1.0f,   -0.25f, 0.0f, 0.1f,  -0.1f, 1.0f, -1.0f, 0.75f};
    const struct
    {
        OutputVolume Volume;
        f32 Gain;
    } Cases[] = {
        {{10, false, 0}, 1.0f},  {{7, false, 0}, 0.7f},  {{1, false, 0}, 0.1f},
        {{0, false, 0}, 0.0f},   {{10, true, 0}, 0.0f},  {{7, true, 0}, 0.0f},
        {{25, false, 0}, 1.0f}, // a level past full plays at full, never louder
    };
    AudioOutput Output = {};
    Output.Device = {FixedOpen, EmptyQueue, DeviceBufferOf, KeepPlayed, CloseNothing};
    GameMemory Memory = {};
    ASSERT_EQ(InitAudioOutput(&Output), 1);
    for (const auto &Case : Cases)
    {
        std::string Name = std::to_string(Case.Volume.Level) + (Case.Volume.Muted ? " muted" : "");
        HostVolume = Case.Volume;
        GameCalls = 0;
        Played.clear();
        ASSERT_EQ(UpdateAudioOutput(&Output, &Memory, FixedGame), 8) << Name;
        EXPECT_EQ(GameCalls, 1) << Name << ": the game mixes as always";
        ASSERT_EQ(Played.size(), Clamped.size()) << Name;
        for (size_t Index = 0; Index < Played.size(); ++Index)
        {
            EXPECT_FLOAT_EQ(Played[Index], Clamped[Index] * Case.Gain) << Name << ", sample " << Index;
            EXPECT_TRUE(Played[Index] >= -1.0f && Played[Index] <= 1.0f) << Name << ", sample " << Index;
        }
    }
    // At full volume the mix goes out bit for bit as clamped.
    HostVolume = {VolumeFullLevel, false, 0};
    UpdateAudioOutput(&Output, &Memory, FixedGame);
    EXPECT_EQ(Played, Clamped);
}
