// test_audio_e2e.cpp - the real host's audio output and debug block under a
// private Xvfb. SDL's disk driver stands in for the sound card: it plays the
// device's buffer into a file at the device's own pace, so the capture holds
// exactly what a listener would hear. The probe game mixes an over-loud constant
// while Space is down; the log is the host's real data/log.txt.
#include "e2e_support.h"

#include <gtest/gtest.h>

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

// The disk driver plays a buffer of the device's 2400 frames (two channels) in 50 ms.
static const size_t BufferSamples = 2 * 2400;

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
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
    }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    std::string LogPath() { return Bundle + "/data/log.txt"; }
    std::string LogText() { return ReadTextFile(LogPath()); }
    std::string CapturePath() { return Bundle + "/capture.raw"; }

    ProbeReader Probe;
    std::vector<ProbeFrame> Frames() { return Probe.Read(); }
    bool WaitForFrames(unsigned Count) { return Probe.WaitForFrames(0, Count); }

    // The device's open block, once its last line (an empty one) is whole.
    void ExpectDiskAudioBlock()
    {
        std::string Empty;
        ASSERT_TRUE(WaitForLineAfter(LogPath(), "BufferSize: 2400", &Empty)) << LogText();
        EXPECT_NE(LogText().find(DiskAudioBlock), std::string::npos) << LogText();
    }

    // Waits until the device has played Samples more than it had.
    bool WaitForPlayed(AudioCapture *Capture, size_t Samples)
    {
        size_t From = Capture->Read();
        return WaitUntil(HungSeconds, [&] { return Capture->Read() >= From + Samples; });
    }
};

TEST_F(AudioEndToEnd, TheDevicePlaysSilenceUntilSpaceThenTheGamesMixAtFullScale)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"});
    ASSERT_TRUE(WaitForFrames(30));
    ASSERT_NO_FATAL_FAILURE(ExpectDiskAudioBlock());

    // Before the key the device runs and plays nothing but silence.
    AudioCapture Capture(CapturePath());
    ASSERT_TRUE(WaitForPlayed(&Capture, BufferSamples)) << "the device does not play";
    size_t AtPress = Capture.Read();
    KeyHold Space = HoldKeyForFrames(Server.Display, &Probe, "space", SlotSpace, 30);
    ASSERT_TRUE(Space.Seen) << "Space was not seen pressed, held and released";

    // What the game mixed loud, from the probe's own count: a record counts the
    // earlier frames' audio, and the release frame's audio is no longer loud.
    ProbeFrame After;
    ASSERT_TRUE(Probe.WaitForFrames(Space.Released, 1, &After));
    const size_t Loud = 2 * (size_t)After.LoudAudioFrames;
    ASSERT_GT(Loud, 0u);

    // The device plays all of it, however the frames fell: wait for it, and for
    // two buffers more, which must be silent (it had no more).
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() && Capture.Loud >= Loud; }))
        << Capture.Loud << " of the " << Loud << " loud samples were played";
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() >= Capture.LoudEnd + 2 * BufferSamples; }));
    EXPECT_EQ(Capture.LoudIn(0, AtPress), 0u) << "sound before the key";
    EXPECT_EQ(Capture.Loud, Loud) << "each loud sample the game mixed is played once";
    for (size_t Index = 0; Index < Capture.Samples.size(); ++Index)
    {
        ASSERT_TRUE(Capture.Samples[Index] == 0.0f || Capture.Samples[Index] == 1.0f)
            << "sample " << Index << " is " << Capture.Samples[Index] << ": the mix reaches the device clamped to 1";
    }

    std::vector<ProbeFrame> All = Frames();
    EXPECT_GT(All.back().AudioCallCount, 0u);
    EXPECT_EQ(All.back().DebugBlock, 0u) << "the debug overlay is off by default";
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos);
}

