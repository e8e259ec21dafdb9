// engine_font_check.cpp - the walk of a font file before its glyphs are baked.
//
// The glyph packer trusts every offset, count and coordinate in the file. This walk
// reads what the packer will read for the glyphs we bake, in the order and with the
// arithmetic it uses (font 0 of the file, the table directory, the first Unicode
// character map it settles on, the metrics, each glyph's location, box and outline,
// and the components of composite glyphs), each read bounded by the table it belongs
// to, and refuses the file at the first thing the packer could not take.
#include "engine_font_check.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

// A part of the file: [Start, End).
struct FontSpan
{
    u64 Start;
    u64 End;
};

// Reads inside one span; a read outside it gives 0 and marks the reader, which the
// walk looks at before a value can steer anything but a bounded loop.
struct FontReader
{
    const u8 *Data;
    FontSpan Span;
    bool Past;
};

static const u8 *FontBytes(FontReader *Reader, u64 At, u64 Count)
{
    if (At < Reader->Span.Start || At > Reader->Span.End || Count > Reader->Span.End - At)
    {
        Reader->Past = true;
        return 0;
    }
    return Reader->Data + At;
}

static u32 Get8(FontReader *Reader, u64 At)
{
    const u8 *P = FontBytes(Reader, At, 1);
    return P ? P[0] : 0;
}

static u32 Get16(FontReader *Reader, u64 At)
{
    const u8 *P = FontBytes(Reader, At, 2);
    return P ? (u32)P[0] << 8 | P[1] : 0;
}

static i32 GetSigned16(FontReader *Reader, u64 At) { return (i16)(u16)Get16(Reader, At); }

static u32 Get32(FontReader *Reader, u64 At)
{
    const u8 *P = FontBytes(Reader, At, 4);
    return P ? (u32)P[0] << 24 | (u32)P[1] << 16 | (u32)P[2] << 8 | P[3] : 0;
}

static u32 Tag(const char *Name) { return (u32)Name[0] << 24 | (u32)Name[1] << 16 | (u32)Name[2] << 8 | (u8)Name[3]; }

struct FontWalk
{
    const u8 *Data;
    u64 Size;
    char *Reason;
    u32 ReasonSize;
    FontBakeShape Shape;

    FontSpan Cmap, Head, Hhea, Hmtx, Maxp, Loca, Glyf;
    u64 IndexMap; // the character-map subtable the packer settles on
    u32 MapFormat;
    u32 GlyphCount;
    u32 LocationFormat; // 0: 16-bit offsets in halves, 1: 32-bit offsets
    u32 LongMetricCount;
    i32 Ascent, Descent;

    u32 Code; // the code whose glyph is walked, for the reason
    u32 Chain[FontMaxComponentDepth + 1]; // the glyphs being walked, outermost first
    u8 Flags[FontMaxGlyphPoints];         // one simple glyph's point flags
};

static bool Refuse(FontWalk *Walk, const char *Format, ...)
{
    va_list Arguments;
    va_start(Arguments, Format);
    vsnprintf(Walk->Reason, Walk->ReasonSize, Format, Arguments);
    va_end(Arguments);
    return false;
}

// "Glyph 36 (for 'A'): " and the rest.
static bool RefuseGlyph(FontWalk *Walk, u32 Glyph, const char *Format, ...)
{
    int Prefix = snprintf(Walk->Reason, Walk->ReasonSize, "Glyph %u (for '%c'): ", Glyph, (char)Walk->Code);
    if (Prefix > 0 && (u32)Prefix < Walk->ReasonSize)
    {
        va_list Arguments;
        va_start(Arguments, Format);
        vsnprintf(Walk->Reason + Prefix, Walk->ReasonSize - (u32)Prefix, Format, Arguments);
        va_end(Arguments);
    }
    return false;
}

//
// The file, its tables and metrics
//

