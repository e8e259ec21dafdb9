// Pictures through DecodePicture, the header check and the decoder: a header that
// claims more than the limits is refused before the decoder runs, data that inflates
// past what its header claims is cut off at the decode's budget, and pictures up
// to the limits, in the heaviest format, and the game's own pictures decode.
#include "host.h"
#include "engine_picture_decode.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the repository's data directory"
#endif

// Deflate's bits: values from their lowest bit, Huffman codes from their highest.
struct BitWriter
{
    std::string Bytes;
    u32 Pending = 0;
    u32 PendingBits = 0;

    void Put(u32 Value, u32 Bits)
    {
        for (u32 Bit = 0; Bit < Bits; ++Bit)
        {
            Pending |= ((Value >> Bit) & 1) << PendingBits;
            if (++PendingBits == 8)
            {
                Bytes += (char)Pending;
                Pending = PendingBits = 0;
            }
        }
    }
    void PutCode(u32 Code, u32 Bits)
    {
        for (u32 Bit = Bits; Bit-- > 0;)
        {
            Put((Code >> Bit) & 1, 1);
        }
    }
    void Flush()
    {
        if (PendingBits)
        {
            Bytes += (char)Pending;
            Pending = PendingBits = 0;
        }
    }
};

static void PutBig32(std::string *To, u32 Value)
{
    for (int Shift = 24; Shift >= 0; Shift -= 8)
    {
        *To += (char)(Value >> Shift);
    }
}

// A zlib stream of Count zero bytes in one block of fixed codes: a literal 0, then
// copies of 258 bytes from one back (13 bits each), then literals.
static std::string ZeroZlib(u64 Count)
{
    BitWriter W;
    W.Bytes = "\x78\x01";
    W.Put(1, 1); // the last block
    W.Put(1, 2); // fixed codes
    u64 Left = Count;
    if (Left)
    {
        W.PutCode(0x30, 8); // literal 0
        --Left;
    }
    for (; Left >= 258; Left -= 258)
    {
        W.PutCode(0xC5, 8); // length 258
        W.PutCode(0, 5);    // distance 1
    }
    for (; Left; --Left)
    {
        W.PutCode(0x30, 8);
    }
    W.PutCode(0, 7); // end of block
    W.Flush();
    PutBig32(&W.Bytes, (u32)((Count % 65521) << 16 | 1));
    return W.Bytes;
}

static u32 Crc32(const std::string &Bytes)
{
    u32 Crc = 0xFFFFFFFFu;
    for (unsigned char C : Bytes)
    {
        Crc ^= C;
        for (int Bit = 0; Bit < 8; ++Bit)
        {
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1)));
        }
    }
    return ~Crc;
}

static std::string Chunk(const char *Type, const std::string &Data)
{
    std::string Out;
    PutBig32(&Out, (u32)Data.size());
    std::string Body = std::string(Type, 4) + Data;
    Out += Body;
    PutBig32(&Out, Crc32(Body));
    return Out;
}

struct PngShape
{
    u32 Width, Height, BitDepth, ColorType, Interlace;
};

static u32 BitsPerPixel(const PngShape &S)
{
    u32 Channels = S.ColorType == 2 ? 3 : S.ColorType == 4 ? 2 : S.ColorType == 6 ? 4 : 1;
    return Channels * S.BitDepth;
}

// The inflated size of a picture: each row of each pass with its filter byte.
static u64 RawSize(const PngShape &S)
{
    static const u32 Passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const u32 Whole[1][4] = {{0, 0, 1, 1}};
    const u32(*Table)[4] = S.Interlace ? Passes : Whole;
    u64 Size = 0;
    for (u32 Pass = 0; Pass < (S.Interlace ? 7u : 1u); ++Pass)
    {
        const u32 *P = Table[Pass];
        u64 W = S.Width > P[0] ? (S.Width - P[0] + P[2] - 1) / P[2] : 0;
        u64 H = S.Height > P[1] ? (S.Height - P[1] + P[3] - 1) / P[3] : 0;
        Size += W && H ? H * (1 + (W * BitsPerPixel(S) + 7) / 8) : 0;
    }
    return Size;
}

// A PNG of the shape whose data inflates to Inflated zero bytes (by default exactly
// what the shape needs: a black, transparent picture).
static std::string ZeroPng(const PngShape &S, u64 Inflated = ~0ull)
{
    std::string Header;
    PutBig32(&Header, S.Width);
    PutBig32(&Header, S.Height);
    Header += {(char)S.BitDepth, (char)S.ColorType, 0, 0, (char)S.Interlace};
    std::string Palette = S.ColorType == 3 ? Chunk("PLTE", std::string(3, '\0')) : "";
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Header) + Palette +
           Chunk("IDAT", ZeroZlib(Inflated == ~0ull ? RawSize(S) : Inflated)) + Chunk("IEND", "");
}

static u64 PeakResidentBytes()
{
    rusage Usage;
    getrusage(RUSAGE_SELF, &Usage);
    return (u64)Usage.ru_maxrss * 1024;
}

struct Decoded
{
    DecodedPicture Picture;
    std::string Reason;
};

