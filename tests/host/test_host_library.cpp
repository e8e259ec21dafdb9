// test_host_library.cpp - the game library's way in: the ELF check over damaged
// headers and over the real library cut short, the private copy through the real
// system loader, and the live reload's queries, settling, switch and refusals with
// the real probe libraries.
#include "host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

static std::string ReadBytes(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << In.rdbuf();
    return Bytes.str();
}

static const char *Check(const std::string &Bytes)
{
    return CheckElfSharedObject((const u8 *)Bytes.data(), Bytes.size());
}

// A small well-formed image, laid out with the system's own ELF records: the
// header, three program headers, two loadable segments of a page each.
static std::string MakeSharedObject()
{
    std::string Bytes(0x2000, '\0');
    Elf64_Ehdr Header = {};
    memcpy(Header.e_ident, ELFMAG, SELFMAG);
    Header.e_ident[EI_CLASS] = ELFCLASS64;
    Header.e_ident[EI_DATA] = ELFDATA2LSB;
    Header.e_ident[EI_VERSION] = EV_CURRENT;
    Header.e_type = ET_DYN;
    Header.e_machine = EM_X86_64;
    Header.e_version = EV_CURRENT;
    Header.e_phoff = sizeof(Elf64_Ehdr);
    Header.e_ehsize = sizeof(Elf64_Ehdr);
    Header.e_phentsize = sizeof(Elf64_Phdr);
    Header.e_phnum = 3;
    memcpy(&Bytes[0], &Header, sizeof(Header));
    Elf64_Phdr Segments[3] = {};
    Segments[0].p_type = PT_LOAD;
    Segments[0].p_filesz = 0x1000;
    Segments[1].p_type = PT_LOAD;
    Segments[1].p_offset = 0x1000;
    Segments[1].p_filesz = 0x1000;
    Segments[2].p_type = PT_GNU_STACK; // no bytes in the file
    memcpy(&Bytes[Header.e_phoff], Segments, sizeof(Segments));
    return Bytes;
}

static Elf64_Ehdr *HeaderOf(std::string &Bytes)
{
    return (Elf64_Ehdr *)&Bytes[0];
}

static Elf64_Phdr *SegmentOf(std::string &Bytes, int Index)
{
    return (Elf64_Phdr *)&Bytes[sizeof(Elf64_Ehdr) + Index * sizeof(Elf64_Phdr)];
}