// Font 0: the file itself, or the first font of a collection.
static bool FindFontStart(FontWalk *Walk, u64 *Start)
{
    FontReader File = {Walk->Data, {0, Walk->Size}, false};
    u32 Version = Get32(&File, 0);
    if (Version == Tag("ttcf"))
    {
        u32 CollectionVersion = Get32(&File, 4);
        i32 FontCount = (i32)Get32(&File, 8);
        *Start = Get32(&File, 12);
        if (File.Past || (CollectionVersion != 0x10000u && CollectionVersion != 0x20000u) || FontCount < 1)
        {
            return Refuse(Walk, "The font collection's header is damaged");
        }
        Version = Get32(&File, *Start);
    }
    else
    {
        *Start = 0;
    }
    if (File.Past)
    {
        return Refuse(Walk, "The file is too short to be a font");
    }
    if (Version == Tag("OTTO"))
    {
        return Refuse(Walk, "The font's outlines are CFF; only TrueType outlines are read");
    }
    if (Version != 0x10000u && Version != Tag("true"))
    {
        return Refuse(Walk, "Not a TrueType font");
    }
    return true;
}

// The first record with the tag, as the packer takes it: an offset of 0 is no table.
static bool FindTable(FontWalk *Walk, u64 FontStart, u32 TableCount, const char *Name, FontSpan *Span)
{
    FontReader File = {Walk->Data, {0, Walk->Size}, false};
    for (u32 Table = 0; Table < TableCount; ++Table)
    {
        u64 Record = FontStart + 12 + 16 * (u64)Table;
        if (Get32(&File, Record) == Tag(Name))
        {
            u64 Offset = Get32(&File, Record + 8);
            u64 Length = Get32(&File, Record + 12);
            if (Offset == 0)
            {
                break;
            }
            if (Offset + Length > Walk->Size)
            {
                return Refuse(Walk, "The font's '%s' table runs past the end of the file", Name);
            }
            *Span = FontSpan{Offset, Offset + Length};
            return true;
        }
    }
    return Refuse(Walk, "The font has no '%s' table", Name);
}

static bool FindTables(FontWalk *Walk, u64 FontStart)
{
    FontReader File = {Walk->Data, {0, Walk->Size}, false};
    u32 TableCount = Get16(&File, FontStart + 4);
    FontBytes(&File, FontStart + 12, 16 * (u64)TableCount);
    if (File.Past)
    {
        return Refuse(Walk, "The font's table directory runs past the end of the file");
    }
    // Without a glyph table the packer would read CFF outlines instead.
    return FindTable(Walk, FontStart, TableCount, "cmap", &Walk->Cmap) &&
           FindTable(Walk, FontStart, TableCount, "head", &Walk->Head) &&
           FindTable(Walk, FontStart, TableCount, "hhea", &Walk->Hhea) &&
           FindTable(Walk, FontStart, TableCount, "hmtx", &Walk->Hmtx) &&
           FindTable(Walk, FontStart, TableCount, "maxp", &Walk->Maxp) &&
           FindTable(Walk, FontStart, TableCount, "loca", &Walk->Loca) &&
           FindTable(Walk, FontStart, TableCount, "glyf", &Walk->Glyf);
}

static bool ReadMetrics(FontWalk *Walk)
{
    FontReader Head = {Walk->Data, Walk->Head, false};
    Walk->LocationFormat = Get16(&Head, Walk->Head.Start + 50);
    FontReader Hhea = {Walk->Data, Walk->Hhea, false};
    Walk->Ascent = GetSigned16(&Hhea, Walk->Hhea.Start + 4);
    Walk->Descent = GetSigned16(&Hhea, Walk->Hhea.Start + 6);
    Walk->LongMetricCount = Get16(&Hhea, Walk->Hhea.Start + 34);
    FontReader Maxp = {Walk->Data, Walk->Maxp, false};
    Walk->GlyphCount = Get16(&Maxp, Walk->Maxp.Start + 4);
    if (Head.Past || Hhea.Past || Maxp.Past)
    {
        return Refuse(Walk, "The font's '%s' table is too short", Head.Past ? "head" : Hhea.Past ? "hhea" : "maxp");
    }
    if (Walk->LocationFormat > 1)
    {
        return Refuse(Walk, "The font's glyph locations are in format %u, which is not read", Walk->LocationFormat);
    }
    // The packer's scale is the size over this height.
    if (Walk->Ascent - Walk->Descent <= 0)
    {
        return Refuse(Walk, "The font's ascent (%d) is not above its descent (%d)", Walk->Ascent, Walk->Descent);
    }
    if (Walk->GlyphCount == 0)
    {
        return Refuse(Walk, "The font has no glyphs");
    }
    return true;
}

