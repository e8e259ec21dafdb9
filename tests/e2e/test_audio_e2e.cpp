// test_audio_e2e.cpp - the real host's audio output and debug block under a
// private Xvfb. SDL's disk driver stands in for the sound card: it plays the
// device's buffer into a file at the device's own pace, so the capture holds
// exactly what a listener would hear. The probe game mixes an over-loud constant
// while Space is down; the log is the host's real data/log.txt.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif
#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

static const char *const DiskAudioBlock =
    "--- Audio ------\r\nSampleRate: 48000\r\nSampleSize: 4\r\nChannelCount: 2\r\nBufferSize: 2400\r\n\r\n";

static std::vector<float> ReadCapture(const std::string &Path)
{
    std::string Bytes = ReadTextFile(Path);
    std::vector<float> Samples(Bytes.size() / sizeof(float));
    memcpy(Samples.data(), Bytes.data(), Samples.size() * sizeof(float));
    return Samples;
}

class AudioEndToEnd : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;

    void SetUp() override { ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start"; }

    void TearDown() override
    {
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    void Launch(const std::vector<std::string> &Environment, const char *Library = PROBE_GAME_PATH)
    {
        Bundle = MakeBundle(Library);
        ASSERT_FALSE(Bundle.empty());
        if (strcmp(Library, KORVEL_PATH) == 0)
        {
            ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
        }
        std::vector<std::string> WithCapture = Environment;
        for (std::string &Entry : WithCapture)
        {
            size_t At = Entry.find("@BUNDLE@");
            if (At != std::string::npos)
            {
                Entry.replace(At, 8, Bundle);
            }
        }
        Probe = ProbeReader{Bundle + "/data/probe.txt", {}};
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display, WithCapture));
        std::string Window;
        ASSERT_TRUE(WaitUntil(20, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
    }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }
    std::string CapturePath() { return Bundle + "/capture.raw"; }

    ProbeReader Probe;
    std::vector<ProbeFrame> Frames() { return Probe.Read(); }
    bool WaitForFrames(size_t Count)
    {
        return WaitUntil(15, [&] { return Frames().size() >= Count; });
    }
};

TEST_F(AudioEndToEnd, TheDevicePlaysSilenceUntilSpaceThenTheGamesMixAtFullScale)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"});
    ASSERT_TRUE(WaitForFrames(30));
    EXPECT_NE(LogText().find(DiskAudioBlock), std::string::npos) << LogText();

    // Before the key the device runs and plays nothing but silence; the key's
    // sound follows within a buffer or so.
    SpaceToSound Heard = HoldSpaceAndListen(Server.Display, CapturePath(), 0.5);
    EXPECT_TRUE(Heard.SilentBefore);
    ASSERT_TRUE(Heard.Heard);
    printf("Space to the probe's first sample in the capture: %.1f ms (%.1f frames); sending the key took %.1f ms\n",
           Heard.Milliseconds, Heard.Milliseconds * 60.0 / 1000.0, Heard.KeySentMilliseconds);
    // Once the device has played out what it held at the release, silence again.
    SleepSeconds(0.4);
    size_t Released = ReadCapture(CapturePath()).size();
    SleepSeconds(0.3);

    std::vector<float> Samples = ReadCapture(CapturePath());
    ASSERT_GT(Samples.size(), Released);
    size_t Loud = 0;
    for (size_t Index = 0; Index < Samples.size(); ++Index)
    {
        ASSERT_TRUE(Samples[Index] == 0.0f || Samples[Index] == 1.0f)
            << "sample " << Index << " is " << Samples[Index] << ": the mix reaches the device clamped to 1";
        Loud += Samples[Index] == 1.0f;
        ASSERT_TRUE(Index < Released || Samples[Index] == 0.0f) << "sound after the release, at sample " << Index;
    }
    // Half a second held is about 24000 frames of two channels.
    EXPECT_GT(Loud, 2u * 12000) << "the held key's sound was played";

    std::vector<ProbeFrame> All = Frames();
    ASSERT_FALSE(All.empty());
    EXPECT_GT(All.back().AudioCallCount, 0u);
    EXPECT_EQ(All.back().DebugBlock, 0u) << "the debug overlay is off by default";
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos);
}

