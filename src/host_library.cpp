// host_library.cpp - the game library: found next to the executable, read, checked,
// put in a private copy, tried in a process of its own, then loaded with its
// exports bound as a pair; and, between frames, a rebuilt library file swapped in
// while the game goes on (live reload).
//
// The game's state lives in the host's memory blocks, so a new copy of the library
// carries on where the old one stopped, when it lays that state out the same way.
// The file itself is only ever read: a file rewritten, cut short or replaced by
// something else cannot reach running code, and a library that crashes or hangs
// while loading or in its first frame does so in its trial, not in the host.
#include "host.h"

#include <stdio.h>
#include <string.h>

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

static const char NotBothExported[] = "GameUpdateAndRender and GameGenerateAudioSamples are not both exported";

static void CopyReason(char *Reason, u32 ReasonSize, const char *Text)
{
    snprintf(Reason, ReasonSize, "%s", Text);
}

static_assert(HostLibraryFileLimit < 0xFFFFFFFFull, "a library is read in one 32-bit request");

// Reads the whole file into a fresh block, checks the bytes and puts exactly
// those in a private copy. Copy -1, with Reason filled, when it cannot.
static BackendLibrary CopyCheckedImage(const char *Path, char *Reason, u32 ReasonSize, u64 *ImageHash)
{
    BackendLibrary Library = {};
    Library.Copy = -1;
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
    // Refused unread: a huge file (a sparse one costs no disk) would be read and
    // copied whole between two frames.
    if (Size == 0 || Size > HostLibraryFileLimit)
    {
        if (Size)
        {
            snprintf(Reason, ReasonSize, "%llu bytes, larger than the %llu MiB allowed for a game library; not read",
                     (unsigned long long)Size, (unsigned long long)(HostLibraryFileLimit >> 20));
        }
        else
        {
            CopyReason(Reason, ReasonSize, "an empty file");
        }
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

    *ImageHash = HashBytes(0, Image, Size);
    const char *Damage = BackendCheckLibraryImage(Image, Size);
    if (Damage)
    {
        CopyReason(Reason, ReasonSize, Damage);
    }
    else
    {
        Library = BackendCopyLibraryImage(Image, Size, Reason, ReasonSize);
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

//
// The trial
//

bool StartLibraryTrial(LibraryTrial *Trial, const BackendLibrary *Copy, f32 LimitSeconds, char *Reason,
                       u32 ReasonSize)
{
    *Trial = {};
    Trial->Process.Process = -1;
    Trial->LimitSeconds = LimitSeconds;
    Trial->StartCounter = BackendReadCounter();
    char Why[LibraryReasonSize];
    if (!BackendStartLibraryTrial(Copy, &Trial->Process, Why, sizeof(Why)))
    {
        snprintf(Reason, ReasonSize, "could not be tried in a process of its own: %s", Why);
        return false;
    }
    return true;
}

// Takes every whole report out of what arrived; the last one stands.
static void TakeReports(LibraryTrial *Trial, u32 WaitMilliseconds, BackendTrialState *State, char *Ending,
                        u32 EndingSize)
{
    *State = BackendPollLibraryTrial(&Trial->Process, WaitMilliseconds, Trial->Received, sizeof(Trial->Received),
                                     &Trial->ReceivedSize, Ending, EndingSize);
    u32 Whole = Trial->ReceivedSize / (u32)sizeof(LibraryTrialReport);
    if (Whole)
    {
        u32 Used = Whole * (u32)sizeof(LibraryTrialReport);
        memcpy(&Trial->Report, Trial->Received + Used - sizeof(LibraryTrialReport), sizeof(LibraryTrialReport));
        memmove(Trial->Received, Trial->Received + Used, Trial->ReceivedSize - Used);
        Trial->ReceivedSize -= Used;
        Trial->Report.Reason[LibraryReasonSize - 1] = 0; // it came from a process that ran foreign code
    }
}

LibraryTrialOutcome PollLibraryTrial(LibraryTrial *Trial, u32 WaitMilliseconds, char *Reason, u32 ReasonSize)
{
    if (Trial->Process.Process == -1)
    {
        CopyReason(Reason, ReasonSize, "was not tried");
        return LibraryTrial_Failed;
    }
    BackendTrialState State = BackendTrial_Running;
    char Ending[256] = "";
    TakeReports(Trial, WaitMilliseconds, &State, Ending, sizeof(Ending));

    const LibraryTrialReport *Report = &Trial->Report;
    bool Done = Report->Stage == LibraryTrialStage_Refused || Report->Stage == LibraryTrialStage_FrameRun ||
                (Report->Stage == LibraryTrialStage_Loaded && !Report->ExportsBound);
    bool InFrame = Report->Stage == LibraryTrialStage_Loaded;
    if (Done)
    {
        // What it said counts, however the process then ended.
        StopLibraryTrial(Trial);
        if (Report->Stage == LibraryTrialStage_Refused)
        {
            CopyReason(Reason, ReasonSize, Report->Reason);
            return LibraryTrial_Failed;
        }
        return LibraryTrial_Passed;
    }
    if (State == BackendTrial_Ended)
    {
        snprintf(Reason, ReasonSize,
                 InFrame ? "crashed in a first frame on fresh memory (%s)" : "crashed while loading (%s)", Ending);
        return LibraryTrial_Failed;
    }
    i64 Now = BackendReadCounter();
    if (!Trial->Started && Report->Stage != 0)
    {
        Trial->Started = true;
        Trial->StartCounter = Now;
    }
    f32 Limit = Trial->Started ? Trial->LimitSeconds : LibraryTrialStartSeconds;
    if (SecondsElapsed(Trial->StartCounter, Now, BackendCounterFrequency()) >= Limit)
    {
        StopLibraryTrial(Trial);
        snprintf(Reason, ReasonSize,
                 !Trial->Started ? "its trial process did not start in %g s"
                 : InFrame       ? "did not finish a first frame on fresh memory in %g s"
                                 : "did not finish loading in %g s",
                 (double)Limit);
        return LibraryTrial_Failed;
    }
    return LibraryTrial_Running;
}

void StopLibraryTrial(LibraryTrial *Trial)
{
    if (Trial->Process.Process != -1)
    {
        BackendStopLibraryTrial(&Trial->Process);
        Trial->Process.Process = -1;
    }
}

LibraryTrialBodyFn *LibraryTrialBody;

// A trial writes nothing: the log and the files are the host's.
static bool TrialWriteWholeFile(const char *, u32, const void *)
{
    return false;
}

static void TrialLog(const char *)
{
}

static void SendReport(const LibraryTrialReport *Report)
{
    BackendSendTrialReport(Report, sizeof(*Report));
}

int RunLibraryTrial(BackendLibrary Copy)
{
    LogFile = BackendInvalidFile; // a forked trial shares the host's; it is not its to write

    LibraryTrialReport Report = {};
    // The first word, before the load: the time limit counts from here. (A
    // process that plays in place of the first frame speaks its own language.)
    if (!LibraryTrialBody)
    {
        Report.Stage = LibraryTrialStage_Started;
        SendReport(&Report);
    }
    if (!BackendLoadLibraryCopy(&Copy, Report.Reason, sizeof(Report.Reason)))
    {
        Report.Stage = LibraryTrialStage_Refused;
        SendReport(&Report);
        return 0;
    }
    GameCode Code = {};
    BindExports(&Code, Copy);
    if (LibraryTrialBody && Code.UpdateAndRender)
    {
        return LibraryTrialBody(&Code);
    }
    Report.Stage = LibraryTrialStage_Loaded;
    Report.ExportsBound = Code.UpdateAndRender != 0;
    SendReport(&Report);
    if (!Code.UpdateAndRender)
    {
        return 0;
    }

    // Fresh blocks as the host gives them, a window of the starting size, no
    // input, and nowhere to write: the game sets itself up as at a first start.
    GameMemory Memory = {};
    Memory.PermanentStorageSize = GamePermanentStorageSize;
    Memory.TransientStorageSize = GameTransientStorageSize;
    Memory.Platform = MakePlatformApi();
    Memory.Platform.WriteWholeFile = TrialWriteWholeFile;
    Memory.Platform.Log = TrialLog;
    u8 *Storage = (u8 *)AllocateMemory(GamePermanentStorageSize + GameTransientStorageSize);
    RenderCommands Commands = AllocateRenderCommands(RenderPushBufferSize, AllocateMemory);
    if (!Storage || !Commands.PushBufferBase)
    {
        // Not the library's fault, but nothing is known of its state.
        Report.Stage = LibraryTrialStage_Refused;
        CopyReason(Report.Reason, sizeof(Report.Reason), "no memory to try a first frame in");
        SendReport(&Report);
        return 0;
    }
    Memory.PermanentStorage = Storage;
    Memory.TransientStorage = Storage + GamePermanentStorageSize;
    Commands.WindowWidth = HostInitialClientWidth;
    Commands.WindowHeight = HostInitialClientHeight;
    GameInput Input = {};
    Input.FrameSeconds = TargetFrameSeconds;
    Code.UpdateAndRender(&Memory, &Input, &Commands);

    Report.Stage = LibraryTrialStage_FrameRun;
    Report.StateLayout = ReadGameStateLayout(&Memory);
    SendReport(&Report);
    return 0;
}

const char *StateLayoutRefusal(u64 Running, u64 Tried)
{
    if (Running == 0 || Tried == Running)
    {
        return 0;
    }
    return "its game state is laid out differently from the running game's; restart to use it";
}

//
// Start-up and reload
//

// The host's own load of a copy whose trial passed. Should it still end the
// process, the log already says which file it was loading.
static bool LoadTriedCopy(const char *Path, BackendLibrary *Copy, char *Reason, u32 ReasonSize)
{
    u64 Mark = LogMark();
    LogLibraryNotLoaded(Path, "the program ended while loading it, after a trial that passed");
    bool Loaded = BackendLoadLibraryCopy(Copy, Reason, ReasonSize);
    LogTakeBack(Mark);
    if (!Loaded)
    {
        BackendUnloadLibrary(*Copy);
    }
    return Loaded;
}

bool TryGameLibrary(const char *Path, BackendLibrary *Copy, u64 *ImageHash, bool *ExportsBound, char *Reason,
                    u32 ReasonSize)
{
    *Copy = CopyCheckedImage(Path, Reason, ReasonSize, ImageHash);
    if (Copy->Copy == -1)
    {
        return false;
    }
    // Nothing else runs yet: the caller waits for the trial.
    LibraryTrial Trial;
    LibraryTrialOutcome Outcome = LibraryTrial_Failed;
    if (StartLibraryTrial(&Trial, Copy, LibraryTrialSeconds, Reason, ReasonSize))
    {
        while ((Outcome = PollLibraryTrial(&Trial, 100, Reason, ReasonSize)) == LibraryTrial_Running)
        {
        }
    }
    if (Outcome == LibraryTrial_Passed && !Trial.Report.ExportsBound && !ExportsBound)
    {
        CopyReason(Reason, ReasonSize, NotBothExported);
        Outcome = LibraryTrial_Failed;
    }
    if (Outcome != LibraryTrial_Passed)
    {
        BackendUnloadLibrary(*Copy);
        Copy->Copy = -1;
        return false;
    }
    if (ExportsBound)
    {
        *ExportsBound = Trial.Report.ExportsBound != 0;
    }
    return true;
}

GameCode LoadGameCode()
{
    GameCode Code = {};
    Code.Library.Copy = -1;
    Code.Tried.Copy = -1;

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
    // shows a newer stamp at the next query and is tried again.
    if (!BackendGetFileStampAndSize(Code.Path, &Code.TriedStamp, &Code.TriedSize))
    {
        LogLibraryNotLoaded(Code.Path, 0); // no file there: the one line
        return Code;
    }

    char Reason[LibraryReasonSize];
    BackendLibrary Copy;
    bool ExportsBound = false; // without both, the library still loads for the frame-end hook it may have
    if (!TryGameLibrary(Code.Path, &Copy, &Code.ImageHash, &ExportsBound, Reason, sizeof(Reason)))
    {
        LogLibraryNotLoaded(Code.Path, Reason);
        return Code;
    }
    if (!LoadTriedCopy(Code.Path, &Copy, Reason, sizeof(Reason)))
    {
        LogLibraryNotLoaded(Code.Path, Reason);
        return Code;
    }
    // Without both game exports the library stays loaded for the frame-end hook
    // it may have.
    BindExports(&Code, Copy);
    if (!Code.UpdateAndRender)
    {
        LogLibraryNotLoaded(Code.Path, NotBothExported);
    }
    return Code;
}

// Once the trial of a rebuilt file is over: refused with its reason, or switched to.
static void FinishReloadTrial(GameCode *Code, u64 RunningStateLayout)
{
    char Reason[LibraryReasonSize];
    LibraryTrialOutcome Outcome = PollLibraryTrial(&Code->Trial, 0, Reason, sizeof(Reason));
    if (Outcome == LibraryTrial_Running)
    {
        return;
    }
    Code->Trying = false;
    BackendLibrary Copy = Code->Tried;
    Code->Tried = {};
    Code->Tried.Copy = -1;

    const char *Refusal = Reason;
    if (Outcome == LibraryTrial_Passed)
    {
        Refusal = Code->Trial.Report.ExportsBound
                      ? StateLayoutRefusal(RunningStateLayout, Code->Trial.Report.StateLayout)
                      : NotBothExported;
    }
    if (Refusal)
    {
        BackendUnloadLibrary(Copy);
        LogLibraryNotLoaded(Code->Path, Refusal);
        return;
    }
    if (!LoadTriedCopy(Code->Path, &Copy, Reason, sizeof(Reason)))
    {
        LogLibraryNotLoaded(Code->Path, Reason);
        return;
    }
    GameCode New = {};
    BindExports(&New, Copy);
    if (!New.UpdateAndRender)
    {
        BackendUnloadLibrary(Copy);
        LogLibraryNotLoaded(Code->Path, NotBothExported);
        return;
    }

    // Switch first: nothing may call into the old copy once it is gone.
    BackendLibrary Old = Code->Library;
    Code->UpdateAndRender = New.UpdateAndRender;
    Code->GenerateAudioSamples = New.GenerateAudioSamples;
    Code->FrameEnd = New.FrameEnd;
    Code->Library = New.Library;
    Code->ImageHash = Code->TriedImageHash;
    if (Old.Handle)
    {
        BackendUnloadLibrary(Old);
    }

    char Line[256];
    snprintf(Line, sizeof(Line), "Reloaded %s", BackendGameLibraryName);
    Log(Line);
}

void ReloadGameCodeIfChanged(GameCode *Code, u64 RunningStateLayout, i64 Counter, i64 Frequency)
{
    // A trial under way is looked at every frame, so a passed one switches soon
    // and a hanging one never holds up a frame.
    if (Code->Trying)
    {
        FinishReloadTrial(Code, RunningStateLayout);
        return;
    }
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
    BackendLibrary Copy = CopyCheckedImage(Code->Path, Reason, sizeof(Reason), &Code->TriedImageHash);
    if (Copy.Copy == -1)
    {
        LogLibraryNotLoaded(Code->Path, Reason);
        return;
    }
    if (!StartLibraryTrial(&Code->Trial, &Copy, LibraryTrialSeconds, Reason, sizeof(Reason)))
    {
        BackendUnloadLibrary(Copy);
        LogLibraryNotLoaded(Code->Path, Reason);
        return;
    }
    Code->Tried = Copy;
    Code->Trying = true;
}

void AbandonGameCodeTrial(GameCode *Code)
{
    if (Code->Trying)
    {
        StopLibraryTrial(&Code->Trial);
        BackendUnloadLibrary(Code->Tried);
        Code->Trying = false;
    }
}

// Loads a private copy and binds the game's exports from it: false, with why,
// when it will not load or lacks the frame's export.
static bool LoadAndBindCopy(GameCode *Code, BackendLibrary Library, char *Reason, u32 ReasonSize)
{
    if (!BackendLoadLibraryCopy(&Library, Reason, ReasonSize))
    {
        BackendUnloadLibrary(Library);
        return false;
    }
    BindExports(Code, Library);
    if (!Code->UpdateAndRender)
    {
        CopyReason(Reason, ReasonSize, NotBothExported);
        return false;
    }
    return true;
}

bool LoadGameCodeWithoutTrial(const char *Path, GameCode *Code, char *Reason, u32 ReasonSize)
{
    *Code = {};
    Code->Library.Copy = -1;
    Code->Tried.Copy = -1;
    snprintf(Code->Path, sizeof(Code->Path), "%s", Path);
    BackendLibrary Library = CopyCheckedImage(Path, Reason, ReasonSize, &Code->ImageHash);
    if (Library.Copy == -1)
    {
        return false;
    }
    return LoadAndBindCopy(Code, Library, Reason, ReasonSize);
}

bool LoadFreshGameCopy(GameCode *Code, char *Reason, u32 ReasonSize)
{
    BackendLibrary Library = Code->Library;
    GameCode Unbound = *Code;
    Unbound.UpdateAndRender = 0;
    Unbound.GenerateAudioSamples = 0;
    Unbound.FrameEnd = 0;
    Unbound.Library = {};
    Unbound.Library.Copy = -1;
    *Code = Unbound;
    BackendUnloadLibraryKeepCopy(&Library);
    return LoadAndBindCopy(Code, Library, Reason, ReasonSize);
}