//
// The character map
//

// The packer settles on the last Unicode subtable the map lists.
static bool FindCharacterMap(FontWalk *Walk)
{
    FontReader Cmap = {Walk->Data, Walk->Cmap, false};
    u32 Count = Get16(&Cmap, Walk->Cmap.Start + 2);
    Walk->IndexMap = 0;
    for (u32 Index = 0; Index < Count && !Cmap.Past; ++Index)
    {
        u64 Record = Walk->Cmap.Start + 4 + 8 * (u64)Index;
        u32 PlatformId = Get16(&Cmap, Record);
        u32 EncodingId = PlatformId == 3 ? Get16(&Cmap, Record + 2) : 0;
        if (PlatformId == 0 || (PlatformId == 3 && (EncodingId == 1 || EncodingId == 10)))
        {
            Walk->IndexMap = Walk->Cmap.Start + Get32(&Cmap, Record + 4);
        }
    }
    if (Cmap.Past)
    {
        return Refuse(Walk, "The font's character map lists more subtables than it holds");
    }
    if (Walk->IndexMap == 0)
    {
        return Refuse(Walk, "The font's character map has no Unicode subtable");
    }
    Walk->MapFormat = Get16(&Cmap, Walk->IndexMap);
    if (Cmap.Past)
    {
        return Refuse(Walk, "The font's character map subtable lies outside its table");
    }
    switch (Walk->MapFormat)
    {
    case 0:
    case 4:
    case 6:
        return true;
    case 12:
    case 13:
    {
        // The packer's search multiplies a group's index by 12 in an int: all groups
        // must lie inside the table before it starts.
        u64 Groups = Get32(&Cmap, Walk->IndexMap + 12);
        FontBytes(&Cmap, Walk->IndexMap + 16, 12 * Groups);
        if (Cmap.Past)
        {
            return Refuse(Walk, "The font's character map subtable (format %u) runs past its table", Walk->MapFormat);
        }
        return true;
    }
    default:
        return Refuse(Walk, "The font's character map subtable is in format %u, which is not read", Walk->MapFormat);
    }
}