TEST_F(AudioEndToEnd, HoldingSpaceInTheGamePutsItsShotsIntoTheCapture)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"}, KORVEL_PATH);
    ASSERT_TRUE(WaitUntil(10, [&] { return LogText().find("BufferSize: ") != std::string::npos; })) << LogText();
    EXPECT_NE(LogText().find(DiskAudioBlock), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("sound/"), std::string::npos) << "every shot sound loads: " << LogText();

    // Soon after the start, before any enemy has fired: nothing sounds until the
    // player's first shot, which comes in the 7th frame of holding Space.
    // The hold is long enough for the 7th frame also when software rendering on a
    // busy machine runs the game at a few frames a second.
    SleepSeconds(0.3);
    SpaceToSound Heard = HoldSpaceAndListen(Server.Display, CapturePath(), 2.5);
    EXPECT_TRUE(Heard.SilentBefore);
    ASSERT_TRUE(Heard.Heard) << "no shot was heard";
    printf("Space to the game's first shot in the capture: %.1f ms (%.1f frames); sending the key took %.1f ms\n",
           Heard.Milliseconds, Heard.Milliseconds * 60.0 / 1000.0, Heard.KeySentMilliseconds);
    // Several shots (one every 6 frames) while the key is held, each a short sound.
    EXPECT_GT(Heard.LoudSamples, 2u * 4800) << "more than a tenth of a second of sound";

    std::vector<float> Samples = ReadCapture(CapturePath());
    for (float Sample : Samples)
    {
        ASSERT_TRUE(Sample >= -1.0f && Sample <= 1.0f) << Sample;
    }
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos);
}

TEST_F(AudioEndToEnd, WhilePausedNothingIsWrittenAndTheDevicePlaysOutWhatItHolds)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"});
    ASSERT_TRUE(WaitForFrames(30));
    Xdo({"keydown", "space"});
    SleepSeconds(0.4);
    Xdo({"key", "p"});
    // The 50 ms the device held play out; after that it has nothing but silence.
    SleepSeconds(0.4);
    size_t PausedFrom = ReadCapture(CapturePath()).size();
    SleepSeconds(0.5);
    size_t PausedTo = ReadCapture(CapturePath()).size();
    Xdo({"key", "p"});
    SleepSeconds(0.4);
    Xdo({"keyup", "space"});
    SleepSeconds(0.2);

    std::vector<float> Samples = ReadCapture(CapturePath());
    ASSERT_GT(PausedTo, PausedFrom) << "the device plays on during the pause";
    ASSERT_GT(Samples.size(), PausedTo);
    auto LoudIn = [&](size_t From, size_t To) {
        return (size_t)std::count(Samples.begin() + (long)From, Samples.begin() + (long)To, 1.0f);
    };
    EXPECT_GT(LoudIn(0, PausedFrom), 0u) << "the held key sounded before the pause";
    EXPECT_EQ(LoudIn(PausedFrom, PausedTo), 0u) << "nothing was written while paused";
    EXPECT_GT(LoudIn(PausedTo, Samples.size()), 0u) << "and the game's mix came back after it";
}

TEST_F(AudioEndToEnd, WithoutAWorkingDeviceTheLogSaysWhyAndTheGameRunsSilent)
{
    const struct
    {
        std::vector<std::string> Environment;
        const char *Lines;
    } Cases[] = {
        {{"SDL_AUDIODRIVER=nonexistent"}, "Could not create audio device enumerator\r\n"},
        {{"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/nonexistent-directory/capture.raw"},
         "Could not create audio write device\r\nFailed to start audio device\r\n"},
    };
    for (const auto &Case : Cases)
    {
        Launch(Case.Environment);
        ASSERT_TRUE(WaitForFrames(30)) << Case.Lines;
        std::string Log = LogText();
        EXPECT_NE(Log.find(Case.Lines), std::string::npos) << Log;
        EXPECT_EQ(Log.find("--- Audio ------"), std::string::npos) << Log;
        for (const ProbeFrame &Frame : Frames())
        {
            ASSERT_EQ(Frame.AudioCallCount, 0u) << "the game is never asked for samples";
        }
        StopHost(&Host);
        RemoveBundle(Bundle);
    }
}

TEST_F(AudioEndToEnd, TheOverlayVariableBacksTheDebugBlockWithTheFramesFigures)
{
    Launch({"TARNWICK_DEBUG_OVERLAY=1"});
    ASSERT_TRUE(WaitForFrames(30));
    std::vector<ProbeFrame> All = Frames();
    for (const ProbeFrame &Frame : All)
    {
        ASSERT_EQ(Frame.DebugBlock, 1u) << "frame " << Frame.Frame;
        // The block holds what the frame-end hook was handed after the last frame.
        EXPECT_EQ(Frame.DebugElapsedSeconds, Frame.LastElapsedSeconds) << "frame " << Frame.Frame;
    }
    // A paced frame: never shorter than 1/60 s, longer only while the machine is
    // busy (software rendering under a sanitizer build can take tens of ms).
    EXPECT_GE(All.back().DebugElapsedSeconds, 0.0166f);
    EXPECT_LT(All.back().DebugElapsedSeconds, 1.0f);
}
