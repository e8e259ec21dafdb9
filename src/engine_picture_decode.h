// engine_picture_decode.h - a picture file decoded to 8-bit RGBA pixels, after its
// header was checked, by a decoder held to the memory that header allows.
#pragma once

#include "engine_picture_check.h"

struct DecodedPicture
{
    u8 *Pixels; // Width x Height x 4 bytes, top row first; 0 when refused
    u32 Width;
    u32 Height;
};

// The decoder's memory during the last decode: the budget its header allowed, the
// bytes it held at most, what it holds now (the pixels handed out), the blocks it
// took, and whether it asked for more than the budget.
struct PictureDecoderMemory
{
    u64 Budget;
    u64 Peak;
    u64 InUse;
    u32 Blocks;
    bool OverBudget;
};
extern PictureDecoderMemory PictureDecoderUse;

// The picture in Data (read from FileName), at most MaxSide on a side; Pixels is 0
// and Reason says why when the name, the header or the data is refused.
DecodedPicture DecodePicture(const char *FileName, const u8 *Data, u64 Size, u32 MaxSide, char *Reason,
                             u32 ReasonSize);
void FreeDecodedPicture(DecodedPicture *Picture);
