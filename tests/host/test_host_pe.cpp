// test_host_pe.cpp - the check that a Windows game library's bytes are a whole
// x86-64 DLL before the loader sees them: a small well-formed image, each kind of
// damage made to it, and every cut of it.
#include "host.h"

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

// A minimal DLL image: DOS header, PE signature at 0x80, file header, a 240-byte
// optional header, two section headers, and the two sections' bytes.
enum
{
    TestPeOffset = 0x80,
    TestOptionalOffset = TestPeOffset + 4 + 20,
    TestSectionsOffset = TestOptionalOffset + 240,
    TestHeadersSize = 0x200,
    TestImageSize = TestHeadersSize + 2 * 0x200,
};

static void Put16(std::vector<u8> &Image, size_t At, u32 Value)
{
    Image[At] = (u8)Value;
    Image[At + 1] = (u8)(Value >> 8);
}

static void Put32(std::vector<u8> &Image, size_t At, u32 Value)
{
    Put16(Image, At, Value & 0xFFFF);
    Put16(Image, At + 2, Value >> 16);
}

static std::vector<u8> MakeDll()
{
    std::vector<u8> Image(TestImageSize, 0);
    Image[0] = 'M';
    Image[1] = 'Z';
    Put32(Image, 0x3C, TestPeOffset);
    memcpy(&Image[TestPeOffset], "PE\0\0", 4);
    Put16(Image, TestPeOffset + 4, 0x8664);      // Machine
    Put16(Image, TestPeOffset + 6, 2);           // NumberOfSections
    Put16(Image, TestPeOffset + 20, 240);        // SizeOfOptionalHeader
    Put16(Image, TestPeOffset + 22, 0x2000 | 2); // DLL, executable
    Put16(Image, TestOptionalOffset, 0x20B);     // PE32+
    Put32(Image, TestOptionalOffset + 60, TestHeadersSize);
    for (u32 Index = 0; Index < 2; ++Index)
    {
        size_t Section = TestSectionsOffset + Index * 40;
        Put32(Image, Section + 16, 0x200);                           // SizeOfRawData
        Put32(Image, Section + 20, TestHeadersSize + Index * 0x200); // PointerToRawData
    }
    return Image;
}

TEST(HostPeCheck, AcceptsAWholeDll)
{
    std::vector<u8> Image = MakeDll();
    EXPECT_EQ(CheckPeDll(Image.data(), Image.size()), nullptr);
}

TEST(HostPeCheck, RefusesEachKindOfDamage)
{
    const struct
    {
        const char *What;
        size_t At;
        u32 Value;
        int Width; // bytes written at At
    } Cases[] = {
        {"no MZ", 0, 'X', 1},
        {"PE header offset past the end", 0x3C, 0xFFFFFFF0u, 4},
        {"PE header offset that wraps", 0x3C, 0xFFFFFFFFu, 4},
        {"no PE signature", TestPeOffset, 'X', 1},
        {"another machine", TestPeOffset + 4, 0x14C, 2},
        {"a program, not a DLL", TestPeOffset + 22, 2, 2},
        {"an optional header too small", TestPeOffset + 20, 16, 2},
        {"an optional header past the end", TestPeOffset + 20, 0xFFFF, 2},
        {"a 32-bit optional header", TestOptionalOffset, 0x10B, 2},
        {"section headers past the end", TestPeOffset + 6, 0xFFFF, 2},
        {"headers larger than the file", TestOptionalOffset + 60, TestImageSize + 1, 4},
        {"a section past the end", TestSectionsOffset + 40 + 20, TestImageSize - 0x100, 4},
        {"a section whose end wraps", TestSectionsOffset + 16, 0xFFFFFFFFu, 4},
    };
    for (const auto &Case : Cases)
    {
        std::vector<u8> Image = MakeDll();
        if (Case.Width == 1)
        {
            Image[Case.At] = (u8)Case.Value;
        }
        else if (Case.Width == 2)
        {
            Put16(Image, Case.At, Case.Value);
        }
        else
        {
            Put32(Image, Case.At, Case.Value);
        }
        const char *Reason = CheckPeDll(Image.data(), Image.size());
        ASSERT_NE(Reason, nullptr) << Case.What;
        EXPECT_GT(strlen(Reason), 0u) << Case.What;
    }
}

TEST(HostPeCheck, RefusesEveryCutOfTheImage)
{
    std::vector<u8> Image = MakeDll();
    // The cut copy lies at the end of its own block, so a read past it is caught
    // by the sanitizer build.
    for (size_t Size = 0; Size < Image.size(); ++Size)
    {
        std::vector<u8> Cut(Image.begin(), Image.begin() + (long)Size);
        EXPECT_NE(CheckPeDll(Cut.data(), Cut.size()), nullptr) << "cut to " << Size << " bytes";
    }
}
