// test_host_audio.cpp - the audio output's rules: the free-space request, the zero
// fill, the game's mix clamped on its way out, the open sequence and its log
// lines, and the loss of the device with its one re-open.
//
// A scripted device stands in where real SDL cannot be made to fail here (a
// device lost mid-run, each step of the open failing); the rest runs on SDL's own
// disk driver, which writes what the device plays into a file.
#include "host.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

static std::string ReadFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::stringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

// A log file in a fresh directory, removed with the test.
struct TemporaryLog
{
    std::string Directory;
    TemporaryLog()
    {
        char Template[] = "/tmp/tarnwick-audio-XXXXXX";
        if (mkdtemp(Template))
        {
            Directory = Template;
        }
        OpenLogFile(Path("log.txt").c_str());
    }
    ~TemporaryLog()
    {
        CloseLogFile();
        std::string Command = "rm -rf '" + Directory + "'";
        if (system(Command.c_str()) != 0)
        {
            ADD_FAILURE() << "could not remove " << Directory;
        }
    }
    std::string Path(const char *Name) const { return Directory + "/" + Name; }
    std::string Text() const { return ReadFile(Path("log.txt")); }
};

static const char *const OpenedBlock500 =
    "--- Audio ------\r\nSampleRate: 48000\r\nSampleSize: 4\r\nChannelCount: 2\r\nBufferSize: 500\r\n\r\n";
static const char *const LostLine = "Device lost, trying to refresh\r\n";

//
// The scripted device
//

struct ScriptedDevice
{
    std::deque<BackendAudioOpenResult> OpenResults; // when empty, the open succeeds
    BackendAudioFormat Format = {48000, 4, 2, 500, 0};
    i32 Queued = 0;
    bool QueryFails = false;
    bool BufferFails = false;
    bool ReleaseFails = false;

    int Opens = 0;
    int Closes = 0;
    int Queries = 0;
    std::vector<i32> Requested;
    std::vector<i32> Released;
    std::vector<f32> Buffer;
    std::vector<f32> Played; // every released sample, in order
};
static ScriptedDevice Script;

static BackendAudioOpenResult ScriptedOpen(BackendAudioFormat *Format)
{
    ++Script.Opens;
    BackendAudioOpenResult Result = BackendAudioOpen_Opened;
    if (!Script.OpenResults.empty())
    {
        Result = Script.OpenResults.front();
        Script.OpenResults.pop_front();
    }
    if (Result == BackendAudioOpen_Opened)
    {
        *Format = Script.Format;
        i32 Room = std::max(Script.Format.BufferFrames, Script.Format.CapacityFrames);
        Script.Buffer.assign((size_t)(Room * Script.Format.ChannelCount), 0.0f);
    }
    return Result;
}

static bool ScriptedQueuedFrames(i32 *Frames)
{
    ++Script.Queries;
    *Frames = Script.Queued;
    return !Script.QueryFails;
}

static f32 *ScriptedGetBuffer(i32 FrameCount)
{
    Script.Requested.push_back(FrameCount);
    if (Script.BufferFails)
    {
        return nullptr;
    }
    // Whatever the device held before: the host must clear it.
    std::fill(Script.Buffer.begin(), Script.Buffer.end(), 7.0f);
    return Script.Buffer.data();
}

static bool ScriptedReleaseBuffer(i32 FrameCount)
{
    Script.Released.push_back(FrameCount);
    Script.Played.insert(Script.Played.end(), Script.Buffer.begin(),
                         Script.Buffer.begin() + FrameCount * Script.Format.ChannelCount);
    return !Script.ReleaseFails;
}

static void ScriptedClose()
{
    ++Script.Closes;
}

// The game's side: what it was handed, and what it adds.
struct GameSide
{
    int Calls = 0;
    SoundOutputBuffer Last = {};
    bool ZeroOnEntry = true;
    std::vector<f32> Mix; // added to the first samples of each request
};
static GameSide Game;

static GAME_GENERATE_AUDIO_SAMPLES(ScriptedGame)
{
    (void)Memory;
    ++Game.Calls;
    Game.Last = *SoundBuffer;
    u32 Count = (u32)(SoundBuffer->FrameCount * SoundBuffer->ChannelCount);
    for (u32 Index = 0; Index < Count; ++Index)
    {
        Game.ZeroOnEntry = Game.ZeroOnEntry && SoundBuffer->Samples[Index] == 0.0f;
    }
    for (u32 Index = 0; Index < Game.Mix.size() && Index < Count; ++Index)
    {
        SoundBuffer->Samples[Index] += Game.Mix[Index];
    }
}

