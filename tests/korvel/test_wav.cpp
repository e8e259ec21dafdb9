// LoadWav: the accepted encodings, the rejected files, and a chunk walk that
// never leaves the file.
#include "korvel_fixture.h"
#include "wav_builder.h"
#include <gtest/gtest.h>

// Builds small WAV files in memory with WavBuilder, runs LoadWav over them and compares the
// returned sound with values worked out by hand. Each load converts its samples to f32 in an
// ArenaBox that the test owns, so a Sound may be read only while its box lives. Tests of good
// files go through Load, while those that need the rejection reason call LoadWav directly with a
// WavRejection to fill. Within the box, Memory is declared before Arena because the arena is set
// up over the vector's bytes; copying a box would leave the copy's arena on the first box's
// memory.
struct ArenaBox
{
    std::vector<u8> Memory;
    MemoryArena Arena;
    explicit ArenaBox(u64 Size = 1 << 20) : Memory(Size) { InitializeArena(&Arena, Size, Memory.data()); }
};

// Loads from an exact-size heap copy, so a read past the file is caught by the
// address sanitizer.
static LoadedSound Load(MemoryArena *Arena, const std::string &File)
{
    // The copy is freed on return, before the caller reads a sample, so this also catches samples
    // that still point into the file instead of the arena.
    std::vector<u8> Copy(File.begin(), File.end());
    return LoadWav(Arena, Copy.data(), (u32)Copy.size());
}

TEST(LoadWav, Pcm16MonoUsesTheLargestPositiveValueAsFullScale)
{
    ArenaBox Box;
    WavBuilder Wav;
    Wav.Format(1, 1, 44100, 16).Data(Bytes16({32767, 0, -32768}));
    LoadedSound Sound = Load(&Box.Arena, Wav.File());
    ASSERT_NE(Sound.Samples, nullptr);
    EXPECT_EQ(Sound.FrameCount, 3u);
    EXPECT_EQ(Sound.ChannelCount, 1u);
    EXPECT_EQ(Sound.SampleRate, 44100u);
    EXPECT_EQ(Sound.Encoding, SoundEncoding_Pcm16);
    EXPECT_EQ(Sound.Samples[0], 1.0f);
    EXPECT_EQ(Sound.Samples[1], 0.0f);
    // Dividing by 32767 makes the top value exactly 1, but the negative range is one step longer,
    // so -32768 gives about -1.00003. The result is not clamped, and code that uses the samples
    // must accept values slightly below -1.
    EXPECT_EQ(Sound.Samples[2], -32768.0f / 32767.0f);
    EXPECT_LT(Sound.Samples[2], -1.0f);
}

TEST(LoadWav, Pcm24StereoSignExtendsFromTheThirdByte)
{
    ArenaBox Box;
    WavBuilder Wav;
    // Two frames: (max, min), (1, -1).
    Wav.Format(1, 2, 22050, 24).Data(std::string("\xFF\xFF\x7F" "\x00\x00\x80" "\x01\x00\x00" "\xFF\xFF\xFF", 12));
    // The explicit length 12 above is needed because the data holds zero bytes, at which a plain C
    // string would end.
    LoadedSound Sound = Load(&Box.Arena, Wav.File());
    ASSERT_NE(Sound.Samples, nullptr);
    EXPECT_EQ(Sound.FrameCount, 2u) << "data size / 6";
    EXPECT_EQ(Sound.Encoding, SoundEncoding_Pcm24);
    EXPECT_EQ(Sound.Samples[0], 1.0f);
    // Bytes 00 00 80 form 0x800000, whose top bit is the sign, hence -8388608. Likewise FF FF FF
    // is -1; without sign extension it would be 16777215 and come out near 2.
    EXPECT_EQ(Sound.Samples[1], -8388608.0f / 8388607.0f);
    EXPECT_EQ(Sound.Samples[2], 1.0f / 8388607.0f);
    EXPECT_EQ(Sound.Samples[3], -1.0f / 8388607.0f);
}

TEST(LoadWav, FloatSamplesComeOutBitForBit)
{
    ArenaBox Box;
    const f32 Values[] = {0.5f, -1.25f, 3.0e-39f /* denormal */, -0.0f};
    std::string Data((const char *)Values, sizeof(Values));
    WavBuilder Wav;
    Wav.Format(3, 2, 48000, 32).Data(Data);
    LoadedSound Sound = Load(&Box.Arena, Wav.File());
    ASSERT_NE(Sound.Samples, nullptr);
    EXPECT_EQ(Sound.FrameCount, 2u);
    EXPECT_EQ(Sound.Encoding, SoundEncoding_Float32);
    // Compared as bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign. The
    // -1.25 also shows that float input is not clamped.
    EXPECT_EQ(memcmp(Sound.Samples, Values, sizeof(Values)), 0);
}

