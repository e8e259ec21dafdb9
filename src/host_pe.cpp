// host_pe.cpp - is a file's image a DLL the Windows loader can map without reading
// past its end? Pure logic over the bytes (the Windows build's counterpart of the
// ELF check), so a damaged, cut-short or foreign file is refused before the
// system loader ever sees it.
//
// Only what a 64-bit x86-64 DLL must have is checked; the fields are read byte by
// byte with the ELF check's readers (host_elf.cpp comes first in the same unit),
// so the image needs no alignment.
#include "host.h"

enum
{
    PeDosHeaderSize = 64,
    PeDosNewHeaderOffset = 0x3C, // e_lfanew
    PeFileHeaderSize = 20,
    PeSectionHeaderSize = 40,
    PeMachineX86_64 = 0x8664,
    PeCharacteristicExecutable = 0x0002,
    PeCharacteristicDll = 0x2000,
    PeOptionalMagic64 = 0x20B,
    PeOptionalSizeOfHeaders = 60, // offset inside the optional header
    PeOptionalMinimumSize = 112,  // up to and including NumberOfRvaAndSizes
};

const char *CheckPeDll(const u8 *Image, u64 Size)
{
    if (Size < PeDosHeaderSize || Image[0] != 'M' || Image[1] != 'Z')
    {
        return "not a Windows executable file";
    }
    u64 PeOffset = ReadLittle32(Image + PeDosNewHeaderOffset);
    if (!RangeInside(PeOffset, 4 + PeFileHeaderSize, Size))
    {
        return "cut short: its headers end past the file's end";
    }
    const u8 *Signature = Image + PeOffset;
    if (Signature[0] != 'P' || Signature[1] != 'E' || Signature[2] != 0 || Signature[3] != 0)
    {
        return "not a Windows executable file";
    }

    const u8 *FileHeader = Signature + 4;
    if (ReadLittle16(FileHeader) != PeMachineX86_64)
    {
        return "not built for x86-64";
    }
    u16 SectionCount = ReadLittle16(FileHeader + 2);
    u16 OptionalSize = ReadLittle16(FileHeader + 16);
    u16 Characteristics = ReadLittle16(FileHeader + 18);
    if ((Characteristics & (PeCharacteristicDll | PeCharacteristicExecutable)) !=
        (PeCharacteristicDll | PeCharacteristicExecutable))
    {
        return "not a DLL";
    }

    u64 OptionalOffset = PeOffset + 4 + PeFileHeaderSize;
    if (OptionalSize < PeOptionalMinimumSize || !RangeInside(OptionalOffset, OptionalSize, Size))
    {
        return "cut short: its headers end past the file's end";
    }
    const u8 *Optional = Image + OptionalOffset;
    if (ReadLittle16(Optional) != PeOptionalMagic64)
    {
        return "not a 64-bit DLL";
    }

    u64 SectionsOffset = OptionalOffset + OptionalSize;
    if (!RangeInside(SectionsOffset, (u64)SectionCount * PeSectionHeaderSize, Size) ||
        ReadLittle32(Optional + PeOptionalSizeOfHeaders) > Size)
    {
        return "cut short: its headers end past the file's end";
    }
    for (u32 Index = 0; Index < SectionCount; ++Index)
    {
        const u8 *Section = Image + SectionsOffset + (u64)Index * PeSectionHeaderSize;
        u32 RawSize = ReadLittle32(Section + 16);
        u32 RawOffset = ReadLittle32(Section + 20);
        if (RawSize && !RangeInside(RawOffset, RawSize, Size))
        {
            return "cut short: a section ends past the file's end";
        }
    }
    return 0;
}
