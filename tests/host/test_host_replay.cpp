// test_host_replay.cpp - replays of the real game: recorded here through the
// host's own recording code driving the real korvel library (scripted input,
// the real audio mix), then played by the real headless tool in processes of
// their own. Two plays end in the same state; a library with one rule changed
// differs and names the frame; one with another state layout, or a damaged or
// foreign file, is refused with its reason, and a file made by hand to point the
// game anywhere is refused or harmless; a file cut short plays to its last whole
// record; a reload is played where it was recorded; a library that crashes or
// hangs in a later frame is a refusal, not the tool's end. A recording file is
// one game's alone, and one that can no longer grow stops with one line.
#include "scripted_game.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif

namespace
{

const u32 RecordedFrames = 150;

std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

void WriteFile(const std::string &Path, const std::string &Bytes)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

struct ToolRun
{
    int Status = -1;
    std::string Output; // standard output and error together
};

ToolRun RunTool(const std::string &Replay, const std::string &Library)
{
    ToolRun Run;
    std::string Command = std::string(TARNWICK_REPLAY_PATH) + " '" + Replay + "'" +
                          (Library.empty() ? "" : " '" + Library + "'") + " 2>&1";
    FILE *Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
    {
        return Run;
    }
    char Chunk[4096];
    size_t Got;
    while ((Got = fread(Chunk, 1, sizeof(Chunk), Pipe)) > 0)
    {
        Run.Output.append(Chunk, Got);
    }
    int Raw = pclose(Pipe);
    Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
    return Run;
}

std::string LineStarting(const std::string &Text, const std::string &Start)
{
    std::istringstream Lines(Text);
    for (std::string Line; std::getline(Lines, Line);)
    {
        if (Line.rfind(Start, 0) == 0)
        {
            return Line;
        }
    }
    return "";
}

// The real game recorded in this process, once, at the fixed address.
class Replays : public ::testing::Test
{
public:
    static std::string Directory;
    static std::string Recorded;

    static void SetUpTestSuite()
    {
        char Template[] = "/tmp/replay_test_XXXXXX";
        ASSERT_NE(mkdtemp(Template), nullptr);
        Directory = Template;
        Recorded = Directory + "/game.replay";
        OpenLogFile((Directory + "/log.txt").c_str());
        ASSERT_TRUE(RecordScriptedGame(KORVEL_PATH, Recorded.c_str(), RecordedFrames));
        CloseLogFile();
    }
};

std::string Replays::Directory;
std::string Replays::Recorded;

TEST_F(Replays, TheToolMatchesEveryHashAndTwoPlaysEndInTheSameState)
{
    ToolRun First = RunTool(Recorded, KORVEL_PATH);
    ToolRun Second = RunTool(Recorded, KORVEL_PATH);
    EXPECT_EQ(First.Status, 0) << First.Output;
    EXPECT_EQ(LineStarting(First.Output, "frames: "), "frames: " + std::to_string(RecordedFrames));
    EXPECT_EQ(LineStarting(First.Output, "result: "), "result: matched");
    std::string FinalState = LineStarting(First.Output, "final state: ");
    EXPECT_EQ(FinalState.size(), strlen("final state: ") + 16);
    EXPECT_EQ(LineStarting(Second.Output, "final state: "), FinalState);
    EXPECT_EQ(Second.Status, 0) << Second.Output;
}

TEST_F(Replays, ALibraryWithOneRuleChangedDiffersAndNamesTheFirstFrame)
{
    ToolRun Run = RunTool(Recorded, KORVEL_CHANGED_RULES_PATH);
    EXPECT_EQ(Run.Status, 1) << Run.Output;
    EXPECT_EQ(LineStarting(Run.Output, "result: "), "result: differed");
    // The drive first acts from frame 10; the first hash after it is frame 60's.
    EXPECT_EQ(LineStarting(Run.Output, "first differing frame: "), "first differing frame: 60");
    EXPECT_NE(Run.Output.find("Replay differed: the game state first differed at frame 60"), std::string::npos);
}

TEST_F(Replays, ALibraryWithAnotherStateLayoutIsRefused)
{
    ToolRun Run = RunTool(Recorded, KORVEL_CHANGED_STATE_PATH);
    EXPECT_EQ(Run.Status, 2) << Run.Output;
    EXPECT_NE(Run.Output.find("Replay refused: it was recorded with another layout of the game state"),
              std::string::npos)
        << Run.Output;
}

// The bytes of a replay as a list of records, for making files by hand.
struct ReplayBytes
{
    std::string Bytes;
    size_t FirstRecord = sizeof(ReplayFileHeader);