// The packer's lookup of one code, read for read.
static u32 LookUpGlyph(FontReader *Cmap, u64 Map, u32 Format, u32 Code)
{
    if (Format == 0)
    {
        i32 Bytes = (i32)Get16(Cmap, Map + 2);
        return (i32)Code < Bytes - 6 ? Get8(Cmap, Map + 6 + Code) : 0;
    }
    if (Format == 6)
    {
        u32 First = Get16(Cmap, Map + 6);
        u32 Count = Get16(Cmap, Map + 8);
        return Code >= First && Code < First + Count ? Get16(Cmap, Map + 10 + 2 * (u64)(Code - First)) : 0;
    }
    if (Format == 4)
    {
        u32 SegmentCount = Get16(Cmap, Map + 6) >> 1;
        u32 SearchRange = Get16(Cmap, Map + 8) >> 1;
        u32 EntrySelector = Get16(Cmap, Map + 10);
        u32 RangeShift = Get16(Cmap, Map + 12) >> 1;
        u64 EndCount = Map + 14;
        u64 Search = EndCount;
        if (Code >= Get16(Cmap, Search + 2 * (u64)RangeShift))
        {
            Search += 2 * (u64)RangeShift;
        }
        Search -= 2;
        for (; EntrySelector && !Cmap->Past; --EntrySelector)
        {
            SearchRange >>= 1;
            if (Code > Get16(Cmap, Search + 2 * (u64)SearchRange))
            {
                Search += 2 * (u64)SearchRange;
            }
        }
        Search += 2;
        u64 Item = (u16)((Search - EndCount) >> 1);
        u32 Start = Get16(Cmap, Map + 14 + 2 * (u64)SegmentCount + 2 + 2 * Item);
        u32 Last = Get16(Cmap, EndCount + 2 * Item);
        if (Code < Start || Code > Last)
        {
            return 0;
        }
        u64 RangeOffsetAt = Map + 14 + 6 * (u64)SegmentCount + 2 + 2 * Item;
        u32 RangeOffset = Get16(Cmap, RangeOffsetAt);
        if (RangeOffset == 0)
        {
            return (u16)(Code + (u32)GetSigned16(Cmap, Map + 14 + 4 * (u64)SegmentCount + 2 + 2 * Item));
        }
        return Get16(Cmap, RangeOffset + 2 * (u64)(Code - Start) + RangeOffsetAt);
    }
    // 12 and 13: a search of the groups.
    i64 Low = 0;
    i64 High = (i32)Get32(Cmap, Map + 12);
    while (Low < High && !Cmap->Past)
    {
        i64 Middle = Low + ((High - Low) >> 1);
        u64 Group = Map + 16 + 12 * (u64)Middle;
        u32 StartCode = Get32(Cmap, Group);
        u32 EndCode = Get32(Cmap, Group + 4);
        if (Code < StartCode)
        {
            High = Middle;
        }
        else if (Code > EndCode)
        {
            Low = Middle + 1;
        }
        else
        {
            u32 StartGlyph = Get32(Cmap, Group + 8);
            return Format == 12 ? StartGlyph + Code - StartCode : StartGlyph;
        }
    }
    return 0;
}

static bool GlyphForCode(FontWalk *Walk, u32 *Glyph)
{
    FontReader Cmap = {Walk->Data, Walk->Cmap, false};
    *Glyph = LookUpGlyph(&Cmap, Walk->IndexMap, Walk->MapFormat, Walk->Code);
    if (Cmap.Past)
    {
        return Refuse(Walk, "The font's character map subtable (format %u) runs past its table", Walk->MapFormat);
    }
    if (*Glyph >= Walk->GlyphCount)
    {
        return Refuse(Walk, "The font's character map gives glyph %u for '%c', past the %u glyphs it has", *Glyph,
                      (char)Walk->Code, Walk->GlyphCount);
    }
    return true;
}

static bool CheckMetrics(FontWalk *Walk, u32 Glyph)
{
    FontReader Hmtx = {Walk->Data, Walk->Hmtx, false};
    u64 Start = Walk->Hmtx.Start;
    u64 Long = Walk->LongMetricCount;
    if (Glyph < Long)
    {
        FontBytes(&Hmtx, Start + 4 * (u64)Glyph, 4);
    }
    else if (Long == 0)
    {
        return Refuse(Walk, "The font's horizontal metrics have no advance for any glyph");
    }
    else
    {
        FontBytes(&Hmtx, Start + 4 * (Long - 1), 2);
        FontBytes(&Hmtx, Start + 4 * Long + 2 * (Glyph - Long), 2);
    }
    if (Hmtx.Past)
    {
        return RefuseGlyph(Walk, Glyph, "the horizontal metrics end before it");
    }
    return true;
}

//
// Glyphs
//

// Where a glyph's data lies in the glyph table; an empty span is a glyph without
// an outline (a space).
static bool GlyphData(FontWalk *Walk, u32 Glyph, FontSpan *Span)
{
    FontReader Loca = {Walk->Data, Walk->Loca, false};
    u64 First, Next;
    if (Walk->LocationFormat == 0)
    {
        First = 2 * (u64)Get16(&Loca, Walk->Loca.Start + 2 * (u64)Glyph);
        Next = 2 * (u64)Get16(&Loca, Walk->Loca.Start + 2 * (u64)Glyph + 2);
    }
    else
    {
        First = Get32(&Loca, Walk->Loca.Start + 4 * (u64)Glyph);
        Next = Get32(&Loca, Walk->Loca.Start + 4 * (u64)Glyph + 4);
    }
    if (Loca.Past)
    {
        return RefuseGlyph(Walk, Glyph, "the glyph locations end before it");
    }
    if (First > Next)
    {
        return RefuseGlyph(Walk, Glyph, "it starts after the next glyph (%llu, %llu)", (unsigned long long)First,
                           (unsigned long long)Next);
    }
    if (Walk->Glyf.Start + Next > Walk->Glyf.End)
    {
        return RefuseGlyph(Walk, Glyph, "it ends past the glyph table (%llu of %llu bytes)", (unsigned long long)Next,
                           (unsigned long long)(Walk->Glyf.End - Walk->Glyf.Start));
    }
    *Span = FontSpan{Walk->Glyf.Start + First, Walk->Glyf.Start + Next};
    return true;
}

