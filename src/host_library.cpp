// host_library.cpp - the game library: found next to the executable, read, checked
// and loaded as a private copy, its exports bound as a pair; and, between frames,
// a rebuilt library file swapped in while the game goes on (live reload).
//
// The game's state lives in the host's memory blocks, so a new copy of the library
// carries on where the old one stopped. The file itself is only ever read: a file
// rewritten, cut short or replaced by something else cannot reach running code.
#include "host.h"

#include <stdio.h>
#include <string.h>

#define LibraryReasonSize 1024u

bool BuildLibraryPath(const char *ExecutablePath, char Separator, const char *FileName, char *Out, u32 OutSize)
{
    const char *LastSeparator = strrchr(ExecutablePath, Separator);
    u64 DirectoryLength = LastSeparator ? (u64)(LastSeparator - ExecutablePath) + 1 : 0;
    u64 NameLength = strlen(FileName);
    if (OutSize == 0 || DirectoryLength + NameLength + 1 > OutSize)
    {
        if (OutSize)
        {
            Out[0] = 0;
        }
        return false;
    }
    memcpy(Out, ExecutablePath, DirectoryLength);
    memcpy(Out + DirectoryLength, FileName, NameLength + 1);
    return true;
}

// "Could not load <name>", then, when there is one, the file and what is wrong.
static void LogLibraryNotLoaded(const char *Path, const char *Reason)
{
    char Line[HostMaxPathLength + 2 + LibraryReasonSize];
    snprintf(Line, sizeof(Line), "Could not load %s", BackendGameLibraryName);
    Log(Line);
    if (Reason)
    {
        snprintf(Line, sizeof(Line), "%s: %s", Path, Reason);
        Log(Line);
    }
}

static void CopyReason(char *Reason, u32 ReasonSize, const char *Text)
{
    snprintf(Reason, ReasonSize, "%s", Text);
}

// Reads the whole file into a fresh block, checks the bytes and loads a private
// copy of exactly those bytes. Handle null, with Reason filled, when it cannot.
static BackendLibrary LoadCheckedCopy(const char *Path, char *Reason, u32 ReasonSize)
{
    BackendLibrary Library = {};
    BackendFile File = BackendOpenFileForRead(Path);
    if (File == BackendInvalidFile)
    {
        BackendErrorText(BackendLastError(), Reason, ReasonSize);
        return Library;
    }
    u64 Size = 0;
    if (!BackendGetFileSize(File, &Size))
    {
        BackendErrorText(BackendLastError(), Reason, ReasonSize);
        BackendCloseFile(File);
        return Library;
    }
    if (Size == 0 || Size > 0xFFFFFFFFull)
    {
        CopyReason(Reason, ReasonSize, Size ? "4 GiB or larger" : "an empty file");
        BackendCloseFile(File);
        return Library;
    }

    u8 *Image = (u8 *)AllocateMemory(Size);
    u32 BytesRead = 0;
    bool Whole = Image && BackendReadFile(File, Image, (u32)Size, &BytesRead) && BytesRead == (u32)Size;
    BackendCloseFile(File);
    if (!Whole)
    {
        CopyReason(Reason, ReasonSize, Image ? "could not be read whole" : "no memory to read it into");
        FreeMemory(Image);
        return Library;
    }

    const char *Damage = BackendCheckLibraryImage(Image, Size);
    if (Damage)
    {
        CopyReason(Reason, ReasonSize, Damage);
    }
    else
    {
        Library = BackendLoadLibraryImage(Image, Size, Reason, ReasonSize);
    }
    FreeMemory(Image);
    return Library;
}

// The two game exports are bound as a pair; the frame-end hook on its own.
static void BindExports(GameCode *Code, BackendLibrary Library)
{
    Code->Library = Library;
    Code->UpdateAndRender = (GameUpdateAndRenderFn *)BackendGetSymbol(Library, "GameUpdateAndRender");
    Code->GenerateAudioSamples = (GameGenerateAudioSamplesFn *)BackendGetSymbol(Library, "GameGenerateAudioSamples");
    if (!Code->UpdateAndRender || !Code->GenerateAudioSamples)
    {
        Code->UpdateAndRender = 0;
        Code->GenerateAudioSamples = 0;
    }
    Code->FrameEnd = (DebugGameFrameEndFn *)BackendGetSymbol(Library, "DEBUGGameFrameEnd");
}