static Decoded Decode(const std::string &File, const char *Name = "textures/made.png")
{
    Platform = MakePlatformApi();
    char Reason[PictureReasonSize] = "";
    DecodedPicture Picture =
        DecodePicture(Name, (const u8 *)File.data(), File.size(), PictureMaxSide, Reason, sizeof(Reason));
    return Decoded{Picture, Reason};
}

TEST(PictureDecode, AHeaderClaiming16384x16384IsRefusedBeforeTheDecoderRuns)
{
    // Whole and valid: decoded, it would be a 1 GiB picture.
    std::string File = ZeroPng(PngShape{16384, 16384, 8, 6, 0});
    ASSERT_LT(File.size(), Megabytes(8));
    u64 PeakBefore = PeakResidentBytes();
    Decoded D = Decode(File);
    EXPECT_EQ(D.Picture.Pixels, nullptr);
    EXPECT_NE(D.Reason.find("The picture is 16384 x 16384; at most 4096 on a side"), std::string::npos) << D.Reason;
    EXPECT_EQ(PictureDecoderUse.Blocks, 0u) << "the decoder took no memory: it never ran";
    EXPECT_LT(PeakResidentBytes() - PeakBefore, Megabytes(64));
    FreeDecodedPicture(&D.Picture);
}

TEST(PictureDecode, DataInflatingPastItsHeaderIsCutOffAtTheDecodesBudget)
{
    // A 16 x 16 picture whose data inflates to 256 MiB.
    std::string File = ZeroPng(PngShape{16, 16, 8, 6, 0}, Megabytes(256));
    ASSERT_LT(File.size(), Megabytes(2));
    u64 PeakBefore = PeakResidentBytes();
    Decoded D = Decode(File);
    EXPECT_EQ(D.Picture.Pixels, nullptr);
    EXPECT_NE(D.Reason.find("its data holds more than its header says"), std::string::npos) << D.Reason;
    EXPECT_TRUE(PictureDecoderUse.OverBudget);
    EXPECT_LE(PictureDecoderUse.Peak, PictureDecoderUse.Budget);
    EXPECT_LT(PictureDecoderUse.Budget, 2 * File.size() + Megabytes(1));
    EXPECT_EQ(PictureDecoderUse.InUse, 0u);
    EXPECT_LT(PeakResidentBytes() - PeakBefore, Megabytes(32));
    FreeDecodedPicture(&D.Picture);
}

// The budget is wide enough for any picture within the limits: the heaviest format
// (16-bit RGBA, interlaced) at the largest pixel count, the longest side, a palette.
TEST(PictureDecode, PicturesAtTheLimitsDecodeAndOneStepPastThemAreRefused)
{
    for (PngShape S : {PngShape{2048, 2048, 16, 6, 1}, PngShape{4096, 1024, 8, 4, 0}, PngShape{1, 4096, 8, 3, 1},
                       PngShape{640, 360, 16, 0, 0}})
    {
        Decoded D = Decode(ZeroPng(S));
        ASSERT_NE(D.Picture.Pixels, nullptr) << S.Width << " x " << S.Height << ": " << D.Reason;
        EXPECT_EQ(D.Picture.Width, S.Width);
        EXPECT_EQ(D.Picture.Height, S.Height);
        EXPECT_EQ(PictureDecoderUse.InUse, (u64)S.Width * S.Height * 4);
        FreeDecodedPicture(&D.Picture);
        EXPECT_EQ(PictureDecoderUse.InUse, 0u);
    }
    for (PngShape S : {PngShape{4097, 1, 8, 6, 0}, PngShape{1, 4097, 8, 6, 0}, PngShape{2048, 2049, 8, 0, 0}})
    {
        Decoded D = Decode(ZeroPng(S));
        EXPECT_EQ(D.Picture.Pixels, nullptr) << S.Width << " x " << S.Height;
        EXPECT_NE(D.Reason.find("The picture is " + std::to_string(S.Width) + " x " + std::to_string(S.Height)),
                  std::string::npos)
            << D.Reason;
        EXPECT_EQ(PictureDecoderUse.Blocks, 0u);
    }
}

TEST(PictureDecode, TheGamesPicturesDecode)
{
    DIR *Directory = opendir(TARNWICK_DATA_DIR "/textures");
    ASSERT_NE(Directory, nullptr);
    u32 Pictures = 0;
    while (dirent *Entry = readdir(Directory))
    {
        std::string Name = Entry->d_name;
        if (Name.size() < 4 || Name.compare(Name.size() - 4, 4, ".png") != 0)
        {
            continue;
        }
        std::string Path = TARNWICK_DATA_DIR "/textures/" + Name;
        FILE *File = fopen(Path.c_str(), "rb");
        ASSERT_NE(File, nullptr) << Path;
        std::string Bytes;
        char Chunk[65536];
        for (size_t Got; (Got = fread(Chunk, 1, sizeof(Chunk), File)) > 0;)
        {
            Bytes.append(Chunk, Got);
        }
        fclose(File);
        Decoded D = Decode(Bytes, Path.c_str());
        EXPECT_NE(D.Picture.Pixels, nullptr) << Path << ": " << D.Reason;
        EXPECT_GT(D.Picture.Width * D.Picture.Height, 0u) << Path;
        FreeDecodedPicture(&D.Picture);
        ++Pictures;
    }
    closedir(Directory);
    EXPECT_GE(Pictures, 3u);
}
