// host_loop.cpp - the frame loop's pieces that do not depend on the platform:
// finding and binding the game library, closing the command list, and the pacing
// arithmetic (f32 seconds, whole milliseconds of sleep, a spin for the rest).
#include "host.h"

#include <stdio.h>
#include <string.h>

PlatformApi Platform;
DebugRecord HostDebugRecords[HostDebugRecordCount];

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

static void LogLibraryNotLoaded()
{
    char Line[256];
    snprintf(Line, sizeof(Line), "Could not load %s", BackendGameLibraryName);
    Log(Line);
}

GameCode LoadGameCode()
{
    GameCode Code = {};

    // The working directory is already data/, so the library is always addressed
    // through the executable's own directory.
    char ExecutablePath[HostMaxPathLength];
    char LibraryPath[HostMaxPathLength];
    if (!BackendGetExecutablePath(ExecutablePath, sizeof(ExecutablePath)) ||
        !BuildLibraryPath(ExecutablePath, BackendPathSeparator, BackendGameLibraryName, LibraryPath,
                          sizeof(LibraryPath)))
    {
        Log("The game library's path could not be built: the executable's path is unreadable or too long");
        LogLibraryNotLoaded();
        return Code;
    }

    void *Library = BackendLoadLibrary(LibraryPath);
    if (!Library)
    {
        LogLibraryNotLoaded();
        return Code;
    }

    // The two exports are bound as a pair; a missing one is not logged.
    Code.UpdateAndRender = (GameUpdateAndRenderFn *)BackendGetSymbol(Library, "GameUpdateAndRender");
    Code.GenerateAudioSamples = (GameGenerateAudioSamplesFn *)BackendGetSymbol(Library, "GameGenerateAudioSamples");
    if (!Code.UpdateAndRender || !Code.GenerateAudioSamples)
    {
        Code.UpdateAndRender = 0;
        Code.GenerateAudioSamples = 0;
    }
    Code.FrameEnd = (DebugGameFrameEndFn *)BackendGetSymbol(Library, "DEBUGGameFrameEnd");
    return Code;
}

void BeginCommandList(RenderCommands *Commands)
{
    Commands->PushBufferAt = Commands->PushBufferBase;
}

void EndCommandList(RenderCommands *Commands)
{
    u8 *End = Commands->PushBufferAt;
    if (End < Commands->PushBufferBase || End > Commands->PushBufferBase + Commands->PushBufferSize)
    {
        End = Commands->PushBufferBase;
    }
    Commands->PushBufferEnd = End;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

f32 SecondsElapsed(i64 Start, i64 End, i64 Frequency)
{
    return (f32)(End - Start) / (f32)Frequency;
}

u32 FrameSleepMilliseconds(f32 Elapsed, bool SleepIsGranular)
{
    if (!SleepIsGranular || Elapsed >= TargetFrameSeconds)
    {
        return 0;
    }
    // The last millisecond is spun: a sleep may overshoot by about that much.
    u32 Milliseconds = (u32)((TargetFrameSeconds - Elapsed) * 1000.0f);
    return Milliseconds > 1 ? Milliseconds - 1 : 0;
}

void WaitForFrameEnd(i64 LastCounter, i64 Frequency, bool SleepIsGranular)
{
    f32 Elapsed = SecondsElapsed(LastCounter, BackendReadCounter(), Frequency);
    if (Elapsed >= TargetFrameSeconds)
    {
        return;
    }
    u32 SleepMilliseconds = FrameSleepMilliseconds(Elapsed, SleepIsGranular);
    if (SleepMilliseconds)
    {
        BackendSleepMilliseconds(SleepMilliseconds);
    }
    while (SecondsElapsed(LastCounter, BackendReadCounter(), Frequency) < TargetFrameSeconds)
    {
    }
}