GameCode LoadGameCode()
{
    GameCode Code = {};

    // The working directory is already data/, so the library is always addressed
    // through the executable's own directory.
    char ExecutablePath[HostMaxPathLength];
    if (!BackendGetExecutablePath(ExecutablePath, sizeof(ExecutablePath)) ||
        !BuildLibraryPath(ExecutablePath, BackendPathSeparator, BackendGameLibraryName, Code.Path, sizeof(Code.Path)))
    {
        Log("The game library's path could not be built: the executable's path is unreadable or too long");
        LogLibraryNotLoaded(Code.Path, 0);
        return Code;
    }

    // The stamp is taken before the bytes are read: a file rewritten meanwhile
    // shows a newer stamp at the next query and is loaded again.
    if (!BackendGetFileStampAndSize(Code.Path, &Code.TriedStamp, &Code.TriedSize))
    {
        LogLibraryNotLoaded(Code.Path, 0); // no file there: the one line
        return Code;
    }

    char Reason[LibraryReasonSize];
    BackendLibrary Library = LoadCheckedCopy(Code.Path, Reason, sizeof(Reason));
    if (!Library.Handle)
    {
        LogLibraryNotLoaded(Code.Path, Reason);
        return Code;
    }
    // A missing export is not logged at start-up; the library stays loaded for
    // the frame-end hook it may have.
    BindExports(&Code, Library);
    return Code;
}

void ReloadGameCodeIfChanged(GameCode *Code, i64 Counter, i64 Frequency)
{
    if (!Code->Path[0] || SecondsElapsed(Code->LastQueryCounter, Counter, Frequency) < GameCodeQuerySeconds)
    {
        return;
    }
    Code->LastQueryCounter = Counter;

    // Gone (a build in the middle of replacing it) or as last tried: nothing to do.
    u64 Stamp = 0;
    u64 Size = 0;
    if (!BackendGetFileStampAndSize(Code->Path, &Stamp, &Size) ||
        (Stamp == Code->TriedStamp && Size == Code->TriedSize))
    {
        Code->ChangeSeen = false;
        return;
    }
    // A writer may still be at it: wait until a whole query interval passes
    // without a change.
    if (!Code->ChangeSeen || Stamp != Code->SeenStamp || Size != Code->SeenSize)
    {
        Code->ChangeSeen = true;
        Code->SeenStamp = Stamp;
        Code->SeenSize = Size;
        return;
    }
    Code->ChangeSeen = false;
    Code->TriedStamp = Stamp;
    Code->TriedSize = Size;

    char Reason[LibraryReasonSize];
    BackendLibrary Library = LoadCheckedCopy(Code->Path, Reason, sizeof(Reason));
    if (!Library.Handle)
    {
        LogLibraryNotLoaded(Code->Path, Reason);
        return;
    }
    GameCode New = {};
    BindExports(&New, Library);
    if (!New.UpdateAndRender)
    {
        BackendUnloadLibrary(Library);
        LogLibraryNotLoaded(Code->Path, "GameUpdateAndRender and GameGenerateAudioSamples are not both exported");
        return;
    }

    // Switch first: nothing may call into the old copy once it is gone.
    BackendLibrary Old = Code->Library;
    Code->UpdateAndRender = New.UpdateAndRender;
    Code->GenerateAudioSamples = New.GenerateAudioSamples;
    Code->FrameEnd = New.FrameEnd;
    Code->Library = New.Library;
    if (Old.Handle)
    {
        BackendUnloadLibrary(Old);
    }

    char Line[256];
    snprintf(Line, sizeof(Line), "Reloaded %s", BackendGameLibraryName);
    Log(Line);
}
