// test_host_library.cpp - the game library's way in: the ELF check over damaged
// headers and over the real library cut short, the private copy through the real
// system loader, the trial of a copy in a process of its own, the state layout
// check, and the live reload's queries, settling, trial, switch and refusals with
// the real probe libraries.
#include "host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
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

// The private copy of a file's bytes, as the host makes it; fails the test when
// it cannot be made.
static BackendLibrary CopyOf(const std::string &Bytes)
{
    char Reason[1024] = "";
    BackendLibrary Copy = BackendCopyLibraryImage(Bytes.data(), Bytes.size(), Reason, sizeof(Reason));
    EXPECT_NE(Copy.Copy, -1) << Reason;
    return Copy;
}

TEST(HostLibraryCopy, LoadsTheBytesGivenAndPassesOnTheLoadersRefusal)
{
    // Exactly the bytes given are loaded, from no file of ours: the original
    // could be gone already.
    std::string Korvel = ReadBytes(KORVEL_PATH);
    char Reason[1024] = "";
    BackendLibrary Library = CopyOf(Korvel);
    EXPECT_EQ(Library.Handle, nullptr) << "a copy is not loaded until asked";
    ASSERT_TRUE(BackendLoadLibraryCopy(&Library, Reason, sizeof(Reason))) << Reason;
    void *Update = BackendGetSymbol(Library, "GameUpdateAndRender");
    EXPECT_NE(Update, nullptr);
    EXPECT_NE(BackendGetSymbol(Library, "GameGenerateAudioSamples"), nullptr);
    EXPECT_EQ(BackendGetSymbol(Library, "DEBUGGameFrameEnd"), nullptr) << "korvel does not export it";

    // A second copy of the same bytes is a library of its own, with its own data.
    BackendLibrary Second = CopyOf(Korvel);
    ASSERT_TRUE(BackendLoadLibraryCopy(&Second, Reason, sizeof(Reason))) << Reason;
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
    BackendLibrary Refused = CopyOf(Program);
    EXPECT_FALSE(BackendLoadLibraryCopy(&Refused, Reason, sizeof(Reason)));
    EXPECT_EQ(Refused.Handle, nullptr);
    EXPECT_STREQ(Reason, "cannot dynamically load position-independent executable");
    BackendUnloadLibrary(Refused);
}

TEST(HostLibraryCopy, ACopyThatAFileSizeLimitCutsShortIsRefusedNamingTheLimit)
{
    // The private copy is a file too, and a file size limit (ulimit -f) holds for it.
    std::string Korvel = ReadBytes(KORVEL_PATH);
    ASSERT_GT(Korvel.size(), 65536u);
    rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    rlimit Limited = Saved;
    Limited.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    char Reason[1024] = "";
    BackendLibrary Copy = BackendCopyLibraryImage(Korvel.data(), Korvel.size(), Reason, sizeof(Reason));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Saved), 0);
    EXPECT_EQ(Copy.Copy, -1);
    EXPECT_EQ(std::string(Reason), "no private copy could be made: " + std::string(strerror(EFBIG)) +
                                       " (the process may write no file past 65536 bytes, ulimit -f, and the "
                                       "library has " +
                                       std::to_string(Korvel.size()) + ")");
}

// The sanitizer build's handler reports a segmentation fault and exits with 1.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEGFAULT_ENDING "exit status 1"
#endif
#endif
#ifndef SEGFAULT_ENDING
#define SEGFAULT_ENDING "Segmentation fault"
#endif

static const u64 ProbeLayout = 0x50524F4245ull; // what the probe writes when it sets up

// Trials run in a scratch directory of their own with an empty log there, so
// that anything a trial wrote would show.
class HostLibraryTrial : public ::testing::Test
{
  protected:
    std::string Directory;
    char StartDirectory[4096] = "";