TEST(HostElfCheck, RefusesEachKindOfDamageWithItsReason)
{
    const char *CutShort = "a loadable segment past the end of the file (cut short?)";
    const struct
    {
        const char *Name;
        std::function<void(std::string &)> Damage;
        const char *Reason; // null: accepted
    } Cases[] = {
        {"whole", [](std::string &) {}, nullptr},
        {"shorter than a header", [](std::string &B) { B.resize(63); }, "shorter than an ELF header"},
        {"empty", [](std::string &B) { B.clear(); }, "shorter than an ELF header"},
        {"wrong magic", [](std::string &B) { HeaderOf(B)->e_ident[EI_MAG1] = 'X'; }, "not an ELF file"},
        {"32-bit", [](std::string &B) { HeaderOf(B)->e_ident[EI_CLASS] = ELFCLASS32; }, "not a 64-bit ELF file"},
        {"big-endian", [](std::string &B) { HeaderOf(B)->e_ident[EI_DATA] = ELFDATA2MSB; },
         "not a little-endian ELF file"},
        {"identity version", [](std::string &B) { HeaderOf(B)->e_ident[EI_VERSION] = 0; }, "an unknown ELF version"},
        {"header version", [](std::string &B) { HeaderOf(B)->e_version = 2; }, "an unknown ELF version"},
        {"a program", [](std::string &B) { HeaderOf(B)->e_type = ET_EXEC; }, "not a shared object"},
        {"an object file", [](std::string &B) { HeaderOf(B)->e_type = ET_REL; }, "not a shared object"},
        {"another machine", [](std::string &B) { HeaderOf(B)->e_machine = EM_AARCH64; },
         "built for another machine than x86-64"},
        {"entry size", [](std::string &B) { HeaderOf(B)->e_phentsize = 32; }, "a damaged program header table"},
        {"no entries", [](std::string &B) { HeaderOf(B)->e_phnum = 0; }, "a damaged program header table"},
        {"extended count", [](std::string &B) { HeaderOf(B)->e_phnum = PN_XNUM; }, "a damaged program header table"},
        {"table past the end", [](std::string &B) { HeaderOf(B)->e_phoff = B.size() - sizeof(Elf64_Phdr); },
         "program headers past the end of the file (cut short?)"},
        {"table offset wraps", [](std::string &B) { HeaderOf(B)->e_phoff = ~0ull - 8; },
         "program headers past the end of the file (cut short?)"},
        {"segment one byte past", [](std::string &B) { SegmentOf(B, 1)->p_filesz += 1; }, CutShort},
        {"segment offset past", [](std::string &B) { SegmentOf(B, 1)->p_offset = B.size() + 1; }, CutShort},
        {"segment end wraps",
         [](std::string &B) {
             SegmentOf(B, 1)->p_offset = ~0ull - 0x10;
             SegmentOf(B, 1)->p_filesz = 0x100;
         },
         CutShort},
        {"segment size huge", [](std::string &B) { SegmentOf(B, 1)->p_filesz = ~0ull; }, CutShort},
        {"a note past the end",
         [](std::string &B) {
             SegmentOf(B, 2)->p_type = PT_NOTE;
             SegmentOf(B, 2)->p_offset = 0x1F00;
             SegmentOf(B, 2)->p_filesz = 0x200;
         },
         "a segment past the end of the file (cut short?)"},
        {"nothing to load",
         [](std::string &B) {
             SegmentOf(B, 0)->p_type = PT_NOTE;
             SegmentOf(B, 1)->p_type = PT_NOTE;
         },
         "no loadable segment"},
        // Memory only (no file bytes): wherever its offset points, nothing is read.
        {"bss-only segment",
         [](std::string &B) {
             SegmentOf(B, 2)->p_type = PT_LOAD;
             SegmentOf(B, 2)->p_offset = 0x7FFFFFFF;
             SegmentOf(B, 2)->p_memsz = 0x1000;
         },
         nullptr},
    };
    for (const auto &Case : Cases)
    {
        std::string Bytes = MakeSharedObject();
        Case.Damage(Bytes);
        const char *Reason = Check(Bytes);
        if (Case.Reason)
        {
            EXPECT_STREQ(Reason, Case.Reason) << Case.Name;
        }
        else
        {
            EXPECT_EQ(Reason, nullptr) << Case.Name << ": " << Reason;
        }
    }

    // Cut anywhere short of its last segment's end, the image is refused.
    std::string Whole = MakeSharedObject();
    for (size_t Size = 0; Size < Whole.size(); ++Size)
    {
        ASSERT_NE(Check(Whole.substr(0, Size)), nullptr) << "cut to " << Size;
    }
}

// The last loadable segment's end, read with the system's records.
static size_t LoadableEnd(const std::string &Bytes)
{
    Elf64_Ehdr Header;
    memcpy(&Header, Bytes.data(), sizeof(Header));
    size_t End = 0;
    for (int Index = 0; Index < Header.e_phnum; ++Index)
    {
        Elf64_Phdr Segment;
        memcpy(&Segment, Bytes.data() + Header.e_phoff + Index * sizeof(Segment), sizeof(Segment));
        if (Segment.p_type == PT_LOAD && Segment.p_offset + Segment.p_filesz > End)
        {
            End = Segment.p_offset + Segment.p_filesz;
        }
    }
    return End;
}

