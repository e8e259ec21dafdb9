// test_host_services.cpp - the platform services on real files and real memory
// blocks: the bytes they deliver and the exact lines they log.
#include "host.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

class HostServices : public ::testing::Test
{
  protected:
    std::string Directory;

    void SetUp() override
    {
        char Template[] = "/tmp/tarnwick-services-XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Directory = Template;
        OpenLogFile(Path("log.txt").c_str());
        ASSERT_NE(LogFile, BackendInvalidFile);
    }

    void TearDown() override
    {
        CloseLogFile();
        std::string Command = "rm -rf '" + Directory + "'";
        EXPECT_EQ(system(Command.c_str()), 0);
    }

    std::string Path(const char *Name) { return Directory + "/" + Name; }

    std::string FileText(const std::string &FilePath)
    {
        std::ifstream In(FilePath, std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

    std::string LogText() { return FileText(Path("log.txt")); }

    void WriteFile(const std::string &FilePath, const std::string &Text)
    {
        std::ofstream Out(FilePath, std::ios::binary | std::ios::trunc);
        Out << Text;
    }
};

TEST_F(HostServices, LogAppendsTextAndCrLfAfterEarlierLines)
{
    Log("Log File");
    Log("abc");
    Log("");
    EXPECT_EQ(LogText(), "Log File\r\nabc\r\n\r\n");

    // Reopening starts the file afresh; with no file open, logging does nothing.
    OpenLogFile(Path("log.txt").c_str());
    Log("abc");
    CloseLogFile();
    Log("lost");
    EXPECT_EQ(LogText(), "abc\r\n");
}

TEST_F(HostServices, ReadingAFileGivesItsBytesInAZeroPaddedPageAlignedBlock)
{
    std::string Bytes("a\0b\xff", 4);
    WriteFile(Path("four.bin"), Bytes);

    FileContents File = ReadWholeFile(Path("four.bin").c_str());
    ASSERT_NE(File.Data, nullptr);
    ASSERT_EQ(File.Size, 4u);
    EXPECT_EQ(std::string((char *)File.Data, 4), Bytes);
    EXPECT_EQ((uintptr_t)File.Data % (uintptr_t)sysconf(_SC_PAGESIZE), 0u);
    const u8 *Block = (const u8 *)File.Data;
    for (long Index = 4; Index < sysconf(_SC_PAGESIZE); ++Index)
    {
        ASSERT_EQ(Block[Index], 0) << "byte " << Index;
    }
    FreeMemory(File.Data);
    EXPECT_EQ(LogText(), "") << "success logs nothing";
}

TEST_F(HostServices, ReadFailuresLogThePathWhatFailedAndTheSystemText)
{
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    WriteFile(Path("empty.bin"), "");
    const std::string NotRegular = "\r\nCouldnt create file handle\r\nNot a regular file\r\n";

    struct
    {
        std::string FilePath;
        std::string ExpectedLog;
    } Cases[] = {
        {Path("missing.bin"), Path("missing.bin") + "\r\nCouldnt create file handle\r\n" + strerror(ENOENT) + "\r\n"},
        // A zero-byte block cannot be had, so an empty file reads as a failure.
        {Path("empty.bin"), Path("empty.bin") + "\r\nCouldnt allocate memory for file read\r\n"},
        // Only regular files are read: a directory with the system's own text, a
        // pipe (which would wait for a writer) or a device with ours.
        {Path("folder"), Path("folder") + "\r\nCouldnt create file handle\r\n" + strerror(EISDIR) + "\r\n"},
        {Path("pipe"), Path("pipe") + NotRegular},
        {"/dev/null", "/dev/null" + NotRegular},
    };
    for (const auto &Case : Cases)
    {
        OpenLogFile(Path("log.txt").c_str());
        FileContents File = ReadWholeFile(Case.FilePath.c_str());
        EXPECT_EQ(File.Size, 0u) << Case.FilePath;
        EXPECT_EQ(File.Data, nullptr) << Case.FilePath;
        EXPECT_EQ(LogText(), Case.ExpectedLog);
    }
}

// Sparse: no disk space is used.
static bool MakeSparseFile(const std::string &FilePath, unsigned long long Size)
{
    int Descriptor = open(FilePath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    bool Made = Descriptor >= 0 && ftruncate(Descriptor, (off_t)Size) == 0;
    close(Descriptor);
    return Made;
}

TEST_F(HostServices, AFileLargerThanItsKindAllowsIsRefusedBeforeItIsRead)
{
    const unsigned long long MiB = 1ull << 20;
    const struct
    {
        const char *Name;
        unsigned long long Size;
        const char *Refusal; // null: read whole
    } Cases[] = {
        {"shoot01.wav", 16 * MiB + 1, "File is larger than the 16 MiB allowed for a sound; not read"},
        {"SHOOT02.WAV", 16 * MiB + 1, "File is larger than the 16 MiB allowed for a sound; not read"},
        {"simple_frag.shader", MiB + 1, "File is larger than the 1 MiB allowed for a shader; not read"},
        {"texture0.png", 64 * MiB + 1, "File is larger than the 64 MiB allowed for a texture; not read"},
        {"arial.ttf", 32 * MiB + 1, "File is larger than the 32 MiB allowed for a font; not read"},
        {"notes.txt", 256 * MiB + 1, "File is larger than the 256 MiB allowed for a file; not read"},
        // Sizes are 32-bit: such a file would otherwise come back cut short and look whole.
        {"huge.bin", 0x100000003ull, "File is larger than the 256 MiB allowed for a file; not read"},
        {"big_vert.shader", MiB, nullptr},
        {"short.wav", 16 * MiB, nullptr},
    };
    for (const auto &Case : Cases)
    {
        OpenLogFile(Path("log.txt").c_str());
        std::string FilePath = Path(Case.Name);
        ASSERT_TRUE(MakeSparseFile(FilePath, Case.Size)) << Case.Name;
        FileContents File = ReadWholeFile(FilePath.c_str());
        if (Case.Refusal)
        {
            EXPECT_EQ(File.Size, 0u) << Case.Name;
            EXPECT_EQ(File.Data, nullptr) << Case.Name;
            EXPECT_EQ(LogText(), FilePath + "\r\n" + Case.Refusal + "\r\n");
        }
        else
        {
            EXPECT_EQ(File.Size, Case.Size) << Case.Name;
            EXPECT_NE(File.Data, nullptr) << Case.Name;
            EXPECT_EQ(LogText(), "") << Case.Name;
        }
        FreeMemory(File.Data);
        unlink(FilePath.c_str());
    }
}

TEST_F(HostServices, WritingReplacesTheFileOrLogsWhyItCannot)
{
    EXPECT_TRUE(WriteWholeFile(Path("out.txt").c_str(), 6, "abcdef"));
    EXPECT_TRUE(WriteWholeFile(Path("out.txt").c_str(), 2, "xy"));
    EXPECT_EQ(FileText(Path("out.txt")), "xy");
    EXPECT_TRUE(WriteWholeFile(Path("zero.txt").c_str(), 0, ""));
    EXPECT_EQ(FileText(Path("zero.txt")), "");
    EXPECT_EQ(LogText(), "");

    std::string Missing = Path("no/such/dir/out.txt");
    EXPECT_FALSE(WriteWholeFile(Missing.c_str(), 3, "abc"));
    EXPECT_EQ(LogText(), Missing + "\r\nCould not create file name\r\n" + strerror(ENOENT) + "\r\n");
}

TEST_F(HostServices, WritingNeverGoesThroughALink)
{
    // The files a link could lead to: someone else's, kept byte for byte.
    WriteFile(Path("theirs.txt"), "their words\n");
    ASSERT_EQ(symlink(Path("theirs.txt").c_str(), Path("symbolic").c_str()), 0);
    ASSERT_EQ(symlink(Path("gone.txt").c_str(), Path("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", Path("loop").c_str()), 0);
    ASSERT_EQ(link(Path("theirs.txt").c_str(), Path("second-name").c_str()), 0);
    const std::string Refused = "\r\nCould not create file name\r\nIs a link, which is never written through\r\n";

    for (const char *Name : {"symbolic", "dangling", "loop", "second-name"})
    {
        OpenLogFile(Path("log.txt").c_str());
        EXPECT_FALSE(WriteWholeFile(Path(Name).c_str(), 3, "abc")) << Name;
        EXPECT_EQ(LogText(), Path(Name) + Refused);
    }
    EXPECT_EQ(FileText(Path("theirs.txt")), "their words\n");
    struct stat Status;
    EXPECT_NE(lstat(Path("gone.txt").c_str(), &Status), 0) << "nothing was made where the link leads";
    ASSERT_EQ(lstat(Path("symbolic").c_str(), &Status), 0);
    EXPECT_TRUE(S_ISLNK(Status.st_mode)) << "the link itself stays";
}

TEST_F(HostServices, WritingToAnythingButARegularFileIsRefusedAtOnce)
{
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    const std::string NotRegular = "\r\nCould not create file name\r\nNot a regular file\r\n";

    EXPECT_FALSE(WriteWholeFile(Path("folder").c_str(), 3, "abc"));
    EXPECT_EQ(LogText(), Path("folder") + "\r\nCould not create file name\r\n" + strerror(EISDIR) + "\r\n");

    // A pipe nobody reads, and one somebody does: neither waits nor takes the bytes.
    OpenLogFile(Path("log.txt").c_str());
    EXPECT_FALSE(WriteWholeFile(Path("pipe").c_str(), 3, "abc"));
    int Reader = open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(Reader, 0);
    EXPECT_FALSE(WriteWholeFile(Path("pipe").c_str(), 3, "abc"));
    char Byte;
    EXPECT_EQ(read(Reader, &Byte, 1), 0) << "nothing reached the pipe";
    close(Reader);
    EXPECT_EQ(LogText(), Path("pipe") + NotRegular + Path("pipe") + NotRegular);
}

TEST_F(HostServices, WriteStampsAreZeroForAMissingFileAndChangeOnRewrite)
{
    EXPECT_EQ(GetFileWriteTime(Path("missing.txt").c_str()), 0u);

    ASSERT_TRUE(WriteWholeFile(Path("shader.txt").c_str(), 3, "one"));
    u64 First = GetFileWriteTime(Path("shader.txt").c_str());
    EXPECT_NE(First, 0u);
    EXPECT_EQ(GetFileWriteTime(Path("shader.txt").c_str()), First) << "unchanged file, same stamp";

    // File times advance with the kernel's clock tick, a few milliseconds at most.
    timespec Tick = {0, 30000000};
    nanosleep(&Tick, nullptr);
    ASSERT_TRUE(WriteWholeFile(Path("shader.txt").c_str(), 3, "two"));
    EXPECT_NE(GetFileWriteTime(Path("shader.txt").c_str()), First);
    EXPECT_EQ(LogText(), "") << "a missing file's stamp is not a logged failure";
}

TEST_F(HostServices, MemoryBlocksAreZeroFilledPageAlignedAndFreedFromTheirStart)
{
    const u64 Page = (u64)sysconf(_SC_PAGESIZE);
    const u64 Sizes[] = {1, Page - 1, Page, Page + 1, 3 * Page + 17, 1ull << 20};
    for (u64 Size : Sizes)
    {
        u8 *Block = (u8 *)AllocateMemory(Size);
        ASSERT_NE(Block, nullptr) << Size;
        EXPECT_EQ((uintptr_t)Block % Page, 0u) << Size;
        u64 Rounded = (Size + Page - 1) / Page * Page;
        for (u64 Index = 0; Index < Rounded; ++Index)
        {
            ASSERT_EQ(Block[Index], 0) << Size << " at " << Index;
        }
        memset(Block, 0xAB, Rounded); // the whole rounded block is ours
        FreeMemory(Block);
    }

    EXPECT_EQ(AllocateMemory(0), nullptr);
    EXPECT_EQ(AllocateMemory(~0ull), nullptr);
    EXPECT_EQ(AllocateMemory(1ull << 62), nullptr);
    FreeMemory(nullptr);
    EXPECT_EQ(LogText(), "") << "allocation failures are not logged";
}

// What the host tells the user on standard error while Run runs.
template <typename F> static std::string StandardErrorOf(const std::string &Scratch, F Run)
{
    fflush(stderr);
    int Saved = dup(STDERR_FILENO);
    int Capture = open(Scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(Capture, STDERR_FILENO);
    close(Capture);
    Run();
    fflush(stderr);
    dup2(Saved, STDERR_FILENO);
    close(Saved);
    std::ifstream In(Scratch, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

TEST_F(HostServices, TheLogIsThisProcesssAloneOrThereIsNone)
{
    CloseLogFile();
    std::string LogPath = Path("log.txt");
    WriteFile(LogPath, "Log File\r\nearlier run\r\n");

    // Another instance holds the log: it is neither emptied nor written.
    int Other = open(LogPath.c_str(), O_WRONLY);
    ASSERT_GE(Other, 0);
    ASSERT_EQ(flock(Other, LOCK_EX | LOCK_NB), 0);
    std::string Said = StandardErrorOf(Path("stderr.txt"), [&] {
        OpenLogFile(LogPath.c_str());
        Log("Log File");
    });
    EXPECT_EQ(LogFile, BackendInvalidFile);
    EXPECT_EQ(Said, LogPath + " is the log of another running instance; this one runs without a log\n");
    EXPECT_EQ(LogText(), "Log File\r\nearlier run\r\n");

    // Once it is let go, the next run takes it over and starts it afresh, and
    // holds it in turn.
    close(Other);
    EXPECT_EQ(StandardErrorOf(Path("stderr.txt"), [&] { OpenLogFile(LogPath.c_str()); }), "");
    Log("Log File");
    EXPECT_EQ(LogText(), "Log File\r\n");
    Other = open(LogPath.c_str(), O_WRONLY);
    EXPECT_NE(flock(Other, LOCK_EX | LOCK_NB), 0);
    close(Other);
    CloseLogFile();

    // Something other than a regular file of its own at the path: no log, no
    // wait, and nothing a link leads to is emptied or made.
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    WriteFile(Path("theirs.txt"), "their words\n");
    ASSERT_EQ(symlink(Path("theirs.txt").c_str(), Path("symbolic").c_str()), 0);
    ASSERT_EQ(symlink(Path("gone.txt").c_str(), Path("dangling").c_str()), 0);
    ASSERT_EQ(link(Path("theirs.txt").c_str(), Path("second-name").c_str()), 0);
    const std::string Link = "Is a link, which is never written through";
    const struct
    {
        std::string FilePath;
        std::string Reason;
    } Cases[] = {{Path("folder"), strerror(EISDIR)},
                 {Path("pipe"), "Not a regular file"},
                 {Path("symbolic"), Link},
                 {Path("dangling"), Link},
                 {Path("second-name"), Link}};
    for (const auto &Case : Cases)
    {
        Said = StandardErrorOf(Path("stderr.txt"), [&] { OpenLogFile(Case.FilePath.c_str()); });
        EXPECT_EQ(LogFile, BackendInvalidFile);
        EXPECT_EQ(Said, Case.FilePath + " could not be created (" + Case.Reason + "); running without a log\n");
    }
    EXPECT_EQ(FileText(Path("theirs.txt")), "their words\n");
    struct stat Status;
    EXPECT_NE(lstat(Path("gone.txt").c_str(), &Status), 0);
    ASSERT_EQ(stat(Path("pipe").c_str(), &Status), 0);
    EXPECT_TRUE(S_ISFIFO(Status.st_mode));
}

// A file size limit stands in for a full disk: a write that reaches it takes what
// still fits and the next one fails (EFBIG), as at the last free block (ENOSPC),
// and it needs no privilege. Run lowers this process's limit for the call only.
template <typename F> static void UnderFileSizeLimit(u64 Limit, F Run)
{
    rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    rlimit Limited = Saved;
    Limited.rlim_cur = Limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Limited), 0);
    Run();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Saved), 0);
}

TEST(HostProcess, AFileSizeLimitNeverEndsTheProcess)
{
    // Set up before main: the default action of SIGXFSZ ends the process.
    struct sigaction Action;
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &Action), 0);
    EXPECT_EQ(Action.sa_handler, SIG_IGN);
}

TEST_F(HostServices, AWriteThatMeetsTheLimitFailsWithTheSystemsReason)
{
    const std::string Bytes(10000, 'x');
    const struct
    {
        const char *Name;
        u64 Start; // bytes already in the file
        u32 Size;
        bool Whole;
        u32 Done;
    } Cases[] = {
        {"below the limit", 0, 4096, true, 4096},
        {"up to the limit exactly", 0, 8192, true, 8192},
        {"across it: the system takes part, then refuses", 100, 10000, false, 8092},
        {"from the limit on", 8192, 1, false, 0},
    };
    for (const auto &Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        WriteFile(Path("out.bin"), Bytes.substr(0, Case.Start));
        int File = open(Path("out.bin").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(File, 0);
        bool Whole = false;
        u32 Done = ~0u;
        u32 Error = 0;
        UnderFileSizeLimit(8192, [&] {
            errno = 0;
            Whole = BackendWriteFile(File, Bytes.data(), Case.Size, &Done);
            Error = BackendLastError();
        });
        close(File);
        EXPECT_EQ(Whole, Case.Whole);
        EXPECT_EQ(Done, Case.Done);
        if (!Case.Whole)
        {
            EXPECT_EQ(Error, (u32)EFBIG);
        }
        EXPECT_EQ(FileText(Path("out.bin")).size(), Case.Start + Case.Done);
    }
}

TEST_F(HostServices, AWholeFileWriteCutShortIsLoggedWithTheReason)
{
    const std::string Bytes(10000, 'x');
    bool Written = true;
    UnderFileSizeLimit(4096, [&] { Written = WriteWholeFile(Path("out.bin").c_str(), (u32)Bytes.size(), Bytes.data()); });
    EXPECT_FALSE(Written);
    EXPECT_EQ(LogText(), Path("out.bin") + "\r\nCould not write memory into file\r\n" + strerror(EFBIG) + "\r\n");

    // Within it, the same write is whole and logs nothing.
    OpenLogFile(Path("log.txt").c_str());
    UnderFileSizeLimit(16384, [&] { Written = WriteWholeFile(Path("out.bin").c_str(), (u32)Bytes.size(), Bytes.data()); });
    EXPECT_TRUE(Written);
    EXPECT_EQ(FileText(Path("out.bin")), Bytes);
    EXPECT_EQ(LogText(), "");
}

TEST_F(HostServices, ALogThatStopsTakingLinesIsToldOnStandardErrorOnce)
{
    // The standard error capture stays below the limit.
    for (int Line = 0; Line < 100; ++Line)
    {
        Log("a line that fills the log up to its limit");
    }
    const std::string Before = LogText();
    const std::string Lost = Path("log.txt") + " could not be written (" + strerror(EFBIG) + "); log lines are being lost\n";

    // The limit in the middle of a line, or of its CR LF: the part written is taken
    // back, so the log keeps whole lines.
    for (size_t Room : {0, 1, 7, 8, 9})
    {
        SCOPED_TRACE(Room);
        OpenLogFile(Path("log.txt").c_str());
        for (int Line = 0; Line < 100; ++Line)
        {
            Log("a line that fills the log up to its limit");
        }
        ASSERT_EQ(LogText(), Before);
        std::string Said;
        UnderFileSizeLimit(Before.size() + Room, [&] {
            Said = StandardErrorOf(Path("stderr.txt"), [&] {
                Log("lost one");
                Log("lost too");
            });
        });
        EXPECT_EQ(Said, Lost);
        EXPECT_EQ(LogText(), Before);

        // Room again: lines are written again, right after the last whole one, and
        // nothing more is said.
        Said = StandardErrorOf(Path("stderr.txt"), [&] { Log("back"); });
        EXPECT_EQ(Said, "");
        EXPECT_EQ(LogText(), Before + "back\r\n");
    }
}

TEST(HostPlatformTable, HoldsTheSevenServicesInOrder)
{
    PlatformApi Api = MakePlatformApi();
    EXPECT_EQ(Api.AllocateMemory, &AllocateMemory);
    EXPECT_EQ(Api.FreeMemory, &FreeMemory);
    EXPECT_EQ(Api.FreeFileMemory, &FreeMemory);
    EXPECT_EQ(Api.ReadWholeFile, &ReadWholeFile);
    EXPECT_EQ(Api.WriteWholeFile, &WriteWholeFile);
    EXPECT_EQ(Api.GetFileWriteTime, &GetFileWriteTime);
    EXPECT_EQ(Api.Log, &Log);
}
