// host_services.cpp - the seven platform services the game and the renderer call:
// memory blocks, whole-file reads and writes, write stamps and the log.
//
// Results and log lines are fixed here for every platform; the backend only opens,
// reads, writes and names errors. Failures log the path first, then what failed,
// then (where the system knows why) the system's own text.
#include "host.h"

#include <stdio.h>
#include <string.h>

BackendFile LogFile = BackendInvalidFile;

void *AllocateMemory(u64 Size)
{
    if (Size == 0)
    {
        return 0;
    }
    return BackendAllocatePages(Size);
}

void FreeMemory(void *Memory)
{
    if (Memory)
    {
        BackendFreePages(Memory);
    }
}

static void WriteAll(BackendFile File, const void *Data, u32 Size)
{
    u32 Done = 0;
    BackendWriteFile(File, Data, Size, &Done);
}

void Log(const char *Text)
{
    if (LogFile == BackendInvalidFile)
    {
        return;
    }
    BackendSeekToEnd(LogFile);
    WriteAll(LogFile, Text, (u32)strlen(Text));
    WriteAll(LogFile, "\r\n", 2);
}

u64 LogMark()
{
    u64 Size = 0;
    if (LogFile == BackendInvalidFile || !BackendGetFileSize(LogFile, &Size))
    {
        return ~0ull;
    }
    return Size;
}

void LogTakeBack(u64 Mark)
{
    if (LogFile != BackendInvalidFile && Mark != ~0ull)
    {
        BackendTruncateFile(LogFile, Mark);
    }
}

void OpenLogFile(const char *Path)
{
    CloseLogFile();
    // Without a log the game runs as well; the user hears why where it is told.
    char Line[HostMaxPathLength + HostSystemErrorTextSize];
    switch (BackendCreateLogFile(Path, &LogFile))
    {
    case BackendLogFile_Created:
        break;
    case BackendLogFile_HeldByAnother:
        snprintf(Line, sizeof(Line), "%s is the log of another running instance; this one runs without a log", Path);
        BackendWriteStandardError(Line);
        break;
    case BackendLogFile_Failed:
    {
        char Text[HostSystemErrorTextSize];
        BackendErrorText(BackendLastError(), Text, sizeof(Text));
        snprintf(Line, sizeof(Line), "%s could not be created (%s); running without a log", Path, Text);
        BackendWriteStandardError(Line);
    }
    break;
    }
}

void CloseLogFile()
{
    if (LogFile != BackendInvalidFile)
    {
        BackendCloseFile(LogFile);
        LogFile = BackendInvalidFile;
    }
}

// A file failure: the path, then what failed.
static void LogFileFailure(const char *Path, const char *What)
{
    Log(Path);
    Log(What);
}

// The same, then the system's text for the error. The code is taken by the caller
// at the failing call, before any logging, so the text names that failure.
static void LogFileFailure(const char *Path, const char *What, u32 Error)
{
    LogFileFailure(Path, What);
    char Text[HostSystemErrorTextSize];
    BackendErrorText(Error, Text, sizeof(Text));
    Log(Text);
}

FileContents ReadWholeFile(const char *Path)
{
    FileContents Result = {};

    BackendFile File = BackendOpenFileForRead(Path);
    if (File == BackendInvalidFile)
    {
        LogFileFailure(Path, "Couldnt create file handle", BackendLastError());
        return Result;
    }

    u64 FileSize = 0;
    if (!BackendGetFileSize(File, &FileSize))
    {
        LogFileFailure(Path, "Coudlnt get file size", BackendLastError());
        BackendCloseFile(File);
        return Result;
    }

    // Sizes are 32-bit; a larger file would come back cut short and look whole.
    if (FileSize > 0xFFFFFFFFull)
    {
        LogFileFailure(Path, "File is 4 GiB or larger and cannot be read");
        BackendCloseFile(File);
        return Result;
    }
    u32 FileSize32 = (u32)FileSize;

    Result.Data = AllocateMemory(FileSize32);
    if (!Result.Data)
    {
        LogFileFailure(Path, "Couldnt allocate memory for file read");
        BackendCloseFile(File);
        return Result;
    }

    u32 BytesRead = 0;
    if (!BackendReadFile(File, Result.Data, FileSize32, &BytesRead) || BytesRead != FileSize32)
    {
        LogFileFailure(Path, "BytesRead was not equal FileSize32");
        FreeMemory(Result.Data);
        Result.Data = 0;
        BackendCloseFile(File);
        return Result;
    }

    Result.Size = FileSize32;
    BackendCloseFile(File);
    return Result;
}

bool WriteWholeFile(const char *Path, u32 Size, const void *Data)
{
    BackendFile File = BackendCreateFileForWrite(Path);
    if (File == BackendInvalidFile)
    {
        LogFileFailure(Path, "Could not create file name", BackendLastError());
        return false;
    }

    u32 BytesWritten = 0;
    if (!BackendWriteFile(File, Data, Size, &BytesWritten))
    {
        LogFileFailure(Path, "Could not write memory into file");
        BackendCloseFile(File);
        return false;
    }

    BackendCloseFile(File);
    return BytesWritten == Size;
}

u64 GetFileWriteTime(const char *Path)
{
    u64 Stamp = 0;
    if (!BackendGetFileWriteStamp(Path, &Stamp))
    {
        return 0;
    }
    return Stamp;
}

PlatformApi MakePlatformApi()
{
    PlatformApi Api = {};
    Api.AllocateMemory = AllocateMemory;
    Api.FreeMemory = FreeMemory;
    Api.FreeFileMemory = FreeMemory;
    Api.ReadWholeFile = ReadWholeFile;
    Api.WriteWholeFile = WriteWholeFile;
    Api.GetFileWriteTime = GetFileWriteTime;
    Api.Log = Log;
    return Api;
}
