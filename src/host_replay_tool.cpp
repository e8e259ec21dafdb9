// host_replay_tool.cpp - tarnwick-replay: plays a replay file through the game
// library with no window, OpenGL context or audio device, as fast as the
// machine goes, and says whether every state hash matched. For CI and for
// bisecting a change to the game.
//
//   tarnwick-replay <replay file> [<game library>]
//
// The library defaults to the one beside this program. It is tried first as the
// game tries one (a process of its own loads it and runs a first frame); then the
// replay plays in another process of its own, which reports every step: a crash
// there, or a step that does not end in ReplayToolStallSeconds, is a refusal with
// its reason, never this tool's own end. Exit status as the host's playback
// (ReplayExit): 0 matched, 1 differed (the first frame named), 2 refused, 4 cut
// short (every hash of its whole frames matched). Standard output has a line for
// each reload the recording made ("reloaded after frame: N"), then the frame
// count, the final state's hash and the result; standard error the reasons.
#define HOST_WITHOUT_MAIN
#include "host_main.cpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The player process learns its replay here (one started as the program again has
// nothing else but its trial's arguments).
#define ReplayToolFileVariable "TARNWICK_REPLAY_TOOL_FILE"

// A step of the game takes well under a second even in the sanitizer build on a
// loaded machine; one that has not ended after this long never will.
#define ReplayToolStallSeconds 10.0f

static const char Usage[] = "usage: tarnwick-replay <replay file> [<game library>]\n"
                            "Plays a replay headless and checks every state hash of it.\n"
                            "Exit status: 0 matched, 1 differed, 2 refused, 4 cut short (every hash of its whole\n"
                            "frames matched; the recording ended without its end record).\n";

enum ReplayToolStage : u32
{
    ReplayTool_Step = 0x53504C52, // a step ended: Frame
    ReplayTool_Told,              // a line for the user: Text
    ReplayTool_Done,              // the replay is over: Exit, Frame, FirstDifference, FinalHash
    ReplayTool_Reload,            // a fresh copy of the library took over after Frame, as recorded
};

// What the player process sends: this, then TextLength bytes of text.
struct ReplayToolReport
{
    u32 Stage;
    u32 Frame;
    u32 Exit;
    u32 FirstDifference;
    u64 FinalHash;
    u32 TextLength; // at most ReplayToolTextSize
    u32 Unused;
};
#define ReplayToolTextSize 8192u

//
// The player process
//

static void SendToolReport(ReplayToolReport Report, const char *Text)
{
    Report.TextLength = Text ? (u32)strnlen(Text, ReplayToolTextSize) : 0;
    u8 Message[sizeof(Report) + ReplayToolTextSize];
    memcpy(Message, &Report, sizeof(Report));
    if (Report.TextLength)
    {
        memcpy(Message + sizeof(Report), Text, Report.TextLength);
    }
    BackendSendTrialReport(Message, (u32)sizeof(Report) + Report.TextLength);
}

static void SendToolLine(const char *Line)
{
    ReplayToolReport Report = {};
    Report.Stage = ReplayTool_Told;
    SendToolReport(Report, Line);
}

// The frame loop's own steps without the window: no picture, no device.
static int PlayInPlayerProcess(GameCode *Game)
{
    // Large (the replay's records): kept off the stack.
    static HostLoop Host;
    ReplaySession *Replay = &Host.Source.Replay;
    OpenReplaySession(Replay, 0, getenv(ReplayToolFileVariable));
    Replay->Tell = SendToolLine;
    Platform = MakePlatformApi();
    PlacedGameMemory Placed = PlaceGameMemory();
    ReplayToolReport Report = {};
    Report.Stage = ReplayTool_Done;
    if (!Placed.Storage)
    {
        Report.Exit = ReplayExit_Refused;
        SendToolReport(Report, "Replay refused: no memory for the game");
        return 0;
    }
    Host.Game = *Game;
    Host.Memory.PermanentStorageSize = GamePermanentStorageSize;
    Host.Memory.TransientStorageSize = GameTransientStorageSize;
    Host.Memory.PermanentStorage = Placed.Storage;
    Host.Memory.TransientStorage = Placed.Storage + GamePermanentStorageSize;
    Host.Memory.Platform = Platform;
    Host.Commands = Placed.Commands;
    StartFrameLoop(&Host);

    bool Going = ReportReplaySession(Replay, Placed.Storage, 0);
    ReplayToolReport Step = {};
    Step.Stage = ReplayTool_Step;
    while (Going)
    {
        PrepareFrameInput(Host.NewInput, Host.OldInput, Host.Commands->TimeScale);
        u32 Reloads = Replay->Reloads;
        Going = RunGameStep(&Host, 0, HostInitialClientWidth, HostInitialClientHeight);
        if (Replay->Reloads != Reloads)
        {
            ReplayToolReport Reload = {};
            Reload.Stage = ReplayTool_Reload;
            Reload.Frame = Replay->Frame - 1;
            SendToolReport(Reload, 0);
        }
        Step.Frame = Replay->Frame;
        SendToolReport(Step, 0);
    }
    *Game = Host.Game;
    Report.Exit = (u32)FinishReplaySession(Replay, &Host.Memory);
    Report.Frame = Replay->Frame;
    Report.FirstDifference = Replay->FirstDifference;
    Report.FinalHash = Replay->FinalHash;
    SendToolReport(Report, 0);
    return 0;
}