struct OutlineBox
{
    i32 MinX, MinY, MaxX, MaxY;
    bool Any;
};

static void Include(OutlineBox *Box, i32 X, i32 Y)
{
    if (!Box->Any)
    {
        *Box = OutlineBox{X, Y, X, Y, true};
        return;
    }
    Box->MinX = X < Box->MinX ? X : Box->MinX;
    Box->MaxX = X > Box->MaxX ? X : Box->MaxX;
    Box->MinY = Y < Box->MinY ? Y : Box->MinY;
    Box->MaxY = Y > Box->MaxY ? Y : Box->MaxY;
}

// What an outline gives the packer: the box of its points, and the box of every
// coordinate its vertices hold (the points, and the zero control point of lines).
struct GlyphOutline
{
    OutlineBox Points;
    OutlineBox Values;
    u32 PointCount;
    u32 ComponentCount;
};

static bool WalkOutline(FontWalk *Walk, u32 Glyph, FontSpan Span, u32 Depth, GlyphOutline *Outline);

// One coordinate run (x or y) as the packer decodes it: a byte with its sign in
// the flags, or a repeat, or a 16-bit change; each kept as a 16-bit value.
static void DecodeCoordinates(FontWalk *Walk, FontReader *Glyph, u64 *At, u32 PointCount, u32 ShortBit, u32 SameBit,
                              i32 *Min, i32 *Max)
{
    i32 Value = 0;
    for (u32 Point = 0; Point < PointCount; ++Point)
    {
        u32 Flag = Walk->Flags[Point];
        if (Flag & ShortBit)
        {
            i32 Change = (i32)Get8(Glyph, (*At)++);
            Value += (Flag & SameBit) ? Change : -Change;
        }
        else if (!(Flag & SameBit))
        {
            Value += GetSigned16(Glyph, *At);
            *At += 2;
        }
        i32 Stored = (i16)Value;
        *Min = Point == 0 || Stored < *Min ? Stored : *Min;
        *Max = Point == 0 || Stored > *Max ? Stored : *Max;
    }
}

