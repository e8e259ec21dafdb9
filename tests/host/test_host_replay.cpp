// test_host_replay.cpp - replays of the real game: recorded here through the
// host's own recording code driving the real korvel library (scripted input,
// the real audio mix), then played by the real headless tool in processes of
// their own. Two plays end in the same state; a library with one rule changed
// differs and names the frame; one with another state layout, or a cut, damaged
// or foreign file, is refused. A recording whose file can no longer grow stops
// with one log line and the frames go on.
#include "scripted_game.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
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
    std::string Command = std::string(TARNWICK_REPLAY_PATH) + " '" + Replay + "' '" + Library + "' 2>&1";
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

// Each damage read by the reader itself, and one of them through the tool.
TEST_F(Replays, ACutDamagedOrForeignFileIsRefusedWithItsReason)
{
    std::string Whole = ReadFile(Recorded);
    ASSERT_GT(Whole.size(), sizeof(ReplayFileHeader));
    ReplayView View;
    ASSERT_EQ(ParseReplay((const u8 *)Whole.data(), Whole.size(), &View), nullptr);
    ASSERT_EQ(View.FrameCount, RecordedFrames);
    size_t SnapshotEnd = sizeof(ReplayFileHeader) + View.Header.PermanentSize + View.Header.TransientSize;
    size_t EndRecord = (size_t)(View.End - (const u8 *)Whole.data());

    struct Case
    {
        const char *Name;
        std::string Bytes;
        const char *Reason;
    };
    std::string Flipped = Whole;
    Flipped[SnapshotEnd + offsetof(ReplayFrameRecord, Input) + 4] ^= 0x10; // the first frame's KeyW
    std::string OtherVersion = Whole;
    OtherVersion[8] = 2;
    std::string UnknownKind = Whole;
    UnknownKind[SnapshotEnd] = 9;
    std::string HugeSnapshot = Whole;
    HugeSnapshot[offsetof(ReplayFileHeader, TransientSize) + 6] = 0x7F;
    std::vector<Case> Cases = {
        {"empty", "", "not a replay file"},
        {"foreign", "\x7F" "ELF and more bytes than a header has, more and more and more", "not a replay file"},
        {"header cut", Whole.substr(0, 20), "cut short in its header"},
        {"snapshot cut", Whole.substr(0, SnapshotEnd - 1), "cut short in its snapshot"},
        {"no records", Whole.substr(0, SnapshotEnd), "cut short: it has no end record (the recording did not finish)"},
        {"record cut", Whole.substr(0, SnapshotEnd + 10), "cut short in a record"},
        {"no end record", Whole.substr(0, EndRecord), "cut short: it has no end record (the recording did not finish)"},
        {"end record cut", Whole.substr(0, Whole.size() - 1), "cut short in a record"},
        {"bytes after the end", Whole + "x", "damaged: bytes follow its end record"},
        {"a flipped bit", Flipped, "damaged: its checksum does not match"},
        {"another version", OtherVersion, "a replay of another version of the file format"},
        {"unknown record", UnknownKind, "damaged: a record of unknown kind"},
        {"snapshot past the blocks", HugeSnapshot, "damaged: its snapshot is larger than the game's memory"},
    };
    for (const Case &C : Cases)
    {
        const char *Reason = ParseReplay((const u8 *)C.Bytes.data(), C.Bytes.size(), &View);
        EXPECT_STREQ(Reason, C.Reason) << C.Name;
    }

    std::string CutPath = Directory + "/cut.replay";
    WriteFile(CutPath, Whole.substr(0, EndRecord + 10));
    ToolRun Run = RunTool(CutPath, KORVEL_PATH);
    EXPECT_EQ(Run.Status, 2);
    EXPECT_NE(Run.Output.find("Replay refused: " + CutPath + ": cut short in a record"), std::string::npos)
        << Run.Output;
}

// The file may grow to a few kilobytes (the snapshot of small blocks and some
// frames); past that every write fails as on a full disk. Signals of a file
// grown too large are ignored here, as a full disk sends none.
TEST(ReplayRecording, AFileThatCannotGrowStopsTheRecordingWithOneLogLineAndTheFramesGoOn)
{
    char Template[] = "/tmp/replay_full_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    std::string Directory = Template;
    OpenLogFile((Directory + "/log.txt").c_str());
    std::vector<u8> Permanent(65536), Transient(65536);
    GameMemory Memory = {};
    Memory.PermanentStorageSize = Permanent.size();
    Memory.PermanentStorage = Permanent.data();
    Memory.TransientStorageSize = Transient.size();
    Memory.TransientStorage = Transient.data();
    *GameStateLayoutNote(Memory.PermanentStorage, Memory.PermanentStorageSize) = 7;
    ReplaySession Session;
    OpenReplaySession(&Session, (Directory + "/full.replay").c_str(), nullptr);
    ASSERT_EQ(Session.Mode, ReplayMode_Recording);

    void (*OldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit Old;
    getrlimit(RLIMIT_FSIZE, &Old);
    rlimit Small = Old;
    Small.rlim_cur = 300000; // the log (written before the limit) stays below it
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    u32 FramesGoingOn = 0;
    for (u32 Frame = 1; Frame <= 3000; ++Frame)
    {
        GameInput Input = ScriptedInput(Frame);
        u32 Width = 640, Height = 360;
        ReplayFrameStart(&Session, &Input, &Width, &Height);
        Permanent[Frame % Permanent.size()] = (u8)Frame; // the game's work
        FramesGoingOn += ReplayFrameEnd(&Session, &Memory, nullptr, 0, 0, 0);
    }
    setrlimit(RLIMIT_FSIZE, &Old);
    signal(SIGXFSZ, OldHandler);
    EXPECT_EQ(FinishReplaySession(&Session, &Memory), 0);
    CloseLogFile();

    EXPECT_EQ(FramesGoingOn, 3000u);
    EXPECT_EQ(Session.Mode, ReplayMode_None);
    std::string Log = ReadFile(Directory + "/log.txt");
    size_t Stopped = Log.find("Recording stopped: the replay file could not be written (");
    EXPECT_NE(Stopped, std::string::npos) << Log;
    EXPECT_EQ(Log.find("Recording stopped", Stopped + 1), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Recorded a replay"), std::string::npos) << Log;
    EXPECT_LE(ReadFile(Directory + "/full.replay").size(), 300000u);
}

} // namespace