TEST_F(AudioEndToEnd, HoldingSpaceInTheGamePutsItsShotsIntoTheCapture)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"}, KORVEL_PATH);
    ASSERT_NO_FATAL_FAILURE(ExpectDiskAudioBlock());

    // Soon after the start, before any enemy has fired: nothing sounds until the
    // player's first shot, which comes in the 7th frame of holding Space; then one
    // every 6 frames, each a short sound. Held until more than a tenth of a second
    // of sound has played (one shot alone is shorter), however slowly the game runs.
    AudioCapture Capture(CapturePath());
    ASSERT_TRUE(WaitForPlayed(&Capture, BufferSamples)) << "the device does not play";
    size_t AtPress = Capture.Read();
    Xdo({"keydown", "space"});
    bool Shots = WaitUntil(HungSeconds, [&] { return Capture.Read() && Capture.Loud > 2 * 4800; });
    Xdo({"keyup", "space"});
    EXPECT_EQ(Capture.LoudIn(0, AtPress), 0u) << "sound before the key";
    ASSERT_TRUE(Shots) << "shots heard: " << Capture.Loud << " samples";
    for (float Sample : Capture.Samples)
    {
        ASSERT_TRUE(Sample >= -1.0f && Sample <= 1.0f) << Sample;
    }
    // Every shot sound loaded (in the first frame, long before the shots).
    EXPECT_EQ(LogText().find("sound/"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("Device lost"), std::string::npos);
}

TEST_F(AudioEndToEnd, WhilePausedNothingIsWrittenAndTheDevicePlaysOutWhatItHolds)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"});
    ASSERT_TRUE(WaitForFrames(30));
    ASSERT_NO_FATAL_FAILURE(ExpectDiskAudioBlock());
    AudioCapture Capture(CapturePath());

    // Space held: the game mixes loud every frame, and keeps the key down through
    // the pause.
    unsigned Before = Probe.LastFrame();
    Xdo({"keydown", "space"});
    ASSERT_TRUE(Probe.WaitForFrameWithin(Before, 600, [](const ProbeFrame &F) { return F.Keys[SlotSpace].IsDown == 1; }));
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() && Capture.Loud > 0; })) << "the held key is heard";

    // Paused: the device plays out what it holds (at most its buffer), then has
    // nothing but silence. Watched until silence as long as ten frames take at the
    // recent pace (two buffers at least) has followed the last loud sample: a host
    // that fed the game's mix on would never get there, and a frame in progress
    // when the P came has long ended.
    double FrameSeconds = Probe.RecentFrameSeconds();
    size_t Silence = std::max(2 * BufferSamples, (size_t)(10 * FrameSeconds * 2 * 48000));
    Xdo({"key", "p"});
    unsigned AtPause = Probe.LastFrame();
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() >= Capture.LoudEnd + Silence; }))
        << "the held key still sounds while paused";
    size_t PausedTo = Capture.Read();
    unsigned PausedAt = Probe.LastFrame();
    EXPECT_LE(PausedAt, AtPause + 2) << "game frames ran while paused";

    Xdo({"key", "p"});
    ProbeFrame Resumed;
    ASSERT_TRUE(Probe.WaitForFrameWithin(PausedAt, 600, [](const ProbeFrame &) { return true; }, &Resumed));
    EXPECT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() && Capture.LoudEnd > PausedTo; }))
        << "the game's mix did not come back after the pause";
    Xdo({"keyup", "space"});

    // Everything the game mixed before the pause was played before the silence, and
    // the game was asked for nothing while paused.
    std::vector<ProbeFrame> All = Frames();
    ASSERT_GT(All.size(), (size_t)Resumed.Frame);
    EXPECT_EQ(Capture.LoudIn(0, PausedTo), 2 * (size_t)Resumed.LoudAudioFrames);
    EXPECT_LE(Resumed.AudioCallCount, All[PausedAt].AudioCallCount + 1);
}

