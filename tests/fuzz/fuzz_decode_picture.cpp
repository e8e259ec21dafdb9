// fuzz_decode_picture.cpp - a picture file's bytes through DecodePicture, the header
// check and the decoder exactly as LoadTexture runs them (the upload left out). A
// refused file names its reason and keeps nothing; an accepted one is a picture
// within the limits, all of it readable, decoded within its budget.
#include "engine_picture_check.cpp"
#include "engine_picture_decode.cpp"
#include "fuzz_memory.h"

PlatformApi Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    Platform = FuzzPlatform();
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *File = (u8 *)malloc(Size ? Size : 1);
    memcpy(File, Data, Size);
    char Reason[PictureReasonSize] = "";
    DecodedPicture Picture = DecodePicture("fuzz.png", File, Size, PictureMaxSide, Reason, sizeof(Reason));
    const PictureDecoderMemory &Use = PictureDecoderUse;
    if (Use.Peak > Use.Budget)
    {
        abort();
    }
    if (Picture.Pixels)
    {
        u64 Bytes = (u64)Picture.Width * Picture.Height * 4;
        if (Picture.Width == 0 || Picture.Height == 0 || Picture.Width > PictureMaxSide ||
            Picture.Height > PictureMaxSide || Bytes > 4ull * PictureMaxPixels || Use.InUse != Bytes)
        {
            abort();
        }
        u32 Sum = 0;
        for (u64 Byte = 0; Byte < Bytes; ++Byte)
        {
            Sum += Picture.Pixels[Byte];
        }
        volatile u32 Keep = Sum;
        (void)Keep;
        FreeDecodedPicture(&Picture);
    }
    else if (Reason[0] == 0)
    {
        abort(); // a refusal names its reason
    }
    if (Use.InUse != 0 || FuzzMemoryUse.Blocks != 0)
    {
        abort();
    }
    free(File);
    return 0;
}
