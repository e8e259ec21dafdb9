// fuzz_bake_font.cpp - a font file's bytes through BakeFont, the check and the
// glyph packer exactly as LoadFont runs them (the upload left out). A file the check
// refuses names its reason and leaves the glyph records alone; one it accepts is
// baked inside the atlas, giving back every block, within a few megabytes.
#include "engine_font_check.cpp"
#include "engine_font_bake.cpp"
#include "fuzz_memory.h"

#include <math.h>

PlatformApi Platform;

// The sizes the game bakes at (two game fonts, the overlay's), and the extremes a
// command can ask for; the input's length picks one.
struct FuzzFontShape
{
    f32 PixelHeight;
    u8 OversampleX, OversampleY;
};
static const FuzzFontShape Shapes[] = {{20, 2, 2}, {28, 2, 2}, {14, 2, 2}, {512, 8, 8}, {1, 1, 1}, {40, 3, 1}};

static bool GlyphInsideAtlas(const stbtt_packedchar &G)
{
    return G.x0 <= G.x1 && G.y0 <= G.y1 && G.x1 <= FontAtlasSize && G.y1 <= FontAtlasSize && isfinite(G.xadvance) &&
           isfinite(G.xoff) && isfinite(G.yoff) && isfinite(G.xoff2) && isfinite(G.yoff2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    Platform = FuzzPlatform();
    FuzzMemoryUse.Peak = FuzzMemoryUse.Bytes;
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *File = (u8 *)malloc(Size ? Size : 1);
    memcpy(File, Data, Size);
    u8 *Atlas = (u8 *)malloc(FontAtlasSize * FontAtlasSize);
    stbtt_packedchar Glyphs[FontGlyphCount];
    memset(Glyphs, 0xA5, sizeof(Glyphs));
    stbtt_packedchar Untouched[FontGlyphCount];
    memcpy(Untouched, Glyphs, sizeof(Glyphs));

    const FuzzFontShape &Shape = Shapes[Size % (sizeof(Shapes) / sizeof(Shapes[0]))];
    char Reason[FontReasonSize] = "";
    if (BakeFont(File, Size, Shape.PixelHeight, Shape.OversampleX, Shape.OversampleY, Atlas, Glyphs, Reason,
                 sizeof(Reason)))
    {
        for (const stbtt_packedchar &G : Glyphs)
        {
            if (!GlyphInsideAtlas(G))
            {
                abort();
            }
        }
    }
    else if (Reason[0] == 0 || memcmp(Glyphs, Untouched, sizeof(Glyphs)) != 0)
    {
        abort(); // a refusal names its reason and packs nothing
    }
    if (FuzzMemoryUse.Blocks != 0 || FuzzMemoryUse.Peak > Megabytes(32))
    {
        abort();
    }
    free(Atlas);
    free(File);
    return 0;
}