class HostAudioDevice : public ::testing::Test
{
  protected:
    TemporaryLog LogFile_;
    AudioOutput Output = {};
    GameMemory Memory = {};

    void SetUp() override
    {
        Script = ScriptedDevice();
        Game = GameSide();
        Output.Device.Open = ScriptedOpen;
        Output.Device.QueuedFrames = ScriptedQueuedFrames;
        Output.Device.GetBuffer = ScriptedGetBuffer;
        Output.Device.ReleaseBuffer = ScriptedReleaseBuffer;
        Output.Device.Close = ScriptedClose;
    }

    // Opens the device and forgets the open sequence's lines.
    void Open()
    {
        ASSERT_EQ(InitAudioOutput(&Output), 1);
        ASSERT_EQ(LogFile_.Text(), OpenedBlock500);
        CloseLogFile();
        OpenLogFile(LogFile_.Path("log.txt").c_str());
    }

    std::string LogText() { return LogFile_.Text(); }
};

TEST_F(HostAudioDevice, OpenLogsTheFormatBlockWithTheDevicesOwnValues)
{
    Script.Format = {44100, 4, 6, 2205, 0};
    EXPECT_EQ(InitAudioOutput(&Output), 1);
    EXPECT_EQ(Output.Initialized, 1);
    EXPECT_EQ(Output.SampleRate, 44100);
    EXPECT_EQ(Output.BytesPerSample, 4);
    EXPECT_EQ(Output.ChannelCount, 6);
    EXPECT_EQ(Output.BufferFrames, 2205);
    // The block ends in CR LF and the log adds another: an empty line follows.
    EXPECT_EQ(LogText(),
              "--- Audio ------\r\nSampleRate: 44100\r\nSampleSize: 4\r\nChannelCount: 6\r\nBufferSize: 2205\r\n\r\n");
}

TEST_F(HostAudioDevice, EachFailingOpenStepLogsItsLineThenTheFailureAndLeavesTheOutputClosed)
{
    const struct
    {
        BackendAudioOpenResult Result;
        const char *Line;
    } Cases[] = {
        {BackendAudioOpen_DeviceFailed, "Could not create audio write device"},
        {BackendAudioOpen_ClientFailed, "Could not create audio write client"},
        {BackendAudioOpen_FormatFailed, "Could not retrieve mix format"},
        {BackendAudioOpen_InitializeFailed, "Could not initialize write client"},
        {BackendAudioOpen_BufferSizeFailed, "Could not get write client buffer size"},
        {BackendAudioOpen_RenderClientFailed, "Could not retrieve audio render client"},
        {BackendAudioOpen_StartFailed, "Could not start audio render client"},
    };
    for (const auto &Case : Cases)
    {
        Script.Queries = 0;
        Script.OpenResults = {Case.Result};
        Output.Initialized = 1; // as after an earlier open: the attempt clears it
        CloseLogFile();
        OpenLogFile(LogFile_.Path("log.txt").c_str());

        EXPECT_EQ(InitAudioOutput(&Output), 0) << Case.Line;
        EXPECT_EQ(Output.Initialized, 0) << Case.Line;
        EXPECT_EQ(LogText(), std::string(Case.Line) + "\r\nFailed to start audio device\r\n");

        // A closed output costs nothing per frame and never asks the game.
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
        EXPECT_EQ(Script.Queries, 0) << Case.Line;
        EXPECT_EQ(Game.Calls, 0) << Case.Line;
    }
}

TEST_F(HostAudioDevice, ADeviceWithoutAUsableFormatIsClosedAgain)
{
    const struct
    {
        BackendAudioFormat Format;
        const char *Line;
    } Cases[] = {
        {{48000, 4, 0, 500, 0}, "Could not retrieve mix format"},
        {{0, 4, 2, 500, 0}, "Could not retrieve mix format"},
        {{48000, 4, 2, 0, 0}, "Could not get write client buffer size"},
    };
    for (const auto &Case : Cases)
    {
        Script.Format = Case.Format;
        Script.Closes = 0;
        CloseLogFile();
        OpenLogFile(LogFile_.Path("log.txt").c_str());
        EXPECT_EQ(InitAudioOutput(&Output), 0);
        EXPECT_EQ(Script.Closes, 1) << Case.Line;
        EXPECT_EQ(LogText(), std::string(Case.Line) + "\r\nFailed to start audio device\r\n");
    }
}

