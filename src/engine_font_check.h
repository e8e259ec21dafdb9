// engine_font_check.h - the walk of a font file before its glyphs are baked: every
// byte the glyph packer will read for the glyphs we bake, checked to lie inside the
// file and to hold what the packer takes for granted.
#pragma once

#include "engine_renderer.h" // FontGlyphCount

// A reason fits a log line.
#define FontReasonSize 192u

// Beyond these a glyph is refused: far above what text glyphs have (the game's font
// has at most 338 points in a glyph and components 4 deep), low enough that the
// rasteriser's work for one glyph stays within about 16 MB.
#define FontMaxGlyphPoints 2048u
#define FontMaxComponentDepth 8u
#define FontMaxGlyphComponents 256u

// The baked codes: '!' (33) to '~' (126), font 0 of the file.
#define FontFirstCode 33u

// The bake as the packer will do it: the size in pixels, the oversampling (1 to 8),
// and the square atlas with its padding, which every glyph's box must fit.
struct FontBakeShape
{
    f32 PixelHeight;
    u32 OversampleX;
    u32 OversampleY;
    u32 AtlasSize;
    u32 Padding;
};

// True when baking the glyphs of Data at Shape reads only inside the file and finds
// what the packer takes for granted: TrueType outlines (a CFF font is refused), a
// character map in a format it reads, sane metrics, and for each glyph a location
// inside the glyph table, a box within the atlas and an outline inside its data and
// box, its components nested without a loop. Otherwise false, with the first fault
// found in Reason (one line).
bool CheckFontForBaking(const u8 *Data, u64 Size, FontBakeShape Shape, char *Reason, u32 ReasonSize);
