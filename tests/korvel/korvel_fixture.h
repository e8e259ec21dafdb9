// korvel_fixture.h - shared test fixtures for the game library: a zero-filled
// GameState on the heap, a platform table whose log lines the test can read, files
// served from memory, and the host's game memory for running whole frames.
#pragma once

#include "korvel.h"
#include <map>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

// A GameState as the host delivers it: zero-filled.
struct GameStateBox
{
    GameState *State = (GameState *)calloc(1, sizeof(GameState));
    ~GameStateBox() { free(State); }
    GameState *operator->() { return State; }
};

// The log lines korvel wrote through the platform table during a test.
struct CapturedLog
{
    static std::vector<std::string> &Lines()
    {
        static std::vector<std::string> Captured;
        return Captured;
    }
    static void Log(const char *Text) { Lines().push_back(Text); }

    // Each test starts with an empty log and refusals not yet reported.
    CapturedLog()
    {
        Lines().clear();
        memset(RefusalLogged, 0, sizeof(RefusalLogged));
        Platform = PlatformApi{};
        Platform.Log = Log;
    }
    size_t Count(const std::string &Needle) const
    {
        size_t N = 0;
        for (const std::string &Line : Lines())
        {
            N += Line.find(Needle) != std::string::npos;
        }
        return N;
    }
};

// Files the game may read, served from memory; reads and releases are counted.
struct FakeFiles
{
    static std::map<std::string, std::string> &Files()
    {
        static std::map<std::string, std::string> Stored;
        return Stored;
    }
    static int &Reads()
    {
        static int Count;
        return Count;
    }
    static int &Outstanding()
    {
        static int Count;
        return Count;
    }

    static FileContents Read(const char *Path)
    {
        ++Reads();
        FileContents Result = {};
        auto Found = Files().find(Path);
        if (Found != Files().end() && !Found->second.empty())
        {
            Result.Size = (u32)Found->second.size();
            Result.Data = malloc(Result.Size);
            memcpy(Result.Data, Found->second.data(), Result.Size);
            ++Outstanding();
        }
        return Result;
    }
    static void Free(void *Data)
    {
        if (Data)
        {
            --Outstanding();
            free(Data);
        }
    }
};

// The host's side of a frame: zero-filled storage blocks (the real sizes unless
// told otherwise), a platform table over FakeFiles, a 1280 x 720 window and a
// push buffer.
struct GameFrameFixture
{
    CapturedLog Log;
    GameMemory Memory = {};
    GameInput Input = {};
    RenderCommands *Commands = (RenderCommands *)calloc(1, sizeof(RenderCommands));
    std::vector<u8> PushBuffer = std::vector<u8>(RenderPushBufferSize);

    explicit GameFrameFixture(u64 PermanentSize = GamePermanentStorageSize,
                              u64 TransientSize = GameTransientStorageSize)
    {
        Memory.PermanentStorageSize = PermanentSize;
        Memory.PermanentStorage = calloc(1, PermanentSize);
        Memory.TransientStorageSize = TransientSize;
        Memory.TransientStorage = calloc(1, TransientSize);
        Memory.DebugStorageSize = GameDebugStorageSize;
        Memory.Platform.ReadWholeFile = FakeFiles::Read;
        Memory.Platform.FreeFileMemory = FakeFiles::Free;
        Memory.Platform.Log = CapturedLog::Log;
        Input.FrameSeconds = TargetFrameSeconds;
        Commands->PushBufferSize = PushBuffer.size();
        Commands->PushBufferBase = PushBuffer.data();
        Commands->TimeScale = 1.0f;
        Commands->WindowWidth = 1280;
        Commands->WindowHeight = 720;
        FakeFiles::Files().clear();
        FakeFiles::Reads() = 0;
        FakeFiles::Outstanding() = 0;
    }
    ~GameFrameFixture()
    {
        free(Memory.PermanentStorage);
        free(Memory.TransientStorage);
        free(Commands);
    }

    // One frame as the host runs it: the cursor reset, the game called.
    void Frame()
    {
        Commands->PushBufferAt = Commands->PushBufferBase;
        GameUpdateAndRender(&Memory, &Input, Commands);
    }
    GameState *State() { return (GameState *)Memory.PermanentStorage; }
    TransientState *Transient() { return (TransientState *)Memory.TransientStorage; }
};
