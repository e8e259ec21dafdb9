// The mixer: voices started by PlaySound, summed by MixSounds into the host's
// buffer at any channel count and rate, retired at their end, ids reused.
#include "korvel_fixture.h"
#include <gtest/gtest.h>
#include <vector>

// A sound whose samples the test owns; frame f of channel c holds a value that
// tells frames and channels apart.
struct TestSound
{
    std::vector<f32> Samples;
    LoadedSound Sound = {};

    TestSound(u64 Frames, u64 Channels, u64 Rate)
    {
        for (u64 Frame = 0; Frame < Frames; ++Frame)
        {
            for (u64 Channel = 0; Channel < Channels; ++Channel)
            {
                Samples.push_back(0.001f * (f32)(Frame + 1) + (Channel ? 0.5f : 0.0f));
            }
        }
        Sound = LoadedSound{Samples.empty() ? 0 : Samples.data(), Rate, Frames, Channels, SoundEncoding_Float32};
    }
    f32 At(u64 Frame, u64 Channel = 0) const { return Samples[Frame * Sound.ChannelCount + Channel]; }
};

// The host's zero-filled request.
struct Request
{
    std::vector<f32> Samples;
    SoundOutputBuffer Buffer;

    Request(i32 Frames, i32 Channels, i32 Rate = 48000) : Samples((size_t)(Frames * Channels), 0.0f)
    {
        Buffer = SoundOutputBuffer{Rate, Channels, Frames, Samples.data()};
    }
    f32 At(i32 Frame, i32 Channel = 0) const { return Samples[(size_t)(Frame * Buffer.ChannelCount + Channel)]; }
};

struct Mixer
{
    GameStateBox Box; // the mixer is GameState's Audio, mixed through the export
    AudioState *Audio = &Box.State->Audio;
    GameMemory Memory = {};

    Mixer()
    {
        Audio->MasterVolume = 0.8f;
        Memory.PermanentStorage = Box.State;
        Memory.PermanentStorageSize = sizeof(GameState);
    }
    void Mix(Request &R) { GameGenerateAudioSamples(&Memory, &R.Buffer); }
    u32 PlayingCount()
    {
        u32 Count = 0;
        for (u16 Id = Audio->FirstPlaying; Id; Id = Audio->Voices[Id - 1].Next)
        {
            ++Count;
        }
        return Count;
    }
};

TEST(Mixer, SilenceWithoutVoices)
{
    Mixer M;
    Request R(256, 2);
    M.Mix(R);
    for (f32 Sample : R.Samples)
    {
        ASSERT_EQ(Sample, 0.0f);
    }
}

TEST(Mixer, TwoVoicesOfOneSoundGiveTwiceTheSamples)
{
    TestSound Sound(300, 1, 48000);
    Mixer One, Two;
    EXPECT_EQ(PlaySound(One.Audio, &Sound.Sound), 1);
    EXPECT_EQ(PlaySound(Two.Audio, &Sound.Sound), 1);
    EXPECT_EQ(PlaySound(Two.Audio, &Sound.Sound), 2);
    EXPECT_EQ(Two.Audio->FirstPlaying, 2) << "the newest voice leads the list";
    Request A(200, 2), B(200, 2);
    One.Mix(A);
    Two.Mix(B);
    for (i32 Frame = 0; Frame < 200; ++Frame)
    {
        f32 Single = 0.8f * Sound.At((u64)Frame);
        ASSERT_EQ(A.At(Frame, 0), Single) << Frame;
        ASSERT_EQ(B.At(Frame, 0), Single + Single) << Frame;
        ASSERT_EQ(B.At(Frame, 1), Single + Single) << Frame;
    }
}

// Mono and stereo folded into 1, 2 and 6 output channels; channels 2 and up untouched.
TEST(Mixer, ChannelFolding)
{
    struct Case
    {
        u64 SoundChannels;
        i32 OutChannels;
    } Cases[] = {{1, 1}, {1, 2}, {1, 6}, {2, 1}, {2, 2}, {2, 6}};
    for (const Case &C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.SoundChannels << " into " << C.OutChannels);
        TestSound Sound(64, C.SoundChannels, 44100);
        Mixer M;
        PlaySound(M.Audio, &Sound.Sound);
        Request R(64, C.OutChannels, 44100);
        M.Mix(R);
        for (i32 Frame = 0; Frame < 64; ++Frame)
        {
            f32 Left = Sound.At((u64)Frame, 0);
            f32 Right = Sound.At((u64)Frame, C.SoundChannels - 1);
            if (C.OutChannels == 1)
            {
                f32 Expected = C.SoundChannels == 2 ? (Right + Left) * 0.8f * 0.5f : 0.8f * Left;
                ASSERT_EQ(R.At(Frame), Expected) << Frame;
                continue;
            }
            ASSERT_EQ(R.At(Frame, 0), 0.8f * Left) << Frame;
            ASSERT_EQ(R.At(Frame, 1), 0.8f * Right) << Frame;
            for (i32 Channel = 2; Channel < C.OutChannels; ++Channel)
            {
                ASSERT_EQ(R.At(Frame, Channel), 0.0f) << Frame << " channel " << Channel;
            }
        }
    }
}

