// engine_font_bake.h - a font file baked into a glyph atlas: the file checked first,
// then its glyphs packed. No graphics call: the renderer uploads the atlas.
#pragma once

#include "engine_font_check.h"

#define FontAtlasPadding 1u // texels between packed glyphs

// Bakes the FontGlyphCount glyphs from FontFirstCode of font 0 of Data at PixelHeight,
// oversampled OversampleX x OversampleY (each taken as 1 to 8), into Atlas
// (FontAtlasSize x FontAtlasSize bytes) and Glyphs. A file the check refuses is
// never handed to the packer: false, with the reason, and Atlas and Glyphs untouched.
bool BakeFont(const u8 *Data, u64 Size, f32 PixelHeight, u8 OversampleX, u8 OversampleY, u8 *Atlas,
              stbtt_packedchar *Glyphs, char *Reason, u32 ReasonSize);