// The volume keys scale what reaches the device, never what the game mixes: the
// same loud constant, held four times, is heard at full scale, at 70 % (four
// steps down and one up), not at all while muted, and at 70 % again after the
// unmute. The capture's loud samples, in order, are each hold's; the first
// hold's are the unscaled mix they are measured against.
TEST_F(AudioEndToEnd, TheVolumeKeysScaleTheMixOnItsWayToTheDeviceAndTheGameMixesAsBefore)
{
    Launch({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=@BUNDLE@/capture.raw"});
    ASSERT_TRUE(WaitForFrames(30));
    ASSERT_NO_FATAL_FAILURE(ExpectDiskAudioBlock());
    AudioCapture Capture(CapturePath());

    // Keys sent before a hold reach the host before the hold's Space does, so the
    // whole hold is mixed at the level they set.
    const std::vector<std::string> KeysBefore[4] = {
        {}, {"minus", "minus", "minus", "minus", "equal"}, {"m"}, {"m"}};
    const bool Heard[4] = {true, true, false, true};
    size_t Played = 0; // loud samples the device has been given so far
    unsigned long long LoudFrames[4] = {};
    unsigned long long Before = 0;
    for (int Hold = 0; Hold < 4; ++Hold)
    {
        if (!KeysBefore[Hold].empty())
        {
            std::vector<std::string> Arguments = {"key"};
            Arguments.insert(Arguments.end(), KeysBefore[Hold].begin(), KeysBefore[Hold].end());
            Xdo(Arguments);
        }
        KeyHold Space = HoldKeyForFrames(Server.Display, &Probe, "space", SlotSpace, 30);
        ASSERT_TRUE(Space.Seen) << "hold " << Hold;
        ProbeFrame After;
        ASSERT_TRUE(Probe.WaitForFrames(Space.Released, 1, &After)) << "hold " << Hold;
        LoudFrames[Hold] = After.LoudAudioFrames - Before;
        Before = After.LoudAudioFrames;
        ASSERT_GT(LoudFrames[Hold], 0u) << "hold " << Hold << ": the game mixed its constant, muted or not";
        if (Heard[Hold])
        {
            Played += 2 * (size_t)LoudFrames[Hold];
            ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() && Capture.Loud >= Played; }))
                << "hold " << Hold << ": " << Capture.Loud << " of " << Played << " loud samples played";
        }
    }
    // Two buffers of silence after the last: the device had nothing more.
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return Capture.Read() >= Capture.LoudEnd + 2 * BufferSamples; }));
    EXPECT_EQ(Capture.Loud, Played) << "the muted hold's mix reached the device";

    // The loud samples in order: the first hold's unscaled, then 70 % of that.
    std::vector<float> Loud;
    for (float Sample : Capture.Samples)
    {
        if (Sample != 0.0f)
        {
            Loud.push_back(Sample);
        }
    }
    ASSERT_EQ(Loud.size(), Played);
    const size_t FirstHold = 2 * (size_t)LoudFrames[0];
    const float Unscaled = Loud[0];
    EXPECT_EQ(Unscaled, 1.0f) << "full scale, clamped as always";
    for (size_t Index = 0; Index < Loud.size(); ++Index)
    {
        float Expected = Index < FirstHold ? Unscaled : 0.7f * Unscaled;
        ASSERT_NEAR(Loud[Index], Expected, 1e-6) << "loud sample " << Index << " of " << Loud.size() << " ("
                                                 << FirstHold << " at full scale)";
    }

    // The game saw none of the volume keys: only Space moved in its input, once a
    // hold, and every frame's time is the fixed step.
    std::vector<ProbeFrame> All = Frames();
    for (int Slot = 0; Slot < 14; ++Slot)
    {
        KeyTally Tally = TallyKey(All, (ProbeKeySlot)Slot, 0);
        EXPECT_EQ(Tally.Presses, Slot == SlotSpace ? 4 : 0) << "slot " << Slot;
    }
    for (const ProbeFrame &Frame : All)
    {
        if (Frame.Frame > 10)
        {
            ASSERT_FLOAT_EQ(Frame.FrameSeconds, 1.0f / 60.0f) << "frame " << Frame.Frame;
        }
    }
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
    // Paced: a picture may come early after a late one (the steps keep to the
    // clock, not to the last picture), but on average no faster than 60 a second.
    // Each picture's figures are counted once, from the first step after it.
    double Sum = 0;
    unsigned Pictures = 0;
    for (size_t Index = 1; Index < All.size(); ++Index)
    {
        if (All[Index].FrameEndCount != All[Index - 1].FrameEndCount)
        {
            Sum += All[Index].DebugElapsedSeconds;
            ++Pictures;
        }
    }
    ASSERT_GT(Pictures, 10u);
    EXPECT_GE(Sum / Pictures, 0.0160);
}