TEST(LoadWav, ChunkWalk)
{
    struct Case
    {
        const char *Name;
        WavBuilder Wav;
        u64 Frames;
        // Together with Frames this tells which data chunk was loaded, since files with several
        // give each a different first value or length.
        f32 FirstSample;
    };
    // In the fmt case the 8-bit format comes last but is not accepted, so the 11025 Hz mono one
    // before it holds: 4 data bytes make 2 frames, where the stereo one would make 1. In the wrap
    // case the size is 0xFFFFFFF8; adding the 8-byte chunk header gives 2^32, so a 32-bit offset
    // would come back to the same chunk and never advance. The walk must end there and keep the 1
    // frame already found, not the 3 behind it.
    Case Cases[] = {
        {"other chunks are skipped by their size",
         WavBuilder().Format(1, 1, 8000, 16).Chunk("LIST", std::string(9, 'x')).Chunk("cue ", "abcd").Data(Bytes16({16384})), 1,
         16384.0f / 32767.0f},
        {"a partial frame at the end is dropped", WavBuilder().Format(1, 1, 8000, 16).Data(std::string(7, '\0')), 3, 0.0f},
        {"the last accepted fmt counts",
         WavBuilder().Format(1, 2, 8000, 16).Format(1, 1, 11025, 16).Format(1, 1, 8000, 8).Data(Bytes16({-1, 2})), 2,
         -1.0f / 32767.0f},
        {"the last data counts", WavBuilder().Format(1, 1, 8000, 16).Data(Bytes16({1})).Data(Bytes16({5, 6})), 2, 5.0f / 32767.0f},
        {"data before fmt", WavBuilder().Data(Bytes16({7})).Format(1, 1, 8000, 16), 1, 7.0f / 32767.0f},
        {"a huge chunk after the data ends the walk",
         WavBuilder().Format(1, 1, 8000, 16).Data(Bytes16({9})).Raw("junk\xff\xff\xff\xffzz"), 1, 9.0f / 32767.0f},
        {"a chunk size that would wrap a 32-bit offset",
         WavBuilder().Format(1, 1, 8000, 16).Data(Bytes16({3})).Raw("junk\xf8\xff\xff\xff").Data(Bytes16({4, 4, 4})), 1,
         3.0f / 32767.0f},
    };
    for (Case &C : Cases)
    {
        ArenaBox Box;
        LoadedSound Sound = Load(&Box.Arena, C.Wav.File());
        // A null here must end the test, as Samples[0] is read below.
        ASSERT_NE(Sound.Samples, nullptr) << C.Name;
        EXPECT_EQ(Sound.FrameCount, C.Frames) << C.Name;
        EXPECT_EQ(Sound.Samples[0], C.FirstSample) << C.Name;
    }
}