    void SetUp() override
    {
        char Template[] = "/tmp/tarnwick-trial-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Directory = Template;
        ASSERT_NE(getcwd(StartDirectory, sizeof(StartDirectory)), nullptr);
        ASSERT_EQ(chdir(Template), 0);
        OpenLogFile("log.txt");
    }

    void TearDown() override
    {
        CloseLogFile();
        EXPECT_EQ(chdir(StartDirectory), 0);
        EXPECT_EQ(system(("rm -rf '" + Directory + "'").c_str()), 0);
    }

    // Tries a library's bytes to the end: its outcome, the reason of a failure
    // and the process that tried it (gone by then).
    LibraryTrialOutcome Try(const std::string &Path, f32 LimitSeconds, LibraryTrial *Trial, std::string *Reason)
    {
        BackendLibrary Copy = CopyOf(ReadBytes(Path));
        char Text[LibraryReasonSize] = "";
        LibraryTrialOutcome Outcome = LibraryTrial_Failed;
        if (StartLibraryTrial(Trial, &Copy, LimitSeconds, Text, sizeof(Text)))
        {
            double Start = (double)BackendReadCounter() / 1e9;
            while ((Outcome = PollLibraryTrial(Trial, 100, Text, sizeof(Text))) == LibraryTrial_Running &&
                   (double)BackendReadCounter() / 1e9 - Start < 60)
            {
            }
        }
        BackendUnloadLibrary(Copy);
        *Reason = Text;
        return Outcome;
    }
};

TEST_F(HostLibraryTrial, ReportsHowFarEachLibraryGotWithoutTouchingTheHost)
{
    const struct
    {
        const char *Name;
        const char *Path;
        LibraryTrialOutcome Outcome;
        const char *Reason;  // of a failure
        u32 Stage;           // of a pass
        u32 ExportsBound;
        u64 StateLayout;
    } Cases[] = {
        {"the probe", PROBE_GAME_PATH, LibraryTrial_Passed, "", LibraryTrialStage_FrameRun, 1, ProbeLayout},
        {"the probe, rebuilt", PROBE_GAME_REBUILT_PATH, LibraryTrial_Passed, "", LibraryTrialStage_FrameRun, 1,
         ProbeLayout},
        {"the probe laid out otherwise", PROBE_GAME_OTHER_LAYOUT_PATH, LibraryTrial_Passed, "",
         LibraryTrialStage_FrameRun, 1, 2},
        {"one export missing", PROBE_GAME_WITHOUT_AUDIO_PATH, LibraryTrial_Passed, "", LibraryTrialStage_Loaded, 0, 0},
        {"a program", HOST_PATH, LibraryTrial_Failed, "cannot dynamically load position-independent executable", 0, 0, 0},
        {"crashing while loaded", PROBE_GAME_CRASHING_PATH, LibraryTrial_Failed,
         "crashed while loading (" SEGFAULT_ENDING ")", 0, 0, 0},
        {"aborting while loaded", PROBE_GAME_ABORTING_PATH, LibraryTrial_Failed, "crashed while loading (Aborted)", 0,
         0, 0},
        {"crashing in its first frame", PROBE_GAME_CRASHING_FIRST_FRAME_PATH, LibraryTrial_Failed,
         "crashed in a first frame on fresh memory (" SEGFAULT_ENDING ")", 0, 0, 0},
    };
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        LibraryTrial Trial;
        std::string Reason;
        EXPECT_EQ(Try(Case.Path, 30, &Trial, &Reason), Case.Outcome) << Reason;
        if (Case.Outcome == LibraryTrial_Failed)
        {
            EXPECT_EQ(Reason, Case.Reason);
        }
        else
        {
            EXPECT_EQ(Trial.Report.Stage, Case.Stage);
            EXPECT_EQ(Trial.Report.ExportsBound, Case.ExportsBound);
            EXPECT_EQ(Trial.Report.StateLayout, Case.StateLayout);
        }
        EXPECT_EQ(Trial.Process.Process, -1) << "the trial process is released";
    }
    // Nothing of a trial reaches the host: no record of the probe's, no log line.
    EXPECT_EQ(ReadBytes("probe.txt"), "");
    EXPECT_EQ(ReadBytes("log.txt"), "");
    EXPECT_NE(access("log.txt", F_OK), -1);
}