static bool WalkSimpleOutline(FontWalk *Walk, u32 Glyph, FontSpan Span, u32 ContourCount, GlyphOutline *Outline)
{
    FontReader Reader = {Walk->Data, Span, false};
    u64 Ends = Span.Start + 10;
    u32 LastEnd = 0;
    for (u32 Contour = 0; Contour < ContourCount && !Reader.Past; ++Contour)
    {
        u32 End = Get16(&Reader, Ends + 2 * (u64)Contour);
        // The packer counts the points by the last end and starts each contour at
        // the previous end: ends out of order overrun its vertices.
        if (Contour > 0 && End <= LastEnd && !Reader.Past)
        {
            return RefuseGlyph(Walk, Glyph, "its contour ends do not increase (%u after %u)", End, LastEnd);
        }
        LastEnd = End;
    }
    u32 InstructionLength = Get16(&Reader, Ends + 2 * (u64)ContourCount);
    if (Reader.Past)
    {
        return RefuseGlyph(Walk, Glyph, "its contour list runs past its data");
    }
    u32 PointCount = LastEnd + 1;
    if (Outline->PointCount + PointCount > FontMaxGlyphPoints)
    {
        return RefuseGlyph(Walk, Glyph, "its outline has more than %u points", FontMaxGlyphPoints);
    }
    Outline->PointCount += PointCount;

    u64 At = Ends + 2 * (u64)ContourCount + 2 + InstructionLength;
    u32 Flag = 0;
    u32 Repeat = 0;
    for (u32 Point = 0; Point < PointCount; ++Point)
    {
        if (Repeat == 0)
        {
            Flag = Get8(&Reader, At++);
            if (Flag & 8)
            {
                Repeat = Get8(&Reader, At++);
            }
        }
        else
        {
            --Repeat;
        }
        Walk->Flags[Point] = (u8)Flag;
    }
    i32 MinX, MaxX, MinY, MaxY;
    DecodeCoordinates(Walk, &Reader, &At, PointCount, 2, 16, &MinX, &MaxX);
    DecodeCoordinates(Walk, &Reader, &At, PointCount, 4, 32, &MinY, &MaxY);
    if (Reader.Past)
    {
        return RefuseGlyph(Walk, Glyph, "its points run past its data");
    }

    // A contour that starts off the curve starts at its second point, which must be its own.
    u32 First = 0;
    for (u32 Contour = 0; Contour < ContourCount; ++Contour)
    {
        u32 End = Get16(&Reader, Ends + 2 * (u64)Contour);
        if (End == First && !(Walk->Flags[First] & 1))
        {
            return RefuseGlyph(Walk, Glyph, "contour %u is a single point off the curve", Contour);
        }
        First = End + 1;
    }

    Include(&Outline->Points, MinX, MinY);
    Include(&Outline->Points, MaxX, MaxY);
    Include(&Outline->Values, MinX, MinY);
    Include(&Outline->Values, MaxX, MaxY);
    Include(&Outline->Values, 0, 0);
    return true;
}

// A component's vertices are moved as the packer moves them, in floats, then kept
// as 16-bit values: every corner of what it holds must still fit (between the
// corners the map is monotonic, so the corners bound the rest).
static bool PlaceBox(const f32 *M, OutlineBox In, OutlineBox *Out)
{
    f32 ScaleX = sqrtf(M[0] * M[0] + M[1] * M[1]);
    f32 ScaleY = sqrtf(M[2] * M[2] + M[3] * M[3]);
    i32 Xs[2] = {In.MinX, In.MaxX};
    i32 Ys[2] = {In.MinY, In.MaxY};
    for (i32 X : Xs)
    {
        for (i32 Y : Ys)
        {
            f32 PlacedX = ScaleX * (M[0] * (f32)X + M[2] * (f32)Y + M[4]);
            f32 PlacedY = ScaleY * (M[1] * (f32)X + M[3] * (f32)Y + M[5]);
            if (!(PlacedX > -32768.0f && PlacedX < 32767.0f && PlacedY > -32768.0f && PlacedY < 32767.0f))
            {
                return false;
            }
            Include(Out, (i32)PlacedX, (i32)PlacedY);
        }
    }
    return true;
}