TEST(LoadWav, RejectedFilesGiveTheEmptySoundTakeNothingAndSayWhy)
{
    struct Case
    {
        const char *Name;
        // Finished bytes rather than a builder, so that a case can cut or patch a good file with
        // substr.
        std::string File;
        WavRejection Why;
    };
    std::string Good = WavBuilder().Format(1, 1, 8000, 16).Data(Bytes16({1, 2})).File();
    // The first 12 bytes hold both the RIFF and WAVE tags, yet a file cut there or at 20 bytes
    // still counts as no RIFF WAVE file. The case with a cut fmt puts its data chunk first, which
    // makes the file long enough to get past that check and fail for its missing format instead.
    Case Cases[] = {
        {"empty", "", WavRejection_NotRiffWave},
        {"12 bytes", Good.substr(0, 12), WavRejection_NotRiffWave},
        {"20 bytes", Good.substr(0, 20), WavRejection_NotRiffWave},
        {"not RIFF", "RIFX" + Good.substr(4), WavRejection_NotRiffWave},
        {"not WAVE", Good.substr(0, 8) + "WAVF" + Good.substr(12), WavRejection_NotRiffWave},
        {"random bytes", std::string("\x93\x07\xe1\x5c\x00\xff\x42\x18\x9a\x7b\x31\xc4\x00\x00\x5e\x66\xd2\x0f"
                                     "\x88\x19\x2a\xb7", 22),
         WavRejection_NotRiffWave},
        {"cut to 100 bytes inside its samples",
         WavBuilder().Format(1, 1, 8000, 16).Data(std::string(400, '\x11')).File().substr(0, 100),
         WavRejection_DataPastEnd},
        {"8-bit PCM", WavBuilder().Format(1, 1, 8000, 8).Data("ab").File(), WavRejection_NoAcceptedFormat},
        {"32-bit integer PCM", WavBuilder().Format(1, 1, 8000, 32).Data("abcd").File(), WavRejection_NoAcceptedFormat},
        {"64-bit float", WavBuilder().Format(3, 1, 8000, 64).Data("abcdefgh").File(), WavRejection_NoAcceptedFormat},
        {"extensible tag", WavBuilder().Format(0xFFFE, 1, 8000, 16).Data("ab").File(), WavRejection_NoAcceptedFormat},
        {"no fmt", WavBuilder().Data(Bytes16({1, 2})).File(), WavRejection_NoAcceptedFormat},
        {"no data", WavBuilder().Format(1, 1, 8000, 16).File(), WavRejection_NoData},
        {"zero channels", WavBuilder().Format(1, 0, 8000, 16).Data(Bytes16({1, 2})).File(), WavRejection_NoChannelsOrRate},
        {"zero sample rate", WavBuilder().Format(1, 1, 0, 16).Data(Bytes16({1, 2})).File(), WavRejection_NoChannelsOrRate},
        {"data claims more than the file",
         WavBuilder().Format(1, 1, 8000, 16).Raw(std::string("data\x08\x00\x00\x00", 8) + "abcd").File(),
         WavRejection_DataPastEnd},
        {"data size near 2^32",
         WavBuilder().Format(1, 1, 8000, 16).Raw(std::string("data\xff\xff\xff\xff", 8) + "abcd").File(),
         WavRejection_DataPastEnd},
        {"fmt cut short by the end of the file",
         WavBuilder().Data(Bytes16({1})).Raw(std::string("fmt \x10\x00\x00\x00\x01\x00", 10)).File(),
         WavRejection_NoAcceptedFormat},
    };
    for (const Case &C : Cases)
    {
        ArenaBox Box;
        // For the empty case data() may be null, so LoadWav must cope with size 0 without reading.
        std::vector<u8> Copy(C.File.begin(), C.File.end());
        WavRejection Why = WavRejection_None;
        LoadedSound Sound = LoadWav(&Box.Arena, Copy.data(), (u32)Copy.size(), &Why);
        EXPECT_EQ(Sound.Samples, nullptr) << C.Name;
        EXPECT_EQ(Sound.FrameCount, 0u) << C.Name;
        EXPECT_EQ(Sound.ChannelCount, 0u) << C.Name;
        EXPECT_EQ(Sound.SampleRate, 0u) << C.Name;
        // A rejected file must leave the arena as it was, or each failed load would use up room
        // for good.
        EXPECT_EQ(Box.Arena.Used, 0u) << C.Name;
        EXPECT_EQ(Why, C.Why) << C.Name << ": " << WavRejectionLines[Why];
    }

    // A sound it loads says no reason.
    ArenaBox Box;
    std::vector<u8> Copy(Good.begin(), Good.end());
    // Starts as a reason on purpose: the check below passes only if a successful load writes
    // WavRejection_None itself.
    WavRejection Why = WavRejection_NoData;
    EXPECT_NE(LoadWav(&Box.Arena, Copy.data(), (u32)Copy.size(), &Why).Samples, nullptr);
    EXPECT_EQ(Why, WavRejection_None);
}

TEST(LoadWav, MoreThanTwoChannelsConvertEverySample)
{
    ArenaBox Box;
    WavBuilder Wav;
    Wav.Format(1, 3, 8000, 16).Data(Bytes16({1, 2, 3, 4, 5, 6}));
    LoadedSound Sound = Load(&Box.Arena, Wav.File());
    // 12 data bytes at 3 channels of 2 bytes make 2 frames. FrameCount counts frames, not samples,
    // so Samples holds FrameCount * ChannelCount = 6 values, interleaved in file order.
    ASSERT_EQ(Sound.FrameCount, 2u);
    ASSERT_EQ(Sound.ChannelCount, 3u);
    for (int Index = 0; Index < 6; ++Index)
    {
        EXPECT_EQ(Sound.Samples[Index], (f32)(Index + 1) / 32767.0f) << Index;
    }
}

TEST(LoadWav, ArenaWithoutRoomGivesTheEmptySound)
{
    CapturedLog Log;
    // The five 16-bit samples take 10 bytes in the file but 20 as f32, so they miss the 16-byte
    // arena only after conversion is counted.
    ArenaBox Box(16);
    WavBuilder Wav;
    Wav.Format(1, 1, 8000, 16).Data(Bytes16({1, 2, 3, 4, 5}));
    std::string File = Wav.File();
    std::vector<u8> Copy(File.begin(), File.end());
    WavRejection Why = WavRejection_None;
    LoadedSound Sound = LoadWav(&Box.Arena, Copy.data(), (u32)Copy.size(), &Why);
    EXPECT_EQ(Why, WavRejection_NoRoom);
    EXPECT_EQ(Sound.Samples, nullptr);
    EXPECT_EQ(Sound.FrameCount, 0u);
    EXPECT_EQ(Box.Arena.Used, 0u);
    // The arena reports the failed push itself, and exactly once; Log has to exist before the load
    // to catch that line.
    EXPECT_EQ(Log.Count("arena is full"), 1u);
}