//
// The tool
//

struct PlayerWatch
{
    BackendTrial Player;
    u8 Received[4 * (sizeof(ReplayToolReport) + ReplayToolTextSize)];
    u32 ReceivedSize;
    u32 FramesEnded;
    i64 LastProgress; // counter reading of the last step reported
    bool Done;
    ReplayToolReport Result;
};

// Takes every whole report out of what arrived; false when one is not of the player.
static bool TakeToolReports(PlayerWatch *Watch)
{
    u32 At = 0;
    while (Watch->ReceivedSize - At >= sizeof(ReplayToolReport))
    {
        ReplayToolReport Report;
        memcpy(&Report, Watch->Received + At, sizeof(Report));
        if (Report.Stage < ReplayTool_Step || Report.Stage > ReplayTool_Reload || Report.TextLength > ReplayToolTextSize)
        {
            return false;
        }
        u32 Length = (u32)sizeof(Report) + Report.TextLength;
        if (Watch->ReceivedSize - At < Length)
        {
            break;
        }
        if (Report.Stage == ReplayTool_Told)
        {
            fprintf(stderr, "%.*s\n", (int)Report.TextLength, (const char *)Watch->Received + At + sizeof(Report));
        }
        else if (Report.Stage == ReplayTool_Reload)
        {
            printf("reloaded after frame: %u\n", Report.Frame);
        }
        else if (Report.Stage == ReplayTool_Step)
        {
            Watch->FramesEnded = Report.Frame;
            Watch->LastProgress = BackendReadCounter();
        }
        else
        {
            Watch->Result = Report;
            Watch->Done = true;
        }
        At += Length;
    }
    memmove(Watch->Received, Watch->Received + At, Watch->ReceivedSize - At);
    Watch->ReceivedSize -= At;
    return true;
}

// Watches the player until it reports its end; a crash, a hang or nonsense from
// it is a refusal, with Reason.
static bool WatchPlayer(PlayerWatch *Watch, char *Reason, u32 ReasonSize)
{
    Watch->LastProgress = BackendReadCounter();
    for (;;)
    {
        char Ending[256] = "";
        BackendTrialState State =
            BackendPollLibraryTrial(&Watch->Player, 100, Watch->Received, sizeof(Watch->Received),
                                    &Watch->ReceivedSize, Ending, sizeof(Ending));
        if (!TakeToolReports(Watch))
        {
            BackendStopLibraryTrial(&Watch->Player);
            snprintf(Reason, ReasonSize, "the game library could not be loaded to play it");
            return false;
        }
        if (Watch->Done)
        {
            BackendStopLibraryTrial(&Watch->Player);
            return true;
        }
        if (State == BackendTrial_Ended)
        {
            snprintf(Reason, ReasonSize, "the game crashed in frame %u (%s)", Watch->FramesEnded + 1, Ending);
            return false;
        }
        if (SecondsElapsed(Watch->LastProgress, BackendReadCounter(), BackendCounterFrequency()) >=
            ReplayToolStallSeconds)
        {
            BackendStopLibraryTrial(&Watch->Player);
            snprintf(Reason, ReasonSize, "the game hung in frame %u (it did not end in %g s)", Watch->FramesEnded + 1,
                     (double)ReplayToolStallSeconds);
            return false;
        }
    }
}

static void PrintResult(int Exit, u32 Frames, u64 FinalHash, u32 FirstDifference)
{
    static const char *const Results[] = {"matched", "differed", "refused", "stopped", "cut short"};
    printf("frames: %u\n", Frames);
    printf("final state: %016llx\n", (unsigned long long)FinalHash);
    printf("result: %s\n", Results[Exit >= 0 && Exit <= ReplayExit_CutShort ? Exit : ReplayExit_Refused]);
    if (FirstDifference)
    {
        printf("first differing frame: %u\n", FirstDifference);
    }
}

static int Refuse(const char *Line)
{
    fprintf(stderr, "%s\n", Line);
    PrintResult(ReplayExit_Refused, 0, 0, 0);
    return ReplayExit_Refused;
}

static void LibraryBesideProgram(char *Path, u32 PathSize)
{
    char ExecutablePath[HostMaxPathLength];
    if (!BackendGetExecutablePath(ExecutablePath, sizeof(ExecutablePath)) ||
        !BuildLibraryPath(ExecutablePath, BackendPathSeparator, BackendGameLibraryName, Path, PathSize))
    {
        Path[0] = 0;
    }
}