TEST_F(HostAudioDevice, EachFrameRequestsExactlyTheFreePartOfTheBuffer)
{
    Open();
    const struct
    {
        i32 Queued;
        i32 Requested; // 0: the frame writes nothing
    } Cases[] = {
        {300, 200}, // a partly full queue
        {0, 500},   // empty: a whole buffer
        {499, 1},
        {500, 0},   // full: the game is not asked
        {650, 0},   // more than the buffer
        {-5, 0},    // a count that would make the free part larger than the buffer
    };
    for (const auto &Case : Cases)
    {
        Script.Queued = Case.Queued;
        Script.Requested.clear();
        Script.Released.clear();
        Game.Calls = 0;
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);

        if (Case.Requested == 0)
        {
            EXPECT_TRUE(Script.Requested.empty()) << "queued " << Case.Queued;
            EXPECT_TRUE(Script.Released.empty()) << "queued " << Case.Queued;
            EXPECT_EQ(Game.Calls, 0) << "queued " << Case.Queued;
            continue;
        }
        EXPECT_EQ(Script.Requested, std::vector<i32>{Case.Requested}) << "queued " << Case.Queued;
        EXPECT_EQ(Script.Released, std::vector<i32>{Case.Requested}) << "queued " << Case.Queued;
        ASSERT_EQ(Game.Calls, 1) << "queued " << Case.Queued;
        EXPECT_EQ(Game.Last.SamplesPerSecond, 48000);
        EXPECT_EQ(Game.Last.ChannelCount, 2);
        EXPECT_EQ(Game.Last.FrameCount, Case.Requested);
        EXPECT_EQ(Game.Last.Samples, Script.Buffer.data()) << "the game writes straight into the device's buffer";
    }
    EXPECT_TRUE(Game.ZeroOnEntry) << "the free space is zero-filled before the game adds into it";
    EXPECT_EQ(LogText(), "") << "an ordinary frame logs nothing";
}

TEST_F(HostAudioDevice, WithoutTheGamesExportTheFreeSpaceStillPlaysSilence)
{
    Open();
    Script.Queued = 120;
    UpdateAudioOutput(&Output, &Memory, nullptr);

    EXPECT_EQ(Script.Requested, std::vector<i32>{380});
    EXPECT_EQ(Script.Released, std::vector<i32>{380});
    ASSERT_EQ(Script.Played.size(), 380u * 2);
    for (f32 Sample : Script.Played)
    {
        ASSERT_EQ(Sample, 0.0f);
    }
    EXPECT_EQ(Output.DeviceLost, 0);
}

TEST_F(HostAudioDevice, TheGamesMixReachesTheDeviceWithinPlusMinusOne)
{
    Open();
    Script.Queued = 496; // four frames of two channels
    const f32 Infinity = INFINITY;
    Game.Mix = {0.5f, 1.5f, -2.0f, -1.0f, 1.0f, NAN, Infinity, -Infinity};
    UpdateAudioOutput(&Output, &Memory, ScriptedGame);

    std::vector<f32> Expected = {0.5f, 1.0f, -1.0f, -1.0f, 1.0f, 0.0f, 1.0f, -1.0f};
    EXPECT_EQ(Script.Played, Expected);
}

TEST_F(HostAudioDevice, AFailedCallLogsTheLossOnceAndTheNextFrameOpensAgain)
{
    const char *const Calls[] = {"queued frames", "buffer request", "buffer release"};
    for (int Failing = 0; Failing < 3; ++Failing)
    {
        SetUp();
        Output.Initialized = 0;
        Output.DeviceLost = 0;
        CloseLogFile();
        OpenLogFile(LogFile_.Path("log.txt").c_str());
        Open();

        Script.Queued = 100;
        Script.QueryFails = Failing == 0;
        Script.BufferFails = Failing == 1;
        Script.ReleaseFails = Failing == 2;
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
        EXPECT_EQ(LogText(), LostLine) << Calls[Failing];
        EXPECT_EQ(Output.DeviceLost, 1) << Calls[Failing];
        EXPECT_EQ(Script.Closes, 0) << Calls[Failing] << ": dropped only in the next frame";

        // The device is back: the next frame drops it, opens it again (logging the
        // open sequence) and feeds it in the same frame.
        Script.QueryFails = Script.BufferFails = Script.ReleaseFails = false;
        Script.Released.clear();
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
        EXPECT_EQ(Script.Closes, 1) << Calls[Failing];
        EXPECT_EQ(Script.Opens, 2) << Calls[Failing];
        EXPECT_EQ(Output.DeviceLost, 0) << Calls[Failing];
        EXPECT_EQ(Output.Initialized, 1) << Calls[Failing];
        EXPECT_EQ(LogText(), std::string(LostLine) + OpenedBlock500) << Calls[Failing];
        EXPECT_EQ(Script.Released, std::vector<i32>{400}) << Calls[Failing];
    }
}