TEST(Mixer, ThousandFramesInRequestsOf800EndInTheSecondCall)
{
    TestSound Sound(1000, 1, 48000);
    Mixer M;
    PlaySound(M.Audio, &Sound.Sound);
    Request First(800, 1), Second(800, 1);
    M.Mix(First);
    EXPECT_EQ(First.At(799), 0.8f * Sound.At(799));
    EXPECT_EQ(M.PlayingCount(), 1u);
    M.Mix(Second);
    EXPECT_EQ(Second.At(0), 0.8f * Sound.At(800));
    EXPECT_EQ(Second.At(199), 0.8f * Sound.At(999));
    EXPECT_EQ(Second.At(200), 0.0f) << "nothing after the sound's end";
    EXPECT_EQ(M.PlayingCount(), 0u);
    ASSERT_EQ(M.Audio->FreeIdCount, 1u);
    EXPECT_EQ(M.Audio->FreeIds[0], 1);
}

TEST(Mixer, EmptySoundIsRetiredAtOnce)
{
    TestSound Empty(0, 0, 0);
    Mixer M;
    EXPECT_EQ(PlaySound(M.Audio, &Empty.Sound), 1);
    Request R(64, 2);
    M.Mix(R);
    EXPECT_EQ(M.PlayingCount(), 0u);
    EXPECT_EQ(M.Audio->FreeIdCount, 1u);
    for (f32 Sample : R.Samples)
    {
        ASSERT_EQ(Sample, 0.0f);
    }
}

TEST(Mixer, RetiredIdIsReusedBeforeANewOne)
{
    TestSound Short(10, 1, 48000), Long(10000, 1, 48000);
    Mixer M;
    EXPECT_EQ(PlaySound(M.Audio, &Short.Sound), 1);
    EXPECT_EQ(PlaySound(M.Audio, &Long.Sound), 2);
    EXPECT_EQ(PlaySound(M.Audio, &Long.Sound), 3);
    Request R(100, 2);
    M.Mix(R);
    EXPECT_EQ(M.PlayingCount(), 2u);
    EXPECT_EQ(PlaySound(M.Audio, &Long.Sound), 1) << "the first voice finished; its id comes back";
    EXPECT_EQ(M.Audio->IdsIssued, 3u);
    EXPECT_EQ(M.PlayingCount(), 3u);
}

// Half the output's rate: every source frame is heard twice. Twice the rate:
// every other frame. Either way the voice is retired once it has played through,
// also when slower than the output, which never quite reaches its end by whole
// output frames.
TEST(Mixer, OtherRatesPlayAtTheRightSpeedAndRetire)
{
    struct Case
    {
        u64 SoundRate;
        f32 SourceFramesPerOutputFrame;
    } Cases[] = {{24000, 0.5f}, {96000, 2.0f}, {44100, 44100.0f / 48000.0f}};
    for (const Case &C : Cases)
    {
        SCOPED_TRACE(C.SoundRate);
        TestSound Sound(1000, 1, C.SoundRate);
        Mixer M;
        PlaySound(M.Audio, &Sound.Sound);
        Request R(400, 1, 48000);
        M.Mix(R);
        for (i32 Frame = 0; Frame < 400; ++Frame)
        {
            u64 Source = (u64)(Frame * C.SourceFramesPerOutputFrame + 1e-3f) % 1000;
            ASSERT_EQ(R.At(Frame), 0.8f * Sound.At(Source)) << Frame;
        }
        int Calls = 1;
        while (M.PlayingCount() && Calls < 50)
        {
            Request More(400, 1, 48000);
            M.Mix(More);
            ++Calls;
        }
        EXPECT_EQ(M.PlayingCount(), 0u) << "retired after " << Calls << " calls";
        EXPECT_LT(Calls, 20);
        EXPECT_EQ(M.Audio->FreeIdCount, 1u);
    }
}

// Beyond 1024 voices the request is dropped; the playing ones are untouched.
TEST(Mixer, VoiceBeyondThePoolIsDropped)
{
    TestSound Sound(100, 1, 48000);
    Mixer M;
    for (u32 Index = 0; Index < MaxVoiceCount; ++Index)
    {
        ASSERT_EQ(PlaySound(M.Audio, &Sound.Sound), Index + 1);
    }
    EXPECT_EQ(PlaySound(M.Audio, &Sound.Sound), 0);
    EXPECT_EQ(M.Audio->IdsIssued, 1024u);
    EXPECT_EQ(M.Audio->FirstPlaying, 1024);
    EXPECT_EQ(M.PlayingCount(), 1024u);
    Request R(100, 1);
    M.Mix(R);
    EXPECT_NEAR(R.At(0), 1024 * 0.8f * Sound.At(0), 1e-4f) << "the sum is not clamped";
    EXPECT_EQ(M.PlayingCount(), 0u);
    // The list is walked from the newest voice, so id 1 was retired last and is reused first.
    EXPECT_EQ(PlaySound(M.Audio, &Sound.Sound), 1);
}