TEST(HostElfCheck, TheRealLibraryPassesAndEveryCutThatWouldFaultIsRefused)
{
    std::string Korvel = ReadBytes(KORVEL_PATH);
    ASSERT_GT(Korvel.size(), 4096u);
    EXPECT_EQ(Check(Korvel), nullptr);

    size_t End = LoadableEnd(Korvel);
    ASSERT_GT(End, 4096u);
    ASSERT_LE(End, Korvel.size());
    size_t Step = End / 251 + 1;
    for (size_t Size = 0; Size < End; Size += Step)
    {
        ASSERT_NE(Check(Korvel.substr(0, Size)), nullptr) << "cut to " << Size;
    }
    EXPECT_NE(Check(Korvel.substr(0, End - 1)), nullptr);
    // What lies after the segments (symbols, debug sections) is not needed to load.
    EXPECT_EQ(Check(Korvel.substr(0, End)), nullptr);
}

TEST(HostLibraryCopy, LoadsTheBytesGivenAndPassesOnTheLoadersRefusal)
{
    // Exactly the bytes given are loaded, from no file of ours: the original
    // could be gone already.
    std::string Korvel = ReadBytes(KORVEL_PATH);
    char Reason[1024] = "";
    BackendLibrary Library = BackendLoadLibraryImage(Korvel.data(), Korvel.size(), Reason, sizeof(Reason));
    ASSERT_NE(Library.Handle, nullptr) << Reason;
    void *Update = BackendGetSymbol(Library, "GameUpdateAndRender");
    EXPECT_NE(Update, nullptr);
    EXPECT_NE(BackendGetSymbol(Library, "GameGenerateAudioSamples"), nullptr);
    EXPECT_EQ(BackendGetSymbol(Library, "DEBUGGameFrameEnd"), nullptr) << "korvel does not export it";

    // A second copy of the same bytes is a library of its own, with its own data.
    BackendLibrary Second = BackendLoadLibraryImage(Korvel.data(), Korvel.size(), Reason, sizeof(Reason));
    ASSERT_NE(Second.Handle, nullptr) << Reason;
    EXPECT_NE(Second.Handle, Library.Handle);
    EXPECT_NE(BackendGetSymbol(Second, "GameUpdateAndRender"), Update);

    // Unloaded, its code is gone from the process.
    BackendUnloadLibrary(Library);
    Dl_info Info;
    EXPECT_EQ(dladdr(Update, &Info), 0);
    BackendUnloadLibrary(Second);

    // A position-independent program passes the header check; the loader refuses
    // it, and its reason comes without the private copy's name.
    std::string Program = ReadBytes(HOST_PATH);
    ASSERT_EQ(Check(Program), nullptr);
    BackendLibrary Refused = BackendLoadLibraryImage(Program.data(), Program.size(), Reason, sizeof(Reason));
    EXPECT_EQ(Refused.Handle, nullptr);
    EXPECT_STREQ(Reason, "cannot dynamically load position-independent executable");
}

class HostReload : public ::testing::Test
{
  protected:
    std::string Directory;
    GameCode Code = {};
    i64 Now = 1000000000; // counter ticks, in ns
    const i64 Frequency = 1000000000;

    void SetUp() override
    {
        char Template[] = "/tmp/tarnwick-reload-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Directory = Template;
        OpenLogFile((Directory + "/log.txt").c_str());
        snprintf(Code.Path, sizeof(Code.Path), "%s/korvel.so", Template);
    }

    void TearDown() override
    {
        if (Code.Library.Handle)
        {
            BackendUnloadLibrary(Code.Library);
        }
        CloseLogFile();
        EXPECT_EQ(system(("rm -rf '" + Directory + "'").c_str()), 0);
    }

    // Rewrites the watched file in place. Stamps move with the kernel's clock
    // tick, so each rewrite waits a little first.
    void Place(const std::string &From, size_t Length = std::string::npos)
    {
        timespec Tick = {0, 30000000};
        nanosleep(&Tick, nullptr);
        std::ofstream Out(Code.Path, std::ios::binary | std::ios::trunc);
        Out << ReadBytes(From).substr(0, Length);
    }

    // One frame end, Seconds after the previous one.
    void FrameEnd(double Seconds)
    {
        Now += (i64)(Seconds * 1e9);
        ReloadGameCodeIfChanged(&Code, Now, Frequency);
    }