TEST_F(HostLibraryTrial, TheRealGamesLayoutChangesWithItsState)
{
    LibraryTrial Trial;
    std::string Reason;
    ASSERT_EQ(Try(KORVEL_PATH, 30, &Trial, &Reason), LibraryTrial_Passed) << Reason;
    u64 Shipped = Trial.Report.StateLayout;
    EXPECT_NE(Shipped, 0u) << "the game writes its layout when it sets up";
    EXPECT_NE(Shipped, ProbeLayout);

    ASSERT_EQ(Try(KORVEL_CHANGED_STATE_PATH, 30, &Trial, &Reason), LibraryTrial_Passed) << Reason;
    EXPECT_NE(Trial.Report.StateLayout, 0u);
    EXPECT_NE(Trial.Report.StateLayout, Shipped) << "one field more in GameState";
    EXPECT_NE(StateLayoutRefusal(Shipped, Trial.Report.StateLayout), nullptr);
}

TEST_F(HostLibraryTrial, ALibraryThatNeverFinishesLoadingIsEndedAtTheLimit)
{
    LibraryTrial Trial;
    std::string Reason;
    pid_t Process = 0;
    // The limit under test is short here; the host's own is far longer.
    BackendLibrary Copy = CopyOf(ReadBytes(PROBE_GAME_HANGING_PATH));
    char Text[LibraryReasonSize] = "";
    ASSERT_TRUE(StartLibraryTrial(&Trial, &Copy, 1.5f, Text, sizeof(Text))) << Text;
    Process = (pid_t)Trial.Process.Process;
    LibraryTrialOutcome Outcome;
    while ((Outcome = PollLibraryTrial(&Trial, 100, Text, sizeof(Text))) == LibraryTrial_Running)
    {
    }
    BackendUnloadLibrary(Copy);
    EXPECT_EQ(Outcome, LibraryTrial_Failed);
    EXPECT_STREQ(Text, "did not finish loading in 1.5 s");
    EXPECT_EQ(kill(Process, 0), -1) << "the hanging process is gone";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(HostLibraryTrial, ATrialStoppedEarlyLeavesNoProcess)
{
    LibraryTrial Trial;
    BackendLibrary Copy = CopyOf(ReadBytes(PROBE_GAME_HANGING_PATH));
    char Text[LibraryReasonSize] = "";
    ASSERT_TRUE(StartLibraryTrial(&Trial, &Copy, 60, Text, sizeof(Text))) << Text;
    pid_t Process = (pid_t)Trial.Process.Process;
    EXPECT_EQ(PollLibraryTrial(&Trial, 0, Text, sizeof(Text)), LibraryTrial_Running);
    StopLibraryTrial(&Trial);
    StopLibraryTrial(&Trial); // twice is harmless
    BackendUnloadLibrary(Copy);
    EXPECT_EQ(kill(Process, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(HostStateLayout, ARebuiltLibraryMustWriteTheRunningGamesLayout)
{
    const struct
    {
        u64 Running, Tried;
        bool Fits;
    } Cases[] = {
        {0, 7, true},  // no game has set the blocks up yet
        {0, 0, true},
        {7, 7, true},
        {7, 8, false},
        {7, 0, false}, // a library that writes no layout at all
    };
    for (const auto &Case : Cases)
    {
        const char *Refusal = StateLayoutRefusal(Case.Running, Case.Tried);
        EXPECT_EQ(Refusal == nullptr, Case.Fits) << Case.Running << " / " << Case.Tried;
        if (Refusal)
        {
            EXPECT_NE(strstr(Refusal, "restart to use it"), nullptr) << Refusal;
        }
    }
}

// A file of Size bytes that holds none on disk: huge, and read only as zeros.
static void MakeSparseFile(const std::string &Path, u64 Size)
{
    int File = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(File, 0);
    ASSERT_EQ(ftruncate(File, (off_t)Size), 0);
    close(File);
}

// Bytes this process has taken in through read calls so far; the read of the
// figure itself adds up to ProcReadBytes.
static const u64 ProcReadBytes = 4096;
static u64 BytesReadSoFar()
{
    std::ifstream In("/proc/self/io");
    std::string Key;
    u64 Value = 0;
    while (In >> Key >> Value)
    {
        if (Key == "rchar:")
        {
            return Value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

static std::string LibraryTooLarge(u64 Size)
{
    return std::to_string(Size) + " bytes, larger than the " + std::to_string(HostLibraryFileLimit >> 20) +
           " MiB allowed for a game library; not read";
}

// Sizes a library file is refused at unread: just past the limit, and those the
// 32-bit sizes of the files' records come to grief over.
static const u64 TooLargeLibrarySizes[] = {HostLibraryFileLimit + 1, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull};

TEST(HostLibraryFile, OneOverTheLimitIsRefusedUnreadAndOneAtItIsReadAndChecked)
{
    char Template[] = "/tmp/tarnwick-library-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    const std::string Path = std::string(Template) + "/korvel.so";
    for (u64 Size : TooLargeLibrarySizes)
    {
        SCOPED_TRACE(Size);
        ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Path, Size));
        GameCode Code;
        char Reason[LibraryReasonSize] = "";
        u64 ReadBefore = BytesReadSoFar();
        EXPECT_FALSE(LoadGameCodeWithoutTrial(Path.c_str(), &Code, Reason, sizeof(Reason)));
        EXPECT_LT(BytesReadSoFar() - ReadBefore, ProcReadBytes) << "none of it read";
        EXPECT_EQ(std::string(Reason), LibraryTooLarge(Size));
    }

    // At the limit it is read whole, and its bytes are what refuse it.
    ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Path, HostLibraryFileLimit));
    GameCode Code;
    char Reason[LibraryReasonSize] = "";
    u64 ReadBefore = BytesReadSoFar();
    EXPECT_FALSE(LoadGameCodeWithoutTrial(Path.c_str(), &Code, Reason, sizeof(Reason)));
    EXPECT_GE(BytesReadSoFar() - ReadBefore, HostLibraryFileLimit);
    EXPECT_STREQ(Reason, "not an ELF file");
    EXPECT_EQ(system(("rm -rf '" + std::string(Template) + "'").c_str()), 0);
}

class HostReload : public ::testing::Test
{
  protected:
    std::string Directory;
    GameCode Code = {};
    u64 RunningLayout = 0; // the layout note of the game that runs
    i64 Now = 1000000000;  // counter ticks, in ns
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
        AbandonGameCodeTrial(&Code);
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
        ReloadGameCodeIfChanged(&Code, RunningLayout, Now, Frequency);
    }

    // Frames go on until the trial under way has ended (it ends on its own well
    // within the bound).
    void FinishTrial()
    {
        ASSERT_TRUE(Code.Trying) << "a trial was started";
        for (int Frame = 0; Code.Trying && Frame < 3000; ++Frame)
        {
            FrameEnd(1.0 / 60);
            timespec Wait = {0, 10000000};
            nanosleep(&Wait, nullptr);
        }
        ASSERT_FALSE(Code.Trying) << "the trial did not end";
    }

    std::string LogText() { return ReadBytes(Directory + "/log.txt"); }

    // The probe placed, tried and switched to: the game that a refused file must
    // leave running.
    GameUpdateAndRenderFn *Running = nullptr;
    void RunProbe()
    {
        Place(PROBE_GAME_PATH);
        FrameEnd(1.0);
        FrameEnd(0.3);
        ASSERT_NO_FATAL_FAILURE(FinishTrial());
        Running = Code.UpdateAndRender;
        ASSERT_NE(Running, nullptr);
    }
};

TEST_F(HostReload, ASettledNewFileIsTriedThenSwitchedToAndTheOldCopyUnloadedAfter)
{
    Place(PROBE_GAME_PATH);
    FrameEnd(1.0); // the first query sees the file
    EXPECT_FALSE(Code.Trying) << "not before a second query finds it unchanged";
    FrameEnd(0.1); // too soon for another query
    FrameEnd(0.1);
    EXPECT_FALSE(Code.Trying);
    FrameEnd(0.1); // 0.3 s after the first
    EXPECT_EQ(Code.UpdateAndRender, nullptr) << "not before its trial is over";
    ASSERT_NO_FATAL_FAILURE(FinishTrial());
    ASSERT_NE(Code.UpdateAndRender, nullptr);
    EXPECT_NE(Code.GenerateAudioSamples, nullptr);
    EXPECT_NE(Code.FrameEnd, nullptr);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\n") << "the lines written while loading are taken back";

    // Unchanged: no more loads, however long it runs.
    GameUpdateAndRenderFn *First = Code.UpdateAndRender;
    for (int Frame = 0; Frame < 20; ++Frame)
    {
        FrameEnd(0.3);
    }
    EXPECT_FALSE(Code.Trying);
    EXPECT_EQ(Code.UpdateAndRender, First);

    // A writer still at work: each query sees another size, so nothing is tried
    // until it stops.
    Place(PROBE_GAME_REBUILT_PATH, 3000);
    FrameEnd(0.3);
    Place(PROBE_GAME_REBUILT_PATH, 9000);
    FrameEnd(0.3);
    Place(PROBE_GAME_REBUILT_PATH);
    FrameEnd(0.3);
    EXPECT_FALSE(Code.Trying);
    EXPECT_EQ(Code.UpdateAndRender, First);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\n") << "no half-written file was tried";
    // The game has set its blocks up meanwhile; the rebuilt probe lays them out alike.
    RunningLayout = ProbeLayout;
    FrameEnd(0.3);
    ASSERT_NO_FATAL_FAILURE(FinishTrial());
    ASSERT_NE(Code.UpdateAndRender, First);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\nReloaded korvel.so\r\n");
    Dl_info Info;
    EXPECT_EQ(dladdr((void *)First, &Info), 0) << "the old copy is unloaded once switched";
    EXPECT_NE(dladdr((void *)Code.UpdateAndRender, &Info), 0);

    // A file that vanishes (a build replacing it) is simply waited for.
    unlink(Code.Path);
    FrameEnd(0.3);
    FrameEnd(0.3);
    EXPECT_FALSE(Code.Trying);
    EXPECT_NE(dladdr((void *)Code.UpdateAndRender, &Info), 0);
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\nReloaded korvel.so\r\n");
}

TEST_F(HostReload, ANewFileThatCannotBeUsedIsLoggedAndTheOldOneRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(RunProbe());
    RunningLayout = ProbeLayout;

    std::string Expected = "Reloaded korvel.so\r\n";
    const struct
    {
        const char *Source;
        size_t Length;
        bool Tried; // in a process of its own; else refused from its bytes alone
        std::string Reason;
    } Cases[] = {
        {PROBE_GAME_PATH, 5000, false, "a loadable segment past the end of the file (cut short?)"},
        {PROBE_GAME_WITHOUT_AUDIO_PATH, std::string::npos, true,
         "GameUpdateAndRender and GameGenerateAudioSamples are not both exported"},
        {HOST_PATH, std::string::npos, true, "cannot dynamically load position-independent executable"},
        {PROBE_GAME_CRASHING_PATH, std::string::npos, true, "crashed while loading (" SEGFAULT_ENDING ")"},
        {PROBE_GAME_ABORTING_PATH, std::string::npos, true, "crashed while loading (Aborted)"},
        {PROBE_GAME_OTHER_LAYOUT_PATH, std::string::npos, true,
         "its game state is laid out differently from the running game's; restart to use it"},
    };
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Source);
        Place(Case.Source, Case.Length);
        FrameEnd(0.3);
        FrameEnd(0.3);
        if (Case.Tried)
        {
            ASSERT_NO_FATAL_FAILURE(FinishTrial());
        }
        EXPECT_FALSE(Code.Trying);
        Expected += "Could not load korvel.so\r\n" + std::string(Code.Path) + ": " + Case.Reason + "\r\n";
        EXPECT_EQ(LogText(), Expected);
        EXPECT_EQ(Code.UpdateAndRender, Running) << "the running library stays";
        Dl_info Info;
        EXPECT_NE(dladdr((void *)Running, &Info), 0) << "and stays loaded";

        // Tried once: the same file is not tried, nor logged, again.
        FrameEnd(0.3);
        FrameEnd(0.3);
        EXPECT_FALSE(Code.Trying);
        EXPECT_EQ(LogText(), Expected);
    }
}

