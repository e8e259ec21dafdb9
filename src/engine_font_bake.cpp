// engine_font_bake.cpp - a font file checked, then baked into a glyph atlas by the
// glyph packer (stb_truetype, compiled here).
#include "host.h"
#include "engine_stb_warnings.h"
#include "engine_font_bake.h"

#include <stdio.h>

// The glyph packer's working memory comes from the platform's blocks.
#define STBTT_malloc(Size, Context) ((void)(Context), Platform.AllocateMemory((u64)(Size)))
#define STBTT_free(Memory, Context) ((void)(Context), Platform.FreeMemory(Memory))
#define STB_TRUETYPE_IMPLEMENTATION
StbWarningsOff
#include <stb/stb_truetype.h>
StbWarningsOn

static u32 ClampOversample(u8 Value)
{
    // Clamping before the check means an odd setting is adjusted, not refused: 0 becomes 1, and 12
    // becomes 8 with the packer's default limit.
    return Value < 1 ? 1 : (Value > STBTT_MAX_OVERSAMPLE ? STBTT_MAX_OVERSAMPLE : Value);
}

bool BakeFont(const u8 *Data, u64 Size, f32 PixelHeight, u8 OversampleX, u8 OversampleY, u8 *Atlas,
              stbtt_packedchar *Glyphs, char *Reason, u32 ReasonSize)
{
    // The check measures glyphs with these numbers, so the packer calls below must be given the
    // same size, oversampling, atlas side and padding.
    FontBakeShape Shape = {PixelHeight, ClampOversample(OversampleX), ClampOversample(OversampleY), FontAtlasSize,
                           FontAtlasPadding};
    if (!CheckFontForBaking(Data, Size, Shape, Reason, ReasonSize))
    {
        return false;
    }
    stbtt_pack_context Pack;
    // The stride of 0 means rows are packed tightly, FontAtlasSize bytes apart.
    if (!stbtt_PackBegin(&Pack, Atlas, (int)FontAtlasSize, (int)FontAtlasSize, 0, (int)FontAtlasPadding, 0))
    {
        snprintf(Reason, ReasonSize, "No memory for the glyph packer");
        return false;
    }
    // Must come between begin and packing, because beginning resets oversampling to 1 x 1.
    stbtt_PackSetOversampling(&Pack, Shape.OversampleX, Shape.OversampleY);
    stbtt_PackFontRange(&Pack, Data, 0, PixelHeight, (int)FontFirstCode, FontGlyphCount, Glyphs);
    // Gives back the working memory that beginning allocated; Atlas and Glyphs stay with the
    // caller.
    stbtt_PackEnd(&Pack);
    return true;
}