static bool WalkComposite(FontWalk *Walk, u32 Glyph, FontSpan Span, u32 Depth, GlyphOutline *Outline)
{
    if (Depth >= FontMaxComponentDepth)
    {
        return RefuseGlyph(Walk, Glyph, "its components nest more than %u deep", FontMaxComponentDepth);
    }
    Walk->Chain[Depth] = Glyph;
    FontReader Reader = {Walk->Data, Span, false};
    u64 At = Span.Start + 10;
    for (u32 More = 1; More;)
    {
        u32 Flags = Get16(&Reader, At);
        u32 Component = Get16(&Reader, At + 2);
        At += 4;
        f32 M[6] = {1, 0, 0, 1, 0, 0};
        if (Flags & 1)
        {
            M[4] = (f32)GetSigned16(&Reader, At);
            M[5] = (f32)GetSigned16(&Reader, At + 2);
            At += 4;
        }
        else
        {
            M[4] = (f32)(i8)Get8(&Reader, At);
            M[5] = (f32)(i8)Get8(&Reader, At + 1);
            At += 2;
        }
        if (Flags & 8)
        {
            M[0] = M[3] = (f32)GetSigned16(&Reader, At) / 16384.0f;
            At += 2;
        }
        else if (Flags & 0x40)
        {
            M[0] = (f32)GetSigned16(&Reader, At) / 16384.0f;
            M[3] = (f32)GetSigned16(&Reader, At + 2) / 16384.0f;
            At += 4;
        }
        else if (Flags & 0x80)
        {
            for (u32 Entry = 0; Entry < 4; ++Entry)
            {
                M[Entry] = (f32)GetSigned16(&Reader, At + 2 * Entry) / 16384.0f;
            }
            At += 8;
        }
        if (Reader.Past)
        {
            return RefuseGlyph(Walk, Glyph, "its component list runs past its data");
        }
        // Without offsets the component would be placed by matching points, which
        // the packer does not do (and would read the rest of the list wrongly).
        if (!(Flags & 2))
        {
            return RefuseGlyph(Walk, Glyph, "its component %u is placed by matching points", Component);
        }
        if (++Outline->ComponentCount > FontMaxGlyphComponents)
        {
            return RefuseGlyph(Walk, Glyph, "it has more than %u components", FontMaxGlyphComponents);
        }
        if (Component >= Walk->GlyphCount)
        {
            return RefuseGlyph(Walk, Glyph, "its component %u is past the %u glyphs the font has", Component,
                               Walk->GlyphCount);
        }
        for (u32 Outer = 0; Outer <= Depth; ++Outer)
        {
            if (Walk->Chain[Outer] == Component)
            {
                return Component == Glyph ? RefuseGlyph(Walk, Glyph, "it contains itself")
                                          : RefuseGlyph(Walk, Glyph, "it contains glyph %u, which contains it", Component);
            }
        }
        FontSpan ComponentSpan;
        GlyphOutline Part = {};
        Part.PointCount = Outline->PointCount;
        Part.ComponentCount = Outline->ComponentCount;
        if (!GlyphData(Walk, Component, &ComponentSpan) ||
            !WalkOutline(Walk, Component, ComponentSpan, Depth + 1, &Part))
        {
            return false;
        }
        Outline->PointCount = Part.PointCount;
        Outline->ComponentCount = Part.ComponentCount;
        if (Part.Points.Any &&
            (!PlaceBox(M, Part.Points, &Outline->Points) || !PlaceBox(M, Part.Values, &Outline->Values)))
        {
            return RefuseGlyph(Walk, Glyph, "its component %u is placed beyond the coordinates a glyph can have",
                               Component);
        }
        More = Flags & 0x20;
    }
    return true;
}

static bool WalkOutline(FontWalk *Walk, u32 Glyph, FontSpan Span, u32 Depth, GlyphOutline *Outline)
{
    if (Span.Start == Span.End)
    {
        return true;
    }
    FontReader Reader = {Walk->Data, Span, false};
    i32 ContourCount = GetSigned16(&Reader, Span.Start);
    if (Reader.Past)
    {
        return RefuseGlyph(Walk, Glyph, "its data is too short for a glyph");
    }
    if (ContourCount > 0)
    {
        return WalkSimpleOutline(Walk, Glyph, Span, (u32)ContourCount, Outline);
    }
    return ContourCount < 0 ? WalkComposite(Walk, Glyph, Span, Depth, Outline) : true;
}

