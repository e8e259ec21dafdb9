// fuzz_check_pe.cpp - CheckPeDll on arbitrary bytes must read only inside them,
// and an image it accepts must be what the Windows loader can map: read again here
// field by field, a PE32+ x86-64 DLL whose headers and every section's raw bytes
// lie inside.
#include "host_elf.cpp"
#include "host_pe.cpp"

#include <stdlib.h>
#include <string.h>

static u32 Get(const u8 *Image, u64 At, int Bytes)
{
    u32 Value = 0;
    for (int Index = Bytes - 1; Index >= 0; --Index)
    {
        Value = (Value << 8) | Image[At + (u64)Index];
    }
    return Value;
}

static bool Inside(u64 Offset, u64 Length, u64 Size)
{
    return Offset <= Size && Length <= Size - Offset;
}

static bool MappableDll(const u8 *Image, u64 Size)
{
    if (Size < 64 || Image[0] != 'M' || Image[1] != 'Z')
    {
        return false;
    }
    u64 Pe = Get(Image, 0x3C, 4);
    if (!Inside(Pe, 24, Size) || memcmp(Image + Pe, "PE\0\0", 4) != 0 || Get(Image, Pe + 4, 2) != 0x8664 ||
        (Get(Image, Pe + 22, 2) & 0x2002) != 0x2002)
    {
        return false;
    }
    u64 Optional = Pe + 24, OptionalSize = Get(Image, Pe + 20, 2), Sections = Optional + OptionalSize;
    u64 SectionCount = Get(Image, Pe + 6, 2);
    if (OptionalSize < 112 || !Inside(Optional, OptionalSize, Size) || Get(Image, Optional, 2) != 0x20B ||
        Get(Image, Optional + 60, 4) > Size || !Inside(Sections, SectionCount * 40, Size))
    {
        return false;
    }
    for (u64 Index = 0; Index < SectionCount; ++Index)
    {
        u64 RawSize = Get(Image, Sections + Index * 40 + 16, 4), RawOffset = Get(Image, Sections + Index * 40 + 20, 4);
        if (RawSize && !Inside(RawOffset, RawSize, Size))
        {
            return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *Image = (u8 *)malloc(Size ? Size : 1);
    memcpy(Image, Data, Size);
    const char *Reason = CheckPeDll(Image, Size);
    if (Reason ? Reason[0] == 0 : !MappableDll(Image, Size))
    {
        abort(); // a refusal names its reason; an accepted image is whole
    }
    free(Image);
    return 0;
}