    template <typename Record> Record At(size_t Offset) const
    {
        Record Value;
        memcpy(&Value, Bytes.data() + Offset, sizeof(Value));
        return Value;
    }
    template <typename Record> void Put(size_t Offset, const Record &Value)
    {
        memcpy(&Bytes[Offset], &Value, sizeof(Value));
    }
    // Offsets of the records of one kind, in order.
    std::vector<size_t> Offsets(u32 Kind) const
    {
        std::vector<size_t> Found;
        for (size_t Offset = FirstRecord; Offset + 4 <= Bytes.size();)
        {
            u32 Here = At<u32>(Offset);
            size_t Size = Here == ReplayRecord_Frame    ? sizeof(ReplayFrameRecord)
                          : Here == ReplayRecord_Hash   ? sizeof(ReplayHashRecord)
                          : Here == ReplayRecord_Reload ? sizeof(ReplayReloadRecord)
                                                        : sizeof(ReplayEndRecord);
            if (Here == Kind)
            {
                Found.push_back(Offset);
            }
            Offset += Size;
        }
        return Found;
    }
    // Every checksum made right again, as someone editing the file would.
    std::string Resummed() const
    {
        std::string Copy = Bytes;
        ResumReplay((u8 *)&Copy[0], Copy.size());
        return Copy;
    }
};

// Two small blocks standing in for the game's.
struct SmallBlocks
{
    std::vector<u8> Permanent = std::vector<u8>(65536), Transient = std::vector<u8>(65536);
    GameMemory Memory = {};
    SmallBlocks()
    {
        Memory.PermanentStorageSize = Permanent.size();
        Memory.PermanentStorage = Permanent.data();
        Memory.TransientStorageSize = Transient.size();
        Memory.TransientStorage = Transient.data();
    }
};

std::string Parse(const std::string &Bytes, ReplayView *View)
{
    const char *Reason = ParseReplay((const u8 *)Bytes.data(), Bytes.size(), View);
    return Reason ? Reason : "";
}

// Each damage read by the reader itself, and a cut file through the tool.
TEST_F(Replays, ADamagedOrForeignFileIsRefusedWithItsReasonAndACutOnePlaysToItsLastWholeRecord)
{
    ReplayBytes Whole{ReadFile(Recorded)};
    ReplayView View;
    ASSERT_EQ(Parse(Whole.Bytes, &View), "");
    ASSERT_EQ(View.FrameCount, RecordedFrames);
    ASSERT_FALSE(View.CutShort);
    size_t FirstFrame = Whole.Offsets(ReplayRecord_Frame)[0];
    size_t EndRecord = Whole.Offsets(ReplayRecord_End)[0];
    size_t SecondHash = Whole.Offsets(ReplayRecord_Hash)[1]; // after frame 120

    ReplayBytes Flipped = Whole;
    Flipped.Bytes[FirstFrame + offsetof(ReplayFrameRecord, MouseX)] ^= 0x10;
    ReplayBytes OtherVersion = Whole;
    OtherVersion.Bytes[8] = 3;
    ReplayBytes UnknownKind = Whole;
    UnknownKind.Bytes[FirstFrame] = 9;
    ReplayBytes HashOutOfPlace = Whole;
    HashOutOfPlace.Put<u32>(SecondHash + 4, 61);
    struct Case
    {
        const char *Name;
        std::string Bytes;
        const char *Reason;
    };
    std::vector<Case> Refused = {
        {"empty", "", "not a replay file"},
        {"foreign", "\x7F" "ELF and more bytes than a header has, more and more and more", "not a replay file"},
        {"header cut", Whole.Bytes.substr(0, 20), "cut short in its header"},
        {"no frame", Whole.Bytes.substr(0, FirstFrame + 10),
         "cut short: it holds no whole frame (the recording ended at its start)"},
        {"bytes after the end", Whole.Bytes + "x", "damaged: bytes follow its end record"},
        {"a flipped bit", Flipped.Bytes, "damaged: its checksum does not match"},
        {"a newer version", OtherVersion.Bytes, "a replay of a newer version of the file format than this build plays"},
        {"unknown record", UnknownKind.Bytes, "damaged: a record of unknown kind"},
        {"hash out of place", HashOutOfPlace.Resummed(), "damaged: a hash record out of place"},
    };
    for (const Case &C : Refused)
    {
        EXPECT_EQ(Parse(C.Bytes, &View), C.Reason) << C.Name;
    }

    // Cut anywhere past its first frame: the whole records before the cut play.
    struct Cut
    {
        const char *Name;
        size_t Length;
        u32 Frames;
    };
    std::vector<Cut> Cuts = {
        {"within the end record", Whole.Bytes.size() - 1, RecordedFrames},
        {"before the end record", EndRecord, RecordedFrames},
        {"within a frame after the hash of frame 120", SecondHash + sizeof(ReplayHashRecord) + 30, 120},
        {"within the hash of frame 120", SecondHash + 5, 120},
    };
    for (const Cut &C : Cuts)
    {
        EXPECT_EQ(Parse(Whole.Bytes.substr(0, C.Length), &View), "") << C.Name;
        EXPECT_TRUE(View.CutShort) << C.Name;
        EXPECT_EQ(View.FrameCount, C.Frames) << C.Name;
    }

    std::string CutPath = Directory + "/cut.replay";
    WriteFile(CutPath, Whole.Bytes.substr(0, SecondHash + sizeof(ReplayHashRecord) + 30));
    ToolRun Run = RunTool(CutPath, KORVEL_PATH);
    EXPECT_EQ(Run.Status, ReplayExit_CutShort) << Run.Output;
    EXPECT_EQ(LineStarting(Run.Output, "frames: "), "frames: 120");
    EXPECT_EQ(LineStarting(Run.Output, "result: "), "result: cut short");
    EXPECT_NE(Run.Output.find("Replay cut short: every state hash of its 120 whole frames matched"),
              std::string::npos)
        << Run.Output;
}

// A file edited by hand and summed again, as an attacker would: what it says is
// refused where it is beyond a record's limits, and played harmlessly where it
// is within them; nothing in it is ever taken as an address.
TEST_F(Replays, AHandMadeFileWithRightChecksumsIsRefusedOrHarmlessNeverFollowed)
{
    ReplayBytes Whole{ReadFile(Recorded)};
    size_t FirstFrame = Whole.Offsets(ReplayRecord_Frame)[0];
    ReplayView View;

    // The old format: a snapshot of the game's memory, copied in as it stood,
    // pointers and all. Its arena's base and a sound's samples aimed elsewhere.
    std::string Old = "TWKREPLY";
    u32 OldHeader[2] = {1, 56};
    u64 OldFields[5] = {0x1234, HostGameMemoryAddress, 4096, 4096, 0};
    Old.append((const char *)OldHeader, sizeof(OldHeader)).append((const char *)OldFields, 32);
    std::string Snapshot(8192, '\0');
    u64 Wild = 0x4141414141414141ull;
    for (size_t Offset = 0; Offset + 8 <= Snapshot.size(); Offset += 512)
    {
        memcpy(&Snapshot[Offset], &Wild, 8);
    }
    Old += Snapshot;
    EXPECT_EQ(Parse(Old, &View),
              "a replay of an older version of the file format (recorded by an earlier build; it no longer plays)");

    struct Case
    {
        const char *Name;
        size_t Offset; // within the first frame record
        std::string Value;
        const char *Reason;
    };
    auto U32 = [](u32 Value) { return std::string((const char *)&Value, 4); };
    std::vector<Case> Cases = {
        {"a wild audio count", offsetof(ReplayFrameRecord, AudioFrames), U32(0x40000000u),
         "damaged: an audio mix out of range"},
        {"more samples than a step holds", offsetof(ReplayFrameRecord, AudioFrames), U32(65536u / 2 + 1),
         "damaged: an audio mix out of range"},
        {"a rate of none", offsetof(ReplayFrameRecord, AudioRate), U32(0), "damaged: an audio mix out of range"},
        {"a huge window", offsetof(ReplayFrameRecord, WindowWidth), U32(0xFFFFFFFFu),
         "damaged: a window larger than 32768 pixels"},
        {"the mouse far away", offsetof(ReplayFrameRecord, MouseY), U32(0x80000000u),
         "damaged: a mouse position out of range"},
        {"a NaN's bits as the mouse", offsetof(ReplayFrameRecord, MouseX), U32(0x7FC00000u),
         "damaged: a mouse position out of range"},
        {"a wild transition count", offsetof(ReplayFrameRecord, Keys) + 2 * 3, std::string("\xF0", 1),
         "damaged: a key or button out of range"},
        {"a key half down", offsetof(ReplayFrameRecord, Keys) + 2 * 3 + 1, std::string("\x02", 1),
         "damaged: a key or button out of range"},
    };
    for (const Case &C : Cases)
    {
        ReplayBytes Edited = Whole;
        Edited.Bytes.replace(FirstFrame + C.Offset, C.Value.size(), C.Value);
        EXPECT_EQ(Parse(Edited.Resummed(), &View), C.Reason) << C.Name;
    }

    // Every frame at the limits (the largest window, the mouse at its farthest,
    // every key changing 15 times, the largest mix) plays to its end: the hashes
    // differ from the recorded game's, nothing more.
    ReplayBytes Extreme = Whole;
    for (size_t Offset : Extreme.Offsets(ReplayRecord_Frame))
    {
        ReplayFrameRecord Frame = Extreme.At<ReplayFrameRecord>(Offset);
        Frame.WindowWidth = Frame.WindowHeight = ReplayMaxWindowSize;
        Frame.MouseX = -ReplayMaxMouseDistance;
        Frame.MouseY = ReplayMaxMouseDistance;
        for (ReplayButton &Key : Frame.Keys)
        {
            Key = {ReplayMaxTransitions, 1};
        }
        Frame.AudioFrames = ReplayMaxAudioSamples / ReplayMaxChannels;
        Frame.AudioChannels = ReplayMaxChannels;
        Frame.AudioRate = ReplayMinAudioRate;
        Extreme.Put(Offset, Frame);
    }
    std::string ExtremePath = Directory + "/extreme.replay";
    WriteFile(ExtremePath, Extreme.Resummed());
    ToolRun Run = RunTool(ExtremePath, KORVEL_PATH);
    EXPECT_EQ(Run.Status, ReplayExit_Differed) << Run.Output;
    EXPECT_EQ(LineStarting(Run.Output, "frames: "), "frames: " + std::to_string(RecordedFrames)) << Run.Output;
}

// What the tool says of a file it cannot open, and of its own arguments.
TEST_F(Replays, TheToolSaysWhyAFileCannotBeOpenedAndAnswersHelp)
{
    std::string Empty = Directory + "/empty.replay", Fifo = Directory + "/fifo.replay",
                Loop = Directory + "/loop.replay", Large = Directory + "/large.replay";
    WriteFile(Empty, "");
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(Loop.c_str(), Loop.c_str()), 0);
    ASSERT_EQ(truncate((WriteFile(Large, "TWKREPLY"), Large).c_str(), ReplayFileLimit + 1), 0);
    struct Case
    {
        std::string Path;
        const char *Reason;
    };
    std::vector<Case> Cases = {
        {Directory + "/missing.replay", "No such file or directory"},
        {Empty, "an empty file"},
        {Directory, "Is a directory"},
        {Fifo, "Not a regular file"},
        {Loop, "Too many levels of symbolic links"},
        {Large, "larger than the 256 MiB a replay may be"},
    };
    for (const Case &C : Cases)
    {
        ToolRun Run = RunTool(C.Path, KORVEL_PATH);
        EXPECT_EQ(Run.Status, ReplayExit_Refused) << C.Path;
        EXPECT_NE(Run.Output.find("Replay refused: " + C.Path + ": " + C.Reason), std::string::npos) << Run.Output;
    }