    std::string LogText() { return ReadBytes(Directory + "/log.txt"); }
};

TEST_F(HostReload, ASettledNewFileIsSwitchedToAndTheOldCopyUnloadedAfter)
{
    Place(PROBE_GAME_PATH);
    FrameEnd(1.0); // the first query sees the file
    EXPECT_EQ(Code.UpdateAndRender, nullptr) << "not before a second query finds it unchanged";
    FrameEnd(0.1); // too soon for another query
    FrameEnd(0.1);
    EXPECT_EQ(Code.UpdateAndRender, nullptr);
    FrameEnd(0.1); // 0.3 s after the first
    ASSERT_NE(Code.UpdateAndRender, nullptr);
    EXPECT_NE(Code.GenerateAudioSamples, nullptr);
    EXPECT_NE(Code.FrameEnd, nullptr);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\n");

    // Unchanged: no more loads, however long it runs.
    GameUpdateAndRenderFn *First = Code.UpdateAndRender;
    for (int Frame = 0; Frame < 20; ++Frame)
    {
        FrameEnd(0.3);
    }
    EXPECT_EQ(Code.UpdateAndRender, First);

    // A writer still at work: each query sees another size, so nothing loads
    // until it stops.
    Place(PROBE_GAME_REBUILT_PATH, 3000);
    FrameEnd(0.3);
    Place(PROBE_GAME_REBUILT_PATH, 9000);
    FrameEnd(0.3);
    Place(PROBE_GAME_REBUILT_PATH);
    FrameEnd(0.3);
    EXPECT_EQ(Code.UpdateAndRender, First);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\n") << "no half-written file was tried";
    FrameEnd(0.3);
    ASSERT_NE(Code.UpdateAndRender, First);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\nReloaded korvel.so\r\n");
    Dl_info Info;
    EXPECT_EQ(dladdr((void *)First, &Info), 0) << "the old copy is unloaded once switched";
    EXPECT_NE(dladdr((void *)Code.UpdateAndRender, &Info), 0);

    // A file that vanishes (a build replacing it) is simply waited for.
    unlink(Code.Path);
    FrameEnd(0.3);
    FrameEnd(0.3);
    EXPECT_NE(dladdr((void *)Code.UpdateAndRender, &Info), 0);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\nReloaded korvel.so\r\n");
}

TEST_F(HostReload, ANewFileThatCannotBeLoadedOrBoundIsLoggedAndTheOldOneRunsOn)
{
    Place(PROBE_GAME_PATH);
    FrameEnd(1.0);
    FrameEnd(0.3);
    GameUpdateAndRenderFn *Running = Code.UpdateAndRender;
    ASSERT_NE(Running, nullptr);

    std::string Expected = "Reloaded korvel.so\r\n";
    const struct
    {
        const char *Source;
        size_t Length;
        std::string Reason;
    } Cases[] = {
        {PROBE_GAME_PATH, 5000, "a loadable segment past the end of the file (cut short?)"},
        {PROBE_GAME_WITHOUT_AUDIO_PATH, std::string::npos,
         "GameUpdateAndRender and GameGenerateAudioSamples are not both exported"},
        {HOST_PATH, std::string::npos, "cannot dynamically load position-independent executable"},
    };
    for (const auto &Case : Cases)
    {
        Place(Case.Source, Case.Length);
        FrameEnd(0.3);
        FrameEnd(0.3);
        Expected += "Could not load korvel.so\r\n" + std::string(Code.Path) + ": " + Case.Reason + "\r\n";
        EXPECT_EQ(LogText(), Expected);
        EXPECT_EQ(Code.UpdateAndRender, Running) << "the running library stays";
        Dl_info Info;
        EXPECT_NE(dladdr((void *)Running, &Info), 0) << "and stays loaded";

        // Tried once: the same file is not tried, nor logged, again.
        FrameEnd(0.3);
        FrameEnd(0.3);
        EXPECT_EQ(LogText(), Expected);
    }
}
