// engine_picture_check.h - a picture file's name and header read before anything
// decodes it: only PNG files are decoded, and only up to a size.
#pragma once

#include "game_interface.h"

// A reason fits a log line.
#define PictureReasonSize 192u

// Far above the game's own pictures (1280 x 720 at most): a side no larger than
// this, and a decoded picture of at most 16 MiB (4 bytes a pixel).
#define PictureMaxSide 4096u
#define PictureMaxPixels (2048u * 2048u)

// What the PNG header (its IHDR chunk) says.
struct PngHeader
{
    u32 Width;
    u32 Height;
    u32 BitDepth;
    u32 ColorType;
    u32 Interlace;
};

// True when FileName ends in ".png" and Data begins with the PNG signature and a
// well-formed header chunk for a picture of at most MaxSide on a side and
// PictureMaxPixels in all; the header in *Header. Otherwise false, with Reason.
bool CheckPicture(const char *FileName, const u8 *Data, u64 Size, u32 MaxSide, PngHeader *Header, char *Reason,
                  u32 ReasonSize);
