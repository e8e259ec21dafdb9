// The game's font through BakeFont, the check and the glyph packer: at every size the
// game asks for, the atlas and the glyph records are exactly those the packer alone
// makes of the file (the check only reads).
#include "host.h"
#include "engine_font_bake.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <vector>

#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the repository's data directory"
#endif

static std::vector<u8> ReadBytes(const char *Path)
{
    std::vector<u8> Bytes;
    FILE *File = fopen(Path, "rb");
    if (!File)
    {
        return Bytes;
    }
    u8 Chunk[65536];
    for (size_t Got; (Got = fread(Chunk, 1, sizeof(Chunk), File)) > 0;)
    {
        Bytes.insert(Bytes.end(), Chunk, Chunk + Got);
    }
    fclose(File);
    return Bytes;
}

TEST(FontBake, TheGameFontBakesExactlyAsThePackerAloneBakesIt)
{
    Platform = MakePlatformApi();
    std::vector<u8> Font = ReadBytes(TARNWICK_DATA_DIR "/fonts/arial.ttf");
    ASSERT_GT(Font.size(), 100000u);
    struct Case
    {
        f32 PixelHeight;
        u8 OversampleX, OversampleY;
    };
    // The game's two fonts, the overlay's, and others within the atlas.
    for (Case C : {Case{20, 2, 2}, Case{28, 2, 2}, Case{HostOverlayFontPixels, 2, 2}, Case{48, 1, 1}, Case{9, 3, 1}})
    {
        std::vector<u8> Checked(FontAtlasSize * FontAtlasSize, 0x5A), Alone(FontAtlasSize * FontAtlasSize);
        stbtt_packedchar CheckedGlyphs[FontGlyphCount] = {}, AloneGlyphs[FontGlyphCount] = {};
        char Reason[FontReasonSize] = "";
        ASSERT_TRUE(BakeFont(Font.data(), Font.size(), C.PixelHeight, C.OversampleX, C.OversampleY, Checked.data(),
                             CheckedGlyphs, Reason, sizeof(Reason)))
            << C.PixelHeight << ": " << Reason;

        stbtt_pack_context Pack;
        ASSERT_TRUE(stbtt_PackBegin(&Pack, Alone.data(), (int)FontAtlasSize, (int)FontAtlasSize, 0, 1, 0));
        stbtt_PackSetOversampling(&Pack, C.OversampleX, C.OversampleY);
        stbtt_PackFontRange(&Pack, Font.data(), 0, C.PixelHeight, 33, FontGlyphCount, AloneGlyphs);
        stbtt_PackEnd(&Pack);

        EXPECT_TRUE(Checked == Alone) << C.PixelHeight;
        EXPECT_EQ(memcmp(CheckedGlyphs, AloneGlyphs, sizeof(AloneGlyphs)), 0) << C.PixelHeight;
        size_t Inked = 0;
        for (u8 Texel : Checked)
        {
            Inked += Texel != 0;
        }
        EXPECT_GT(Inked, 94u * 10) << C.PixelHeight;
    }
}