    ToolRun Help = RunTool("--help", "");
    EXPECT_EQ(Help.Status, 0);
    EXPECT_EQ(Help.Output.rfind("usage: tarnwick-replay <replay file> [<game library>]", 0), 0u) << Help.Output;
}

// The library is tried as the game tries one, and the replay plays in a process
// of its own: a crash or a hang in frame 100 is a refusal naming the frame.
TEST_F(Replays, ALibraryThatCrashesOrHangsInALaterFrameIsRefusedWithTheFrame)
{
    ToolRun Crash = RunTool(Recorded, KORVEL_FAULTING_CRASHES_PATH);
    EXPECT_EQ(Crash.Status, ReplayExit_Refused) << Crash.Output;
    EXPECT_NE(Crash.Output.find("Replay refused: the game crashed in frame 100 ("), std::string::npos)
        << Crash.Output;
    ToolRun Hang = RunTool(Recorded, KORVEL_FAULTING_HANGS_PATH);
    EXPECT_EQ(Hang.Status, ReplayExit_Refused) << Hang.Output;
    EXPECT_NE(Hang.Output.find("Replay refused: the game hung in frame 100 (it did not end in 10 s)"),
              std::string::npos)
        << Hang.Output;
    ToolRun Broken = RunTool(Recorded, PROBE_GAME_CRASHING_PATH);
    EXPECT_EQ(Broken.Status, ReplayExit_Refused) << Broken.Output;
    EXPECT_NE(Broken.Output.find("cannot be used: crashed while loading"), std::string::npos) << Broken.Output;
}

