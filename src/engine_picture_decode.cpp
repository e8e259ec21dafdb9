// engine_picture_decode.cpp - a PNG file decoded to RGBA by the image decoder
// (stb_image, compiled here for PNG alone), once its header passed the check.
//
// The header bounds the picture, but not the compressed data behind it, which can
// inflate far beyond the picture it claims: every block the decoder takes is
// counted against a budget worked out from the header and the file's size, and a
// block past it is refused, which ends the decode.
#include "host.h"
#include "engine_stb_warnings.h"
#include "engine_picture_decode.h"

#include <stdio.h>
#include <string.h>

PictureDecoderMemory PictureDecoderUse;

// Each block carries its size in front, so a free can count it back.
#define PictureBlockHeader 16u

static void *DecoderAllocate(u64 Size)
{
    PictureDecoderMemory &Use = PictureDecoderUse;
    if (Size > Use.Budget - Use.InUse)
    {
        Use.OverBudget = true;
        return 0;
    }
    u8 *Block = (u8 *)Platform.AllocateMemory(PictureBlockHeader + Size);
    if (!Block)
    {
        return 0;
    }
    memcpy(Block, &Size, sizeof(Size));
    Use.InUse += Size;
    Use.Peak = Use.InUse > Use.Peak ? Use.InUse : Use.Peak;
    ++Use.Blocks;
    return Block + PictureBlockHeader;
}

static void DecoderFree(void *Memory)
{
    if (!Memory)
    {
        return;
    }
    u8 *Block = (u8 *)Memory - PictureBlockHeader;
    u64 Size;
    memcpy(&Size, Block, sizeof(Size));
    PictureDecoderUse.InUse -= Size;
    Platform.FreeMemory(Block);
}

// On failure the old block stays the decoder's, as with realloc.
static void *DecoderReallocate(void *Memory, u64 OldSize, u64 NewSize)
{
    void *Grown = DecoderAllocate(NewSize);
    if (Grown && Memory)
    {
        memcpy(Grown, Memory, OldSize < NewSize ? OldSize : NewSize);
        DecoderFree(Memory);
    }
    return Grown;
}

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MALLOC(Size) DecoderAllocate((u64)(Size))
#define STBI_REALLOC_SIZED(Memory, OldSize, NewSize) DecoderReallocate(Memory, (u64)(OldSize), (u64)(NewSize))
#define STBI_FREE(Memory) DecoderFree(Memory)
StbWarningsOff
#include <stb/stb_image.h>
StbWarningsOn

// What decoding a valid file of this header can hold at once, with room to spare:
// the compressed data gathered (grown by doubling), the inflated rows (doubling
// again for an interlaced picture), and up to three pictures' worth of samples
// while rows are unfiltered and converted (8 bytes a pixel at 16 bits, RGBA).
static u64 DecodeBudget(const PngHeader &Header, u64 FileSize)
{
    u64 Samples = (u64)Header.Width * Header.Height * 8;
    u64 Rows = Samples + 8 * (u64)Header.Height;
    return 2 * FileSize + 2 * Rows + 3 * Samples + 65536;
}

DecodedPicture DecodePicture(const char *FileName, const u8 *Data, u64 Size, u32 MaxSide, char *Reason,
                             u32 ReasonSize)
{
    DecodedPicture Picture = {};
    PictureDecoderUse = PictureDecoderMemory{};
    PngHeader Header;
    if (!CheckPicture(FileName, Data, Size, MaxSide, &Header, Reason, ReasonSize))
    {
        return Picture;
    }
    if (Size > 0x7FFFFFFFu) // the decoder takes an int length
    {
        snprintf(Reason, ReasonSize, "The PNG file is too large for the decoder");
        return Picture;
    }
    PictureDecoderUse.Budget = DecodeBudget(Header, Size);
    int Width = 0, Height = 0, Channels = 0;
    stbi_uc *Pixels = stbi_load_from_memory(Data, (int)Size, &Width, &Height, &Channels, 4);
    if (!Pixels)
    {
        if (PictureDecoderUse.OverBudget)
        {
            snprintf(Reason, ReasonSize,
                     "Decoding it took more than the %llu KiB a %u x %u picture needs: its data holds more than its "
                     "header says",
                     (unsigned long long)(PictureDecoderUse.Budget >> 10), Header.Width, Header.Height);
        }
        else
        {
            snprintf(Reason, ReasonSize, "The PNG decoder refused it (%s)", stbi_failure_reason());
        }
        return Picture;
    }
    if ((u32)Width != Header.Width || (u32)Height != Header.Height)
    {
        stbi_image_free(Pixels);
        snprintf(Reason, ReasonSize, "The PNG decoder gave %d x %d for a %u x %u header", Width, Height, Header.Width,
                 Header.Height);
        return Picture;
    }
    Picture.Pixels = Pixels;
    Picture.Width = Header.Width;
    Picture.Height = Header.Height;
    return Picture;
}

void FreeDecodedPicture(DecodedPicture *Picture)
{
    stbi_image_free(Picture->Pixels);
    *Picture = DecodedPicture{};
}
