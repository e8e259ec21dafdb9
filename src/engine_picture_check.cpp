// engine_picture_check.cpp - a picture file's name and PNG header, read before the
// decoder sees the file: the decoder would otherwise try any format it knows and
// take whatever memory the header asks for.
#include "engine_picture_check.h"

#include <stdio.h>

static u32 ReadPngU32(const u8 *At) { return (u32)At[0] << 24 | (u32)At[1] << 16 | (u32)At[2] << 8 | At[3]; }

static bool EndsInPng(const char *FileName)
{
    u32 Length = 0;
    while (FileName[Length])
    {
        ++Length;
    }
    if (Length < 4)
    {
        return false;
    }
    const char *End = FileName + Length - 4;
    return End[0] == '.' && (End[1] | 0x20) == 'p' && (End[2] | 0x20) == 'n' && (End[3] | 0x20) == 'g';
}

// The bit depths the PNG format allows for each colour type.
static bool DepthFitsColorType(u32 Depth, u32 ColorType)
{
    switch (ColorType)
    {
    case 0: return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16; // grey
    case 3: return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;               // palette
    case 2:                                                                              // RGB
    case 4:                                                                              // grey, alpha
    case 6: return Depth == 8 || Depth == 16;                                            // RGB, alpha
    default: return false;
    }
}

bool CheckPicture(const char *FileName, const u8 *Data, u64 Size, u32 MaxSide, PngHeader *Header, char *Reason,
                  u32 ReasonSize)
{
    static const u8 Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!EndsInPng(FileName))
    {
        snprintf(Reason, ReasonSize, "Only PNG pictures are decoded, and this name does not end in .png");
        return false;
    }
    bool Signed = Size >= 8;
    for (u32 Byte = 0; Signed && Byte < 8; ++Byte)
    {
        Signed = Data[Byte] == Signature[Byte];
    }
    if (!Signed)
    {
        snprintf(Reason, ReasonSize, "Not a PNG file: it does not begin with the PNG signature");
        return false;
    }
    // The header chunk comes first: its length (13), its type, then the fields.
    if (Size < 8 + 8 + 13 || ReadPngU32(Data + 8) != 13 || ReadPngU32(Data + 12) != 0x49484452u) // "IHDR"
    {
        snprintf(Reason, ReasonSize, "The PNG file does not begin with its header chunk (IHDR)");
        return false;
    }
    const u8 *Fields = Data + 16;
    *Header = PngHeader{ReadPngU32(Fields), ReadPngU32(Fields + 4), Fields[8], Fields[9], Fields[12]};
    if (!DepthFitsColorType(Header->BitDepth, Header->ColorType) || Fields[10] != 0 || Fields[11] != 0 ||
        Header->Interlace > 1)
    {
        snprintf(Reason, ReasonSize, "The PNG header is damaged (bit depth %u, colour type %u, methods %u %u %u)",
                 Header->BitDepth, Header->ColorType, Fields[10], Fields[11], Header->Interlace);
        return false;
    }
    u64 Pixels = (u64)Header->Width * Header->Height;
    if (Header->Width == 0 || Header->Height == 0 || Header->Width > MaxSide || Header->Height > MaxSide ||
        Pixels > PictureMaxPixels)
    {
        snprintf(Reason, ReasonSize, "The picture is %u x %u; at most %u on a side and %u pixels in all are decoded",
                 Header->Width, Header->Height, MaxSide, PictureMaxPixels);
        return false;
    }
    // The decoder copies each data chunk behind the ones before it, from a buffer it
    // makes for the first that has bytes: a first one without would be copied to
    // nowhere.
    for (u64 At = 8; At + 8 <= Size;)
    {
        u32 Length = ReadPngU32(Data + At);
        u32 Type = ReadPngU32(Data + At + 4);
        if (Type == 0x49444154u) // "IDAT"
        {
            if (Length == 0)
            {
                snprintf(Reason, ReasonSize, "The PNG file's first data chunk is empty");
                return false;
            }
            break;
        }
        At += 12 + (u64)Length;
    }
    return true;
}