// A reload while recording (here the library with one rule changed, from frame
// 91 on) is in the file with its frame; the tool says where, loads a fresh copy
// of its library there, and matches up to it.
TEST(ReplayReload, AReloadIsRecordedWithItsFrameAndNamedOnPlayback)
{
    char Template[] = "/tmp/replay_reload_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string Path = std::string(Template) + "/reload.replay";
    char Reason[LibraryReasonSize];
    ScriptedGame Run;
    ASSERT_TRUE(StartScriptedGame(&Run, KORVEL_PATH, Reason, sizeof(Reason))) << Reason;
    ReplaySession Session;
    OpenReplaySession(&Session, Path.c_str(), 0);
    ASSERT_TRUE(ReportReplaySession(&Session, Run.Placed.Storage, &Run.Game));
    while (Run.Frame < 150)
    {
        if (Run.Frame == 90)
        {
            GameCode Changed;
            ASSERT_TRUE(LoadGameCodeWithoutTrial(KORVEL_CHANGED_RULES_PATH, &Changed, Reason, sizeof(Reason)));
            BackendUnloadLibrary(Run.Game.Library);
            Run.Game = Changed;
        }
        ASSERT_TRUE(RunScriptedFrame(&Run, &Session));
    }
    EXPECT_EQ(FinishReplaySession(&Session, &Run.Memory), ReplayExit_Matched);
    BackendUnloadLibrary(Run.Game.Library);

    ReplayBytes File{ReadFile(Path)};
    std::vector<size_t> Reloads = File.Offsets(ReplayRecord_Reload);
    ASSERT_EQ(Reloads.size(), 1u);
    EXPECT_EQ(File.At<ReplayReloadRecord>(Reloads[0]).Frame, 90u);

    ToolRun Played = RunTool(Path, KORVEL_PATH);
    EXPECT_NE(Played.Output.find("Replay: the recording reloaded its game library after frame 90"),
              std::string::npos)
        << Played.Output;
    EXPECT_EQ(LineStarting(Played.Output, "reloaded after frame: "), "reloaded after frame: 90");
    EXPECT_EQ(Played.Status, ReplayExit_Differed) << Played.Output;
    EXPECT_EQ(LineStarting(Played.Output, "first differing frame: "), "first differing frame: 120");
}

