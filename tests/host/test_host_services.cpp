// test_host_services.cpp - the platform services on real files and real memory
// blocks: the bytes they deliver and the exact lines they log.
#include "host.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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
    WriteFile(Path("empty.bin"), "");

    struct
    {
        std::string FilePath;
        std::string ExpectedLog;
    } Cases[] = {
        {Path("missing.bin"), Path("missing.bin") + "\r\nCouldnt create file handle\r\n" + strerror(ENOENT) + "\r\n"},
        // A zero-byte block cannot be had, so an empty file reads as a failure.
        {Path("empty.bin"), Path("empty.bin") + "\r\nCouldnt allocate memory for file read\r\n"},
        // A directory opens and has a size, but cannot be read.
        {Path("folder"), Path("folder") + "\r\nBytesRead was not equal FileSize32\r\n"},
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

TEST_F(HostServices, AFileOf4GiBOrMoreIsRefusedRatherThanCutShort)
{
    // Sparse: no disk space is used.
    int Descriptor = open(Path("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(Descriptor, 0);
    ASSERT_EQ(ftruncate(Descriptor, (off_t)0x100000003ll), 0);
    close(Descriptor);

    FileContents File = ReadWholeFile(Path("huge.bin").c_str());
    EXPECT_EQ(File.Size, 0u);
    EXPECT_EQ(File.Data, nullptr);
    EXPECT_EQ(LogText(), Path("huge.bin") + "\r\nFile is 4 GiB or larger and cannot be read\r\n");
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
