// fuzz_check_elf.cpp - CheckElfSharedObject on arbitrary bytes (a game library
// file is whatever the user's disk holds) must read only inside them, and an image
// it accepts must be what the loader can map: read again here with the system's
// own ELF records, its header names an x86-64 shared object, and its program
// headers, every segment's bytes and at least one loadable segment lie inside.
#include "host_elf.cpp"

#include <elf.h>
#include <stdlib.h>
#include <string.h>

static bool Inside(u64 Offset, u64 Length, u64 Size)
{
    return Offset <= Size && Length <= Size - Offset;
}

static bool MappableSharedObject(const u8 *Image, u64 Size)
{
    Elf64_Ehdr Header;
    if (Size < sizeof(Header))
    {
        return false;
    }
    memcpy(&Header, Image, sizeof(Header));
    if (memcmp(Header.e_ident, ELFMAG, SELFMAG) != 0 || Header.e_ident[EI_CLASS] != ELFCLASS64 ||
        Header.e_ident[EI_DATA] != ELFDATA2LSB || Header.e_type != ET_DYN || Header.e_machine != EM_X86_64 ||
        Header.e_phentsize != sizeof(Elf64_Phdr) || Header.e_phnum == 0 ||
        !Inside(Header.e_phoff, (u64)Header.e_phnum * sizeof(Elf64_Phdr), Size))
    {
        return false;
    }
    int Loadable = 0;
    for (unsigned Index = 0; Index < Header.e_phnum; ++Index)
    {
        Elf64_Phdr Segment;
        memcpy(&Segment, Image + Header.e_phoff + Index * sizeof(Segment), sizeof(Segment));
        if (Segment.p_filesz && !Inside(Segment.p_offset, Segment.p_filesz, Size))
        {
            return false;
        }
        Loadable += Segment.p_type == PT_LOAD;
    }
    return Loadable > 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *Image = (u8 *)malloc(Size ? Size : 1);
    memcpy(Image, Data, Size);
    const char *Reason = CheckElfSharedObject(Image, Size);
    if (Reason ? Reason[0] == 0 : !MappableSharedObject(Image, Size))
    {
        abort(); // a refusal names its reason; an accepted image is whole
    }
    free(Image);
    return 0;
}
