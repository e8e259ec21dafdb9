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

// The log's path, for telling the user about it; and whether a failed write to it
// was told already (a full disk would fail every later line as well).
static char LogPath[HostMaxPathLength];
static bool LogWriteFailureTold;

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

// Lines go on being tried: room may come back on the disk.
static void TellLogWriteFailed(u32 Error)
{
    if (LogWriteFailureTold)
    {
        return;
    }
    LogWriteFailureTold = true;
    char Text[HostSystemErrorTextSize];
    BackendErrorText(Error, Text, sizeof(Text));
    char Line[HostMaxPathLength + HostSystemErrorTextSize + 64];
    snprintf(Line, sizeof(Line), "%s could not be written (%s); log lines are being lost", LogPath, Text);
    BackendWriteStandardError(Line);
}

// A line the disk or a file size limit cut short is taken back, so that the log
// holds whole lines only, and the next line does not run on from a torn one.
static void TakeBackTornLine(u32 Written)
{
    u64 Size = 0;
    if (Written && BackendGetFileSize(LogFile, &Size) && Size >= Written)
    {
        BackendTruncateFile(LogFile, Size - Written);
    }
}

void Log(const char *Text)
{
    if (LogFile == BackendInvalidFile)
    {
        return;
    }
    BackendSeekToEnd(LogFile);
    u32 TextWritten = 0;
    u32 EndWritten = 0;
    if (!BackendWriteFile(LogFile, Text, (u32)strlen(Text), &TextWritten) ||
        !BackendWriteFile(LogFile, "\r\n", 2, &EndWritten))
    {
        u32 Error = BackendLastError();
        TakeBackTornLine(TextWritten + EndWritten);
        TellLogWriteFailed(Error);
    }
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
    snprintf(LogPath, sizeof(LogPath), "%s", Path);
    LogWriteFailureTold = false;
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

    // Refused before anything is allocated or read: a huge file (a sparse one
    // costs no disk) would otherwise be read whole into memory.
    const char *Kind = 0;
    u64 Limit = FileSizeLimit(Path, &Kind);
    if (FileSize > Limit)
    {
        char Line[128];
        snprintf(Line, sizeof(Line), "File is larger than the %llu MiB allowed for %s; not read",
                 (unsigned long long)(Limit >> 20), Kind);
        LogFileFailure(Path, Line);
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

struct FileKindLimit
{
    const char *Extension;
    const char *Kind;
    u64 Limit;
};

static const FileKindLimit FileKindLimits[] = {
    {".wav", "a sound", HostSoundFileLimit},
    {".shader", "a shader", HostShaderFileLimit},
    {".png", "a texture", HostTextureFileLimit},
    {".ttf", "a font", HostFontFileLimit},
};
static_assert(HostSoundFileLimit < 0xFFFFFFFFull && HostShaderFileLimit < 0xFFFFFFFFull &&
                  HostTextureFileLimit < 0xFFFFFFFFull && HostFontFileLimit < 0xFFFFFFFFull &&
                  HostOtherFileLimit < 0xFFFFFFFFull,
              "file sizes are 32-bit");

// Extensions compare without case: on Windows SHOOT01.WAV is the same file.
static bool EndsWithIgnoringCase(const char *Text, const char *End)
{
    size_t TextLength = strlen(Text);
    size_t EndLength = strlen(End);
    if (EndLength > TextLength)
    {
        return false;
    }
    for (size_t Index = 0; Index < EndLength; ++Index)
    {
        char A = Text[TextLength - EndLength + Index];
        char B = End[Index];
        if ((A >= 'A' && A <= 'Z' ? A - 'A' + 'a' : A) != B)
        {
            return false;
        }
    }
    return true;
}

u64 FileSizeLimit(const char *Path, const char **Kind)
{
    for (const FileKindLimit &Entry : FileKindLimits)
    {
        if (EndsWithIgnoringCase(Path, Entry.Extension))
        {
            *Kind = Entry.Kind;
            return Entry.Limit;
        }
    }
    *Kind = "a file";
    return HostOtherFileLimit;
}

bool WriteWholeFile(const char *Path, u32 Size, const void *Data)
{
    BackendFile File = BackendCreateFileForWrite(Path);
    if (File == BackendInvalidFile)
    {
        LogFileFailure(Path, "Could not create file name", BackendLastError());
        return false;
    }

    // A full disk or a file size limit stops the bytes part of the way: that is a
    // failed write like any other, with the system's reason.
    u32 BytesWritten = 0;
    if (!BackendWriteFile(File, Data, Size, &BytesWritten))
    {
        u32 Error = BackendLastError();
        BackendCloseFile(File);
        LogFileFailure(Path, "Could not write memory into file", Error);
        return false;
    }

    BackendCloseFile(File);
    return true;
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