// The export mixes GameState's Audio only, and refuses storage too small to hold it.
TEST(Mixer, ExportRefusesStorageWithoutAGameState)
{
    TestSound Sound(100, 1, 48000);
    Mixer M;
    PlaySound(M.Audio, &Sound.Sound);
    M.Memory.PermanentStorageSize = sizeof(GameState) - 1;
    Request R(10, 1);
    M.Mix(R);
    EXPECT_EQ(R.At(0), 0.0f);
    EXPECT_EQ(M.PlayingCount(), 1u);
}

// Devices run at their own rate (44100 Hz is common, and the Windows build opens
// the device's): a sound mixed at another rate in requests of a frame's worth
// plays as one unbroken stream. Output frame i of the whole stream holds source
// frame i x step (the integer step per output frame), and nothing once that is past
// the sound's end: no gap where a call stops short, nothing from the sound's start
// where a call reaches its end.
TEST(Mixer, AtAnotherOutputRateASoundPlaysWholeWithoutGapsOrWrapping)
{
    struct Case
    {
        u64 SoundRate, SoundChannels;
        i32 OutRate, OutChannels;
    } Cases[] = {
        {48000, 1, 44100, 2}, // the game's shots on a 44100 Hz device
        {48000, 2, 44100, 2},
        {22050, 1, 44100, 1},
        {44100, 2, 48000, 2},
        {32000, 1, 44100, 6},
    };
    for (const Case &C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.SoundRate << " Hz x" << C.SoundChannels << " into " << C.OutRate
                                        << " Hz x" << C.OutChannels);
        TestSound Sound(2000, C.SoundChannels, C.SoundRate);
        Mixer M;
        PlaySound(M.Audio, &Sound.Sound);
        const i32 PerCall = C.OutRate / 60;
        std::vector<f32> Stream; // channel 0 of every output frame, call after call
        std::vector<f32> Right;  // channel 1, where there is one
        int Calls = 0;
        for (; Calls < 20; ++Calls)
        {
            Request R(PerCall, C.OutChannels, C.OutRate);
            M.Mix(R);
            for (i32 Frame = 0; Frame < PerCall; ++Frame)
            {
                Stream.push_back(R.At(Frame, 0));
                Right.push_back(C.OutChannels > 1 ? R.At(Frame, 1) : 0.0f);
            }
            if (M.PlayingCount() == 0)
            {
                break;
            }
        }
        ASSERT_EQ(M.PlayingCount(), 0u) << "retired";

        // Output frame i plays source frame i x SoundRate / OutRate, rounded down,
        // worked out exactly here; the mixer steps in millionths of a frame, so where
        // that lands on a whole frame it may still be a hair short of it.
        auto Mixed = [&](u64 Source) {
            f32 Left = Sound.At(Source, 0), Other = Sound.At(Source, C.SoundChannels - 1);
            return C.OutChannels == 1 && C.SoundChannels == 2 ? (Other + Left) * 0.8f * 0.5f : 0.8f * Left;
        };
        size_t Played = 0;
        for (size_t Frame = 0; Frame < Stream.size(); ++Frame)
        {
            u64 Whole = (u64)Frame * C.SoundRate / (u64)C.OutRate;
            bool HairShort = Whole > 0 && Whole - 1 < Sound.Sound.FrameCount &&
                             (u64)Frame * C.SoundRate % (u64)C.OutRate == 0 &&
                             Stream[Frame] == Mixed(Whole - 1);
            u64 Source = HairShort ? Whole - 1 : Whole;
            if (Source >= Sound.Sound.FrameCount)
            {
                ASSERT_EQ(Stream[Frame], 0.0f) << "output frame " << Frame << " lies past the sound's end";
                continue;
            }
            ++Played;
            ASSERT_EQ(Stream[Frame], Mixed(Source)) << "output frame " << Frame << " of call " << Frame / (size_t)PerCall;
            if (C.OutChannels > 1)
            {
                ASSERT_EQ(Right[Frame], 0.8f * Sound.At(Source, C.SoundChannels - 1)) << "output frame " << Frame;
            }
        }
        // The whole sound, at the output's rate.
        EXPECT_NEAR((double)Played, 2000.0 * C.OutRate / C.SoundRate, 1.0);
        EXPECT_EQ(Calls, (int)(Played / (size_t)PerCall)) << "retired in the call that played its end";
    }
}
