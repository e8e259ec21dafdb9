// host_replay_tool.cpp - tarnwick-replay: plays a replay file through the game
// library with no window, OpenGL context or audio device, as fast as the
// machine goes, and says whether every state hash matched. For CI and for
// bisecting a change to the game.
//
//   tarnwick-replay <replay file> [<game library>]
//
// The library defaults to the one beside this program. Exit status as the
// host's playback: 0 matched, 1 differed (the first frame named), 2 refused.
#define HOST_WITHOUT_MAIN
#include "host_main.cpp"

#include <stdio.h>

static void LibraryBesideProgram(char *Path, u32 PathSize)
{
    char ExecutablePath[HostMaxPathLength];
    if (!BackendGetExecutablePath(ExecutablePath, sizeof(ExecutablePath)) ||
        !BuildLibraryPath(ExecutablePath, BackendPathSeparator, BackendGameLibraryName, Path, PathSize))
    {
        Path[0] = 0;
    }
}

static int Refuse(const char *What, const char *Path, const char *Reason)
{
    fprintf(stderr, "tarnwick-replay: %s %s: %s\n", What, Path, Reason);
    return ReplayExit_Refused;
}

int main(int ArgumentCount, char **Arguments)
{
    if (ArgumentCount < 2 || ArgumentCount > 3)
    {
        fprintf(stderr, "usage: tarnwick-replay <replay file> [<game library>]\n");
        return ReplayExit_Refused;
    }
    char LibraryPath[HostMaxPathLength];
    if (ArgumentCount == 3)
    {
        snprintf(LibraryPath, sizeof(LibraryPath), "%s", Arguments[2]);
    }
    else
    {
        LibraryBesideProgram(LibraryPath, sizeof(LibraryPath));
    }

    // Messages go to standard error; there is no log file.
    ReplaySession Replay;
    OpenReplaySession(&Replay, 0, Arguments[1]);
    Platform = MakePlatformApi();
    PlacedGameMemory Placed = PlaceGameMemory();
    if (!Placed.Storage)
    {
        return Refuse("cannot play", Arguments[1], "no memory for the game");
    }
    if (!ReportReplaySession(&Replay, Placed.Storage))
    {
        return ReplayExit_Refused;
    }

    char Reason[LibraryReasonSize];
    GameCode Game;
    if (!LoadGameCodeWithoutTrial(LibraryPath, &Game, Reason, sizeof(Reason)))
    {
        return Refuse("cannot load", LibraryPath, Reason);
    }

    // The game reads its sounds and fonts relative to data/ beside the library,
    // as under the host; the frame it loads them in is replaced by the snapshot.
    BackendChangeDirectory(HostDataDirectory);

    GameMemory Memory = {};
    Memory.PermanentStorageSize = GamePermanentStorageSize;
    Memory.TransientStorageSize = GameTransientStorageSize;
    Memory.PermanentStorage = Placed.Storage;
    Memory.TransientStorage = Placed.Storage + GamePermanentStorageSize;
    Memory.Platform = Platform;
    RenderCommands *Commands = Placed.Commands;

    // The window's frame steps without the window: no picture, no device.
    GameInput Input = {};
    bool Going = true;
    while (Going)
    {
        u32 Width = HostInitialClientWidth, Height = HostInitialClientHeight;
        ReplayFrameStart(&Replay, &Input, &Width, &Height);
        BeginCommandList(Commands);
        Commands->WindowWidth = Width;
        Commands->WindowHeight = Height;
        OpenGLUpdateView(Commands, Width, Height);
        Game.UpdateAndRender(&Memory, &Input, Commands);
        EndCommandList(Commands);
        i32 AudioFrames = FeedReplayAudio(&Replay, 0, &Memory, Game.GenerateAudioSamples);
        Going = ReplayFrameEnd(&Replay, &Memory, &Game, AudioFrames, 0, 0);
    }
    int Result = FinishReplaySession(&Replay, &Memory);
    printf("frames: %u\n", Replay.Frame);
    printf("final state: %016llx\n", (unsigned long long)Replay.FinalHash);
    printf("result: %s\n", Result == ReplayExit_Matched    ? "matched"
                           : Result == ReplayExit_Differed ? "differed"
                                                           : "refused");
    if (Replay.FirstDifference)
    {
        printf("first differing frame: %u\n", Replay.FirstDifference);
    }
    BackendUnloadLibrary(Game.Library);
    return Result;
}