// Two games told to record into one file: the second is refused and says so; the
// first's recording is whole.
TEST(ReplayRecording, AFileBeingRecordedIsRefusedToASecondRecording)
{
    char Template[] = "/tmp/replay_twice_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string Path = std::string(Template) + "/twice.replay";
    OpenLogFile((std::string(Template) + "/log.txt").c_str());
    ReplaySession First, Second;
    OpenReplaySession(&First, Path.c_str(), 0);
    OpenReplaySession(&Second, Path.c_str(), 0);
    u8 Storage[1] = {};
    ReportReplaySession(&First, Storage, 0);
    ReportReplaySession(&Second, Storage, 0);
    CloseLogFile();
    EXPECT_EQ(First.Mode, ReplayMode_Recording);
    EXPECT_EQ(Second.Mode, ReplayMode_None);
    EXPECT_EQ(std::string(Second.Reason), "Recording not started: " + Path +
                                              " is being recorded into by another running game");
    BackendCloseFile(First.File);
}

// The file may grow to a few kilobytes; past that every write fails as on a full
// disk. Signals of a file grown too large are ignored here, as a full disk sends
// none.
TEST(ReplayRecording, AFileThatCannotGrowStopsTheRecordingWithOneLineAndTheFramesGoOn)
{
    char Template[] = "/tmp/replay_full_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string Directory = Template;
    OpenLogFile((Directory + "/log.txt").c_str());
    SmallBlocks Blocks;
    GameMemory &Memory = Blocks.Memory;
    std::vector<u8> &Permanent = Blocks.Permanent;
    *GameStateLayoutNote(Memory.PermanentStorage, Memory.PermanentStorageSize) = 7;
    ReplaySession Session;
    OpenReplaySession(&Session, (Directory + "/full.replay").c_str(), nullptr);
    ReportReplaySession(&Session, Permanent.data(), 0);
    ASSERT_EQ(Session.Mode, ReplayMode_Recording);

    void (*OldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 100000; // the log (written before the limit) stays below it
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    u32 FramesGoingOn = 0;
    for (u32 Frame = 1; Frame <= 3000; ++Frame)
    {
        GameInput Input = ScriptedInput(Frame);
        u32 Width = 640, Height = 360;
        ReplayStepStart(&Session, &Memory, nullptr, &Input, &Width, &Height);
        Permanent[Frame % 60000] = (u8)Frame; // the game's work
        FramesGoingOn += ReplayStepEnd(&Session, &Memory, 0, 0, 0);
    }
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(FinishReplaySession(&Session, &Memory), 0);
    CloseLogFile();

    EXPECT_EQ(FramesGoingOn, 3000u);
    EXPECT_EQ(Session.Mode, ReplayMode_None);
    std::string Log = ReadFile(Directory + "/log.txt");
    size_t Stopped = Log.find(": the replay file could not be written (");
    EXPECT_NE(Stopped, std::string::npos) << Log;
    EXPECT_EQ(Log.rfind("Recording stopped after ", Stopped), Log.find("Recording stopped after ")) << Log;
    EXPECT_EQ(Log.find("Recording stopped", Stopped + 1), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Recorded a replay"), std::string::npos) << Log;
    // Whole records only: what was written reads as a replay cut short.
    std::string Written = ReadFile(Directory + "/full.replay");
    EXPECT_LE(Written.size(), 100000u);
    ReplayView View;
    EXPECT_EQ(Parse(Written, &View), "") << Written.size();
    EXPECT_TRUE(View.CutShort);
    EXPECT_GE(View.FrameCount, ReplayHashInterval);
}

// The moment loop keeps a step's audio count only within what its scratch holds:
// a device asking for more turns the loop off, logged, and nothing is kept.
TEST(MomentLoopAudio, AMixPastTheScratchTurnsTheLoopOffInsteadOfBeingKept)
{
    char Template[] = "/tmp/loop_audio_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    OpenLogFile((std::string(Template) + "/log.txt").c_str());
    MomentLoop Loop;
    StartMomentLoop(&Loop);
    ASSERT_TRUE(Loop.Reserved);
    SmallBlocks Blocks;
    GameMemory &Memory = Blocks.Memory;
    RenderCommands Commands = {};
    GameCode Game = {};
    Game.UpdateAndRender = [](GameMemory *, GameInput *, RenderCommands *) {};
    GameInput Input = {};
    u32 Width = 640, Height = 360;
    LoopFrameStart(&Loop, 1, true, &Input, &Width, &Height, &Memory, &Commands, &Game);
    ASSERT_EQ(Loop.Stage, LoopStage_Recording);
    LoopFrameEnd(&Loop, &Input, &Memory, 800, 48000, 2);
    LoopFrameStart(&Loop, 0, true, &Input, &Width, &Height, &Memory, &Commands, &Game);
    // 192 kHz, 8 channels, 50 ms: 76800 samples, past the 65536 a step holds.
    LoopFrameEnd(&Loop, &Input, &Memory, 9600, 192000, 8);
    CloseLogFile();
    EXPECT_EQ(Loop.Stage, LoopStage_Off);
    EXPECT_EQ(Loop.FrameCount, 1u);
    EXPECT_NE(ReadFile(std::string(Template) + "/log.txt")
                  .find("Loop: off: the audio device asks for an audio mix beyond the 8 channels"),
              std::string::npos);
}

// TARNWICK_RECORD naming a file of the user's, the program started where there
// is no data/: it ends before touching the file.
TEST(ReplayRecording, AProgramThatCannotStartLeavesTheRecordingFileAsItWas)
{
    char Template[] = "/tmp/replay_nodata_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string Directory = Template;
    WriteFile(Directory + "/mine.txt", "twenty-four bytes of it\n");
    std::string Command = "cd '" + Directory + "' && TARNWICK_RECORD=mine.txt '" + HOST_PATH + "' 2>/dev/null";
    int Raw = system(Command.c_str());
    EXPECT_EQ(WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1, HostExitNoDataDirectory);
    EXPECT_EQ(ReadFile(Directory + "/mine.txt"), "twenty-four bytes of it\n");
}

} // namespace
