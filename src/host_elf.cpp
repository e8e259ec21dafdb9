// host_elf.cpp - is a file's image a shared object this machine's loader can map
// without reading past its end? Pure logic over the bytes, so a damaged, cut-short
// or foreign file is refused before the system loader ever sees it (the loader
// maps its segments from the file and faults on pages past the end).
//
// Only what a 64-bit little-endian x86-64 shared object must have is checked; the
// fields are read byte by byte, so the image needs no alignment.
#include "host.h"

enum
{
    ElfHeaderSize = 64,
    ElfProgramHeaderSize = 56,
    ElfClass64 = 2,
    ElfLittleEndian = 1,
    ElfCurrentVersion = 1,
    ElfSharedObject = 3, // ET_DYN
    ElfMachineX86_64 = 62,
    ElfLoadSegment = 1, // PT_LOAD
    ElfExtendedCount = 0xFFFF, // the real count is elsewhere: never in a shared object
};

static u16 ReadLittle16(const u8 *At)
{
    return (u16)(At[0] | (At[1] << 8));
}

static u32 ReadLittle32(const u8 *At)
{
    return (u32)At[0] | ((u32)At[1] << 8) | ((u32)At[2] << 16) | ((u32)At[3] << 24);
}

static u64 ReadLittle64(const u8 *At)
{
    return (u64)ReadLittle32(At) | ((u64)ReadLittle32(At + 4) << 32);
}

// True when [Offset, Offset + Length) lies inside Size bytes, without overflow.
static bool RangeInside(u64 Offset, u64 Length, u64 Size)
{
    return Offset <= Size && Length <= Size - Offset;
}

const char *CheckElfSharedObject(const u8 *Image, u64 Size)
{
    if (Size < ElfHeaderSize)
    {
        return "shorter than an ELF header";
    }
    if (Image[0] != 0x7F || Image[1] != 'E' || Image[2] != 'L' || Image[3] != 'F')
    {
        return "not an ELF file";
    }
    if (Image[4] != ElfClass64)
    {
        return "not a 64-bit ELF file";
    }
    if (Image[5] != ElfLittleEndian)
    {
        return "not a little-endian ELF file";
    }
    if (Image[6] != ElfCurrentVersion || ReadLittle32(Image + 20) != ElfCurrentVersion)
    {
        return "an unknown ELF version";
    }
    if (ReadLittle16(Image + 16) != ElfSharedObject)
    {
        return "not a shared object";
    }
    if (ReadLittle16(Image + 18) != ElfMachineX86_64)
    {
        return "built for another machine than x86-64";
    }

    u64 TableOffset = ReadLittle64(Image + 32);
    u16 EntrySize = ReadLittle16(Image + 54);
    u16 EntryCount = ReadLittle16(Image + 56);
    if (EntrySize != ElfProgramHeaderSize || EntryCount == 0 || EntryCount == ElfExtendedCount)
    {
        return "a damaged program header table";
    }
    if (!RangeInside(TableOffset, (u64)EntryCount * ElfProgramHeaderSize, Size))
    {
        return "program headers past the end of the file (cut short?)";
    }

    // Every segment the loader reads from the file must be whole: a PT_LOAD part
    // past the end is a mapped page that faults when touched.
    u32 LoadCount = 0;
    for (u32 Index = 0; Index < EntryCount; ++Index)
    {
        const u8 *Entry = Image + TableOffset + (u64)Index * ElfProgramHeaderSize;
        u32 Type = ReadLittle32(Entry);
        u64 FileOffset = ReadLittle64(Entry + 8);
        u64 FileLength = ReadLittle64(Entry + 32);
        if (Type == ElfLoadSegment)
        {
            ++LoadCount;
        }
        if (FileLength && !RangeInside(FileOffset, FileLength, Size))
        {
            return Type == ElfLoadSegment ? "a loadable segment past the end of the file (cut short?)"
                                          : "a segment past the end of the file (cut short?)";
        }
    }
    if (LoadCount == 0)
    {
        return "no loadable segment";
    }
    return 0;
}