int main(int ArgumentCount, char **Arguments)
{
    // Started again as the player (where a process of its own cannot be a fork).
    if (getenv(ReplayToolFileVariable))
    {
        LibraryTrialBody = PlayInPlayerProcess;
    }
    BackendLibrary TrialCopy;
    if (BackendLibraryTrialRequested(ArgumentCount, Arguments, &TrialCopy))
    {
        return RunLibraryTrial(TrialCopy);
    }

    if (ArgumentCount == 2 && (strcmp(Arguments[1], "--help") == 0 || strcmp(Arguments[1], "-h") == 0))
    {
        fputs(Usage, stdout);
        return 0;
    }
    if (ArgumentCount < 2 || ArgumentCount > 3)
    {
        fputs(Usage, stderr);
        return ReplayExit_Refused;
    }

    // Read and checked here first, for the reason of a refusal; the player reads it
    // again by its full path, from data/.
    char Line[HostMaxPathLength + LibraryReasonSize + 256];
    ReplaySession Check;
    OpenReplaySession(&Check, 0, Arguments[1]);
    if (Check.Refused)
    {
        return Refuse(Check.Reason);
    }
    static char FileSetting[sizeof(ReplayToolFileVariable) + HostMaxPathLength + 1];
    char FullPath[HostMaxPathLength];
    if (!BackendAbsolutePath(Arguments[1], FullPath, sizeof(FullPath)))
    {
        snprintf(Line, sizeof(Line), "Replay refused: %s: its full path could not be made", Arguments[1]);
        return Refuse(Line);
    }
    snprintf(FileSetting, sizeof(FileSetting), "%s=%s", ReplayToolFileVariable, FullPath);

    char LibraryPath[HostMaxPathLength];
    if (ArgumentCount == 3)
    {
        snprintf(LibraryPath, sizeof(LibraryPath), "%s", Arguments[2]);
    }
    else
    {
        LibraryBesideProgram(LibraryPath, sizeof(LibraryPath));
    }
    char Reason[LibraryReasonSize];
    BackendLibrary Copy;
    u64 ImageHash = 0;
    if (!TryGameLibrary(LibraryPath, &Copy, &ImageHash, 0, Reason, sizeof(Reason)))
    {
        snprintf(Line, sizeof(Line), "Replay refused: the game library %s cannot be used: %s", LibraryPath, Reason);
        return Refuse(Line);
    }
    if (ImageHash != Check.View.Header.LibraryHash)
    {
        fprintf(stderr, "Replay: recorded with another game library (%016llx; %s is %016llx): it may differ\n",
                (unsigned long long)Check.View.Header.LibraryHash, LibraryPath, (unsigned long long)ImageHash);
    }

    // The game reads its sounds from data/: the working directory's, as under the
    // host, or else the one beside the library (a game's own folder).
    // A path given with '/' is one on Windows too.
    const char *Slash = strrchr(LibraryPath, '/');
    const char *Native = strrchr(LibraryPath, BackendPathSeparator);
    char Separator = Slash && (!Native || Slash > Native) ? '/' : BackendPathSeparator;
    char DataBeside[HostMaxPathLength];
    if (!BackendChangeDirectory(HostDataDirectory) &&
        !(BuildLibraryPath(LibraryPath, Separator, HostDataDirectory, DataBeside, sizeof(DataBeside)) &&
          BackendChangeDirectory(DataBeside)))
    {
        fprintf(stderr, "Replay: no %s directory here or beside %s: the game runs without its sounds, and one "
                        "recorded with them differs\n",
                HostDataDirectory, LibraryPath);
    }
    putenv(FileSetting);
    LibraryTrialBody = PlayInPlayerProcess;
    static PlayerWatch Watch;
    if (!BackendStartLibraryTrial(&Copy, &Watch.Player, Reason, sizeof(Reason)))
    {
        BackendUnloadLibrary(Copy);
        snprintf(Line, sizeof(Line), "Replay refused: no process to play it in: %s", Reason);
        return Refuse(Line);
    }
    bool Over = WatchPlayer(&Watch, Reason, sizeof(Reason));
    BackendUnloadLibrary(Copy);
    if (!Over)
    {
        snprintf(Line, sizeof(Line), "Replay refused: %s", Reason);
        fprintf(stderr, "%s\n", Line);
        PrintResult(ReplayExit_Refused, Watch.FramesEnded, 0, 0);
        return ReplayExit_Refused;
    }
    const ReplayToolReport *Result = &Watch.Result;
    PrintResult((int)Result->Exit, Result->Frame, Result->FinalHash, Result->FirstDifference);
    return (int)Result->Exit <= ReplayExit_CutShort ? (int)Result->Exit : ReplayExit_Refused;
}