TEST_F(HostAudioDevice, AFailedReopenIsNotRetried)
{
    Open();
    Script.BufferFails = true;
    UpdateAudioOutput(&Output, &Memory, ScriptedGame);

    Script.OpenResults = {BackendAudioOpen_DeviceFailed};
    UpdateAudioOutput(&Output, &Memory, ScriptedGame);
    EXPECT_EQ(Output.Initialized, 0);
    EXPECT_EQ(Output.DeviceLost, 0);

    int Queries = Script.Queries;
    for (int Frame = 0; Frame < 5; ++Frame)
    {
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
    }
    EXPECT_EQ(Script.Opens, 2) << "one open at start-up, one re-open, no more";
    EXPECT_EQ(Script.Queries, Queries);
    EXPECT_EQ(Game.Calls, 0);
    EXPECT_EQ(LogText(),
              std::string(LostLine) + "Could not create audio write device\r\nFailed to start audio device\r\n");
}

//
// The real device: SDL's disk driver writes what it plays into a file
//

class HostAudioSdl : public ::testing::Test
{
  protected:
    TemporaryLog LogFile_;
    AudioOutput Output = {};
    GameMemory Memory = {};

    void TearDown() override
    {
        BackendCloseAudioDevice();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    void UseDriver(const char *Driver, const std::string &CaptureFile)
    {
        setenv("SDL_AUDIODRIVER", Driver, 1);
        setenv("SDL_DISKAUDIOFILE", CaptureFile.c_str(), 1);
    }

    std::vector<f32> Capture(const std::string &Path)
    {
        std::string Bytes = ReadFile(Path);
        std::vector<f32> Samples(Bytes.size() / sizeof(f32));
        memcpy(Samples.data(), Bytes.data(), Samples.size() * sizeof(f32));
        return Samples;
    }
};

static f32 LoudMixValue;
static GAME_GENERATE_AUDIO_SAMPLES(LoudGame)
{
    (void)Memory;
    for (i32 Index = 0; Index < SoundBuffer->FrameCount * SoundBuffer->ChannelCount; ++Index)
    {
        SoundBuffer->Samples[Index] += LoudMixValue;
    }
}

TEST_F(HostAudioSdl, TheDiskDriverOpensInFloatAndPlaysTheClampedMixOfOneWholeBuffer)
{
    std::string CapturePath = LogFile_.Path("capture.raw");
    UseDriver("disk", CapturePath);
    StartAudioOutput(&Output);
    ASSERT_EQ(Output.Initialized, 1) << LogFile_.Text();

    // The disk driver cannot name a format of its own, so it takes what is asked.
    EXPECT_EQ(LogFile_.Text(),
              "--- Audio ------\r\nSampleRate: 48000\r\nSampleSize: 4\r\nChannelCount: 2\r\nBufferSize: 2400\r\n\r\n");

    // One whole buffer of an over-loud mix, then silence.
    LoudMixValue = 3.0f;
    UpdateAudioOutput(&Output, &Memory, LoudGame);
    i32 Queued = -1;
    ASSERT_TRUE(BackendQueuedAudioFrames(&Queued));
    EXPECT_GT(Queued, 0);
    EXPECT_LE(Queued, 2400);

    // Silent frames go on until the device has played the loud buffer and two
    // buffers after it, however late its thread runs on a busy machine (a minute
    // is the limit for a device that stopped).
    LoudMixValue = 0.0f;
    std::vector<f32> Samples;
    auto PlayedOut = [&] {
        size_t LoudEnd = 0;
        for (size_t Index = 0; Index < Samples.size(); ++Index)
        {
            LoudEnd = Samples[Index] != 0.0f ? Index + 1 : LoudEnd;
        }
        return LoudEnd > 0 && Samples.size() >= LoudEnd + 2u * 4800;
    };
    for (u64 Until = SDL_GetTicks64() + 60000; !PlayedOut() && SDL_GetTicks64() < Until;)
    {
        UpdateAudioOutput(&Output, &Memory, LoudGame);
        SDL_Delay(16); // a frame's pace
        Samples = Capture(CapturePath);
    }
    EXPECT_EQ(Output.DeviceLost, 0);
    EXPECT_EQ(LogFile_.Text().find("Device lost"), std::string::npos);
    ASSERT_TRUE(PlayedOut()) << "the device plays on its own time; " << Samples.size() << " samples";

    size_t Loud = 0;
    size_t FirstLoud = Samples.size();
    for (size_t Index = 0; Index < Samples.size(); ++Index)
    {
        ASSERT_TRUE(Samples[Index] == 0.0f || Samples[Index] == 1.0f) << "sample " << Index << " " << Samples[Index];
        if (Samples[Index] == 1.0f)
        {
            FirstLoud = std::min(FirstLoud, Index);
            ++Loud;
        }
    }
    EXPECT_EQ(Loud, 2u * 2400) << "exactly the one buffer the game filled, clamped to 1";
    for (size_t Index = FirstLoud; Index < FirstLoud + Loud && Index < Samples.size(); ++Index)
    {
        ASSERT_EQ(Samples[Index], 1.0f) << "the loud buffer plays in one piece";
    }
}

TEST_F(HostAudioSdl, ADeviceThatCannotOpenLogsTheFailureAndIsNeverFed)
{
    UseDriver("disk", "/nonexistent-directory/capture.raw");
    StartAudioOutput(&Output);
    EXPECT_EQ(Output.Initialized, 0);
    EXPECT_EQ(LogFile_.Text(), "Could not create audio write device\r\nFailed to start audio device\r\n");

    LoudMixValue = 1.0f;
    UpdateAudioOutput(&Output, &Memory, LoudGame);
    i32 Queued = 0;
    EXPECT_FALSE(BackendQueuedAudioFrames(&Queued)) << "nothing is open";
    EXPECT_EQ(LogFile_.Text(), "Could not create audio write device\r\nFailed to start audio device\r\n");
}

TEST_F(HostAudioSdl, AnAudioSystemThatCannotStartLeavesTheHostSilent)
{
    UseDriver("nonexistent", LogFile_.Path("capture.raw"));
    StartAudioOutput(&Output);
    EXPECT_EQ(Output.Initialized, 0);
    EXPECT_EQ(LogFile_.Text(), "Could not create audio device enumerator\r\n");
    UpdateAudioOutput(&Output, &Memory, LoudGame);
    EXPECT_EQ(LogFile_.Text(), "Could not create audio device enumerator\r\n");
}

// 50 ms kept queued on a calm machine, room for 200 ms: a feed that finds less
// than half the queue left (a step came late by half the write-ahead) writes
// twice as far ahead from then on, up to the room; once
// every feed has found it at least half full for a while, it comes back down in
// small steps to 50 ms. A pause's drained queue is no sign of a slow machine.
TEST_F(HostAudioDevice, WritesFurtherAheadAfterTheQueueNearlyRanDryAndComesBackWhenCalm)
{
    Script.Format = {48000, 4, 2, 2400, 9600};
    ASSERT_EQ(InitAudioOutput(&Output), 1);

    const struct
    {
        i32 Queued;    // found at the feed
        i32 Requested; // frames the feed writes
    } Feeds[] = {
        {0, 2400},    // the first feed after the open fills 50 ms, whatever it finds
        {1600, 800},  // a frame of 48 kHz played since: on time
        {1200, 1200}, // half of 2400 left: still on time
        {1199, 3601}, // less than half left, a late step: 100 ms ahead from now on
        {0, 9600},    // dry: 200 ms, the room
        {0, 9600},    // dry again: the room is the most
        {8800, 800},  // on time again
    };
    for (const auto &Feed : Feeds)
    {
        Script.Queued = Feed.Queued;
        Script.Requested.clear();
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
        ASSERT_EQ(Script.Requested.size(), 1u) << Feed.Queued;
        EXPECT_EQ(Script.Requested[0], Feed.Requested) << "queue " << Feed.Queued;
    }

    // Calm: each feed finds a frame's worth played. Back at 50 ms after 150 ms of
    // steps down, each after three seconds of calm: 45 seconds of sound.
    u32 CalmFeeds = 1; // the table's last feed was the first
    while (Output.AheadFrames > 2400 && CalmFeeds < 10000)
    {
        Script.Queued = Output.AheadFrames - 800;
        UpdateAudioOutput(&Output, &Memory, ScriptedGame);
        ++CalmFeeds;
    }
    EXPECT_EQ(Output.AheadFrames, 2400);
    EXPECT_EQ(CalmFeeds * 800, 15u * 3 * 48000) << "fifteen steps of 10 ms, three seconds each";

    // Paused: the device played out what it held; the first feed after says nothing.
    AudioOutputPaused(&Output);
    Script.Queued = 0;
    Script.Requested.clear();
    UpdateAudioOutput(&Output, &Memory, ScriptedGame);
    EXPECT_EQ(Script.Requested, std::vector<i32>{2400});
    EXPECT_EQ(Output.AheadFrames, 2400);
}