TEST_F(HostReload, ANewFileOverTheLimitIsRefusedUnreadAndTheOldOneRunsOn)
{
    ASSERT_NO_FATAL_FAILURE(RunProbe());

    std::string Expected = "Reloaded korvel.so\r\n";
    for (u64 Size : TooLargeLibrarySizes)
    {
        SCOPED_TRACE(Size);
        timespec Tick = {0, 30000000}; // a new stamp even for a size seen before
        nanosleep(&Tick, nullptr);
        ASSERT_NO_FATAL_FAILURE(MakeSparseFile(Code.Path, Size));
        u64 ReadBefore = BytesReadSoFar();
        FrameEnd(0.3);
        FrameEnd(0.3);
        EXPECT_LT(BytesReadSoFar() - ReadBefore, ProcReadBytes) << "none of it read";
        EXPECT_FALSE(Code.Trying);
        Expected += "Could not load korvel.so\r\n" + std::string(Code.Path) + ": " + LibraryTooLarge(Size) + "\r\n";
        EXPECT_EQ(LogText(), Expected);
        EXPECT_EQ(Code.UpdateAndRender, Running) << "the running library stays";
    }
}

TEST_F(HostReload, BeforeAnyGameSetItsStateUpAnyLayoutIsTaken)
{
    Place(PROBE_GAME_PATH);
    FrameEnd(1.0);
    FrameEnd(0.3);
    ASSERT_NO_FATAL_FAILURE(FinishTrial());
    ASSERT_NE(Code.UpdateAndRender, nullptr);

    // The blocks are still zero (no frame ran): nothing to carry on.
    Place(PROBE_GAME_OTHER_LAYOUT_PATH);
    FrameEnd(0.3);
    FrameEnd(0.3);
    ASSERT_NO_FATAL_FAILURE(FinishTrial());
    EXPECT_EQ(LogText(), "Reloaded korvel.so\r\nReloaded korvel.so\r\n");
}

TEST_F(HostReload, ATrialUnderWayIsEndedWithTheHost)
{
    Place(PROBE_GAME_HANGING_PATH);
    FrameEnd(1.0);
    FrameEnd(0.3);
    ASSERT_TRUE(Code.Trying);
    pid_t Process = (pid_t)Code.Trial.Process.Process;
    // Frames go on while it hangs.
    for (int Frame = 0; Frame < 10; ++Frame)
    {
        FrameEnd(1.0 / 60);
    }
    EXPECT_TRUE(Code.Trying);
    AbandonGameCodeTrial(&Code);
    EXPECT_FALSE(Code.Trying);
    EXPECT_EQ(kill(Process, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(LogText(), "");
}