// One baked glyph: its box, the pixels it takes in the atlas, and its outline
// inside the box (the packer sizes the glyph's bitmap by the box alone).
static bool CheckGlyph(FontWalk *Walk, u32 Glyph, f32 ScaleX, f32 ScaleY)
{
    FontSpan Span;
    if (!GlyphData(Walk, Glyph, &Span))
    {
        return false;
    }
    if (Span.Start == Span.End)
    {
        return true;
    }
    FontReader Reader = {Walk->Data, Span, false};
    i32 X0 = GetSigned16(&Reader, Span.Start + 2);
    i32 Y0 = GetSigned16(&Reader, Span.Start + 4);
    i32 X1 = GetSigned16(&Reader, Span.Start + 6);
    i32 Y1 = GetSigned16(&Reader, Span.Start + 8);
    if (Reader.Past)
    {
        return RefuseGlyph(Walk, Glyph, "its data is too short for a glyph");
    }
    if (X0 > X1 || Y0 > Y1)
    {
        return RefuseGlyph(Walk, Glyph, "its box is inside out (x %d to %d, y %d to %d)", X0, X1, Y0, Y1);
    }
    // The packer's rectangle for the glyph, computed as it computes it.
    const FontBakeShape &Shape = Walk->Shape;
    i32 Left = (i32)floorf((f32)X0 * ScaleX + 0.0f);
    i32 Top = (i32)floorf((f32)-Y1 * ScaleY + 0.0f);
    i32 Right = (i32)ceilf((f32)X1 * ScaleX + 0.0f);
    i32 Bottom = (i32)ceilf((f32)-Y0 * ScaleY + 0.0f);
    i64 Width = (i64)Right - Left + Shape.Padding + Shape.OversampleX - 1;
    i64 Height = (i64)Bottom - Top + Shape.Padding + Shape.OversampleY - 1;
    i64 Room = (i64)Shape.AtlasSize - Shape.Padding;
    if (Width > Room || Height > Room)
    {
        return RefuseGlyph(Walk, Glyph, "it takes %lld x %lld pixels at this size, more than the %u x %u atlas has",
                           (long long)Width, (long long)Height, Shape.AtlasSize, Shape.AtlasSize);
    }

    GlyphOutline Outline = {};
    if (!WalkOutline(Walk, Glyph, Span, 0, &Outline))
    {
        return false;
    }
    const OutlineBox &P = Outline.Points;
    if (P.Any && (P.MinX < X0 || P.MaxX > X1 || P.MinY < Y0 || P.MaxY > Y1))
    {
        return RefuseGlyph(Walk, Glyph, "its outline (x %d to %d, y %d to %d) leaves its box (x %d to %d, y %d to %d)",
                           P.MinX, P.MaxX, P.MinY, P.MaxY, X0, X1, Y0, Y1);
    }
    return true;
}

bool CheckFontForBaking(const u8 *Data, u64 Size, FontBakeShape Shape, char *Reason, u32 ReasonSize)
{
    FontWalk Walk = {};
    Walk.Data = Data;
    Walk.Size = Size;
    Walk.Reason = Reason;
    Walk.ReasonSize = ReasonSize;
    Walk.Shape = Shape;
    if (!(Shape.PixelHeight > 0.0f && Shape.PixelHeight <= (f32)Shape.AtlasSize))
    {
        return Refuse(&Walk, "A font size of %g pixels is not one the %u-pixel atlas takes", (double)Shape.PixelHeight,
                      Shape.AtlasSize);
    }
    if (Shape.OversampleX < 1 || Shape.OversampleX > 8 || Shape.OversampleY < 1 || Shape.OversampleY > 8)
    {
        return Refuse(&Walk, "Oversampling of %u x %u is not one the packer takes", Shape.OversampleX, Shape.OversampleY);
    }
    u64 FontStart = 0;
    if (!FindFontStart(&Walk, &FontStart) || !FindTables(&Walk, FontStart) || !ReadMetrics(&Walk) ||
        !FindCharacterMap(&Walk))
    {
        return false;
    }
    // The packer's scale, in its own arithmetic.
    f32 Scale = Shape.PixelHeight / (f32)(Walk.Ascent - Walk.Descent);
    f32 ScaleX = Scale * (f32)Shape.OversampleX;
    f32 ScaleY = Scale * (f32)Shape.OversampleY;
    for (u32 Code = FontFirstCode; Code < FontFirstCode + FontGlyphCount; ++Code)
    {
        Walk.Code = Code;
        u32 Glyph = 0;
        if (!GlyphForCode(&Walk, &Glyph) || !CheckMetrics(&Walk, Glyph) || !CheckGlyph(&Walk, Glyph, ScaleX, ScaleY))
        {
            return false;
        }
    }
    return true;
}
