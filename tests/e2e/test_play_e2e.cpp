// test_play_e2e.cpp - how the game feels to play, on the real tarnwick with the
// real korvel.so and data/ under a private Xvfb: keys across a pause, the paused
// picture (marked, kept through a resize and an uncovering, with the processor
// left alone), and the debug overlay's lines. Judged by screenshots and /proc.
// The tap shorter than a frame runs on the probe library, which can hold a frame
// open until the tap has been sent.
#include "host_e2e_fixture.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif

namespace
{

// The world is 21 x 0.635 units wide whatever the window.
double PixelsPerUnit(const Screenshot &Shot) { return Shot.Width / (21 * 0.635); }

// The ship: the only near-white shape of a running game (the picture over the
// world takes the rest below 230).
bool IsShipWhite(const unsigned char *P) { return P[0] >= 230 && P[1] >= 230 && P[2] >= 230; }

// The centre column of the ship's pixels, or -1 when it is not on screen.
double ShipX(const Screenshot &Shot)
{
    double Sum = 0;
    int Count = 0;
    for (int Y = 0; Y < Shot.Height; ++Y)
    {
        for (int X = 0; X < Shot.Width; ++X)
        {
            if (IsShipWhite(Shot.At(X, Y)))
            {
                Sum += X;
                ++Count;
            }
        }
    }
    double Unit = PixelsPerUnit(Shot);
    return Count >= 0.3 * Unit * 0.2 * Unit * 0.5 ? Sum / Count : -1;
}

// The middle of the window, where the word PAUSED stands: a quarter of the width
// to each side, an eighth of the height above and below.
bool InWordBox(const Screenshot &Shot, int X, int Y)
{
    return abs(X - Shot.Width / 2) <= Shot.Width / 4 && abs(Y - Shot.Height / 2) <= Shot.Height / 8;
}

bool IsPureWhite(const unsigned char *P) { return P[0] >= 245 && P[1] >= 245 && P[2] >= 245; }

// Where the host's volume level stands for a moment after a change: the top centre.
bool InVolumeBox(const Screenshot &Shot, int X, int Y) { return Y >= 8 && Y < 48 && abs(X - Shot.Width / 2) < 100; }

// Paused: the word's white letters in the middle, and everything else dimmed to at
// most half its brightness (nothing of a running game's picture is brighter than
// 255, so nothing of the paused one outside the word above 128 and a margin). With
// a volume level shown, its box is left out.
bool ShowsPausedMarkBeside(const Screenshot &Shot, bool WithVolumeLevel)
{
    int Letters = 0, Brightest = 0;
    for (int Y = 0; Y < Shot.Height; ++Y)
    {
        for (int X = 0; X < Shot.Width; ++X)
        {
            const unsigned char *P = Shot.At(X, Y);
            if (WithVolumeLevel && InVolumeBox(Shot, X, Y))
            {
                continue;
            }
            if (InWordBox(Shot, X, Y))
            {
                Letters += IsPureWhite(P);
            }
            else
            {
                Brightest = std::max({Brightest, (int)P[0], (int)P[1], (int)P[2]});
            }
        }
    }
    // The capitals are 48 of the frame's pixels high, scaled with the picture.
    double Scale = Shot.Height / 720.0;
    return Letters >= 300 * Scale * Scale && Brightest <= 140;
}

bool ShowsPausedMark(const Screenshot &Shot) { return ShowsPausedMarkBeside(Shot, false); }

// How far two pictures of the same scene at different sizes lie apart: the mean
// difference of their colours over a grid of cells (each cell averaged), leaving
// out the word's box, whose letters are drawn anew at each size.
double PictureDistance(const Screenshot &A, const Screenshot &B)
{
    const int Columns = 32, Rows = 18;
    double Total = 0;
    int Cells = 0;
    for (int Row = 0; Row < Rows; ++Row)
    {
        for (int Column = 0; Column < Columns; ++Column)
        {
            double Mean[2][3] = {};
            const Screenshot *Shots[2] = {&A, &B};
            bool Skip = false;
            for (int Which = 0; Which < 2; ++Which)
            {
                const Screenshot &S = *Shots[Which];
                int Left = Column * S.Width / Columns, Right = (Column + 1) * S.Width / Columns;
                int Top = Row * S.Height / Rows, Bottom = (Row + 1) * S.Height / Rows;
                int Count = 0;
                for (int Y = Top; Y < Bottom; ++Y)
                {
                    for (int X = Left; X < Right; ++X)
                    {
                        Skip = Skip || InWordBox(S, X, Y);
                        for (int Channel = 0; Channel < 3; ++Channel)
                        {
                            Mean[Which][Channel] += S.At(X, Y)[Channel];
                        }
                        ++Count;
                    }
                }
                for (double &Value : Mean[Which])
                {
                    Value /= std::max(Count, 1);
                }
            }
            if (Skip)
            {
                continue;
            }
            for (int Channel = 0; Channel < 3; ++Channel)
            {
                Total += fabs(Mean[0][Channel] - Mean[1][Channel]);
            }
            ++Cells;
        }
    }
    return Cells ? Total / (3 * Cells) : 1e9;
}

// The probe's audio.txt: each request for samples, its time, the frames asked for,
// and when the frame before the one before it ended.
struct AudioRequest
{
    long long TimeNs;
    int Frames;
    long long EndTwoFramesBeforeNs;
};

std::vector<AudioRequest> ReadAudioRequests(const std::string &Path)
{
    std::vector<AudioRequest> Requests;
    std::string Text = ReadTextFile(Path);
    size_t At = 0, End;
    while ((End = Text.find('\n', At)) != std::string::npos)
    {
        AudioRequest Request;
        int Space = 0;
        if (sscanf(Text.c_str() + At, "%lld %d %d %lld", &Request.TimeNs, &Request.Frames, &Space,
                   &Request.EndTwoFramesBeforeNs) == 4)
        {
            Requests.push_back(Request);
        }
        At = End + 1;
    }
    return Requests;
}

} // namespace

class PlayEndToEnd : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;

    void SetUp() override { ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start"; }

    void TearDown() override
    {
        // Keys held by a failed step must not stay down in the next test's server.
        RunXdotool(Server.Display, {"keyup", "a", "d"});
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    // The real game, up with its first picture (the ship on screen).
    void Launch(const std::vector<std::string> &Environment = {})
    {
        Bundle = MakeBundle(KORVEL_PATH);
        ASSERT_FALSE(Bundle.empty());
        ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display, Environment));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
        ASSERT_TRUE(WaitForScreen(&Shot, [](const Screenshot &S) { return ShipX(S) > 0; }))
            << "no picture with the ship; log: " << LogText();
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    Screenshot Shot;

    bool Capture(Screenshot *Into)
    {
        int Status = 0;
        EXPECT_FALSE(HostHasExited(&Host, &Status)) << "the game ended by itself, status " << Status;
        return TakeScreenshot(Server.Display, Window, Bundle + "/shot.png", Into);
    }

    // Takes screenshots until one satisfies Condition; a hung game fails.
    template <typename F> bool WaitForScreen(Screenshot *Into, F Condition)
    {
        return WaitUntil(HungSeconds, [&] { return Capture(Into) && Condition(*Into); });
    }

    // The smaller window of the playthrough: a quarter of the pixels to draw, which
    // keeps the game near its pace on a loaded machine.
    void ShrinkWindow()
    {
        Xdo({"windowsize", Window, "640", "360"});
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
        ASSERT_TRUE(WaitForScreen(&Shot, [](const Screenshot &S) {
            return S.Width == 640 && S.Height == 360 && ShipX(S) > 0;
        })) << "the window is " << Shot.Width << " x " << Shot.Height;
    }
};

TEST_F(PlayEndToEnd, AKeyReleasedDuringAPauseIsReleasedWhenTheGameResumes)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(ShrinkWindow());
    const double Way = 0.4 * PixelsPerUnit(Shot);

    // D held: the ship flies right. Paused with D still down, released while paused.
    double Start = ShipX(Shot);
    Xdo({"keydown", "d"});
    ASSERT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) { return ShipX(S) > Start + Way; }))
        << "the ship did not fly right from x " << Start;
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForScreen(&Shot, ShowsPausedMark)) << "no paused picture";
    Xdo({"keyup", "d"});
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForScreen(&Shot, [](const Screenshot &S) { return !ShowsPausedMark(S) && ShipX(S) > 0; }))
        << "the game did not resume";
    double Resumed = ShipX(Shot);

    // The ship slows to a stop near where it was (two pictures in a row agree),
    // where a D still held for the game would carry it on to the post right of
    // the Pillar and hold it there.
    double Previous = -1;
    ASSERT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) {
        double X = ShipX(S);
        bool Still = X > 0 && Previous > 0 && fabs(X - Previous) <= 1;
        Previous = X;
        return Still;
    })) << "the ship did not come to rest after the pause; last at x " << Previous;
    double Rest = ShipX(Shot);
    printf("ship at x %.0f when resumed, at rest at x %.0f\n", Resumed, Rest);
    EXPECT_LT(Rest, Resumed + Way) << "the ship flew on after the pause";

    // A now flies left: with D still down for the game, right would win.
    Xdo({"keydown", "a"});
    bool MovedLeft = WaitForScreen(&Shot, [&](const Screenshot &S) {
        double X = ShipX(S);
        return X > 0 && X < Rest - Way;
    });
    Xdo({"keyup", "a"});
    EXPECT_TRUE(MovedLeft) << "A did not fly the ship left from x " << Rest << "; now at " << ShipX(Shot);
}

TEST_F(PlayEndToEnd, PausedTheGameSleepsAndKeepsItsMarkedPictureThroughAResizeAndAnUncovering)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_EQ(Shot.Width, 1280);
    Xdo({"key", "p"});
    Screenshot Paused;
    ASSERT_TRUE(WaitForScreen(&Paused, ShowsPausedMark)) << "no paused picture";

    // The processor, over a few seconds of the pause: the processor time a loop
    // that did not sleep would take, however busy the machine, is far more than
    // the tenth a sleeping one may.
    double CpuBefore = ProcessCpuSeconds(Host.Pid);
    double WallBefore = SecondsNow();
    SleepSeconds(3);
    double Cpu = ProcessCpuSeconds(Host.Pid) - CpuBefore;
    double Wall = SecondsNow() - WallBefore;
    ASSERT_GT(CpuBefore, 0) << "the host's processor time cannot be read";
    printf("paused: %.3f s of processor time in %.3f s\n", Cpu, Wall);
    EXPECT_LT(Cpu, 0.10 * Wall) << "a paused game leaves the processor alone";

    // Half the size: the same picture, scaled down, still marked.
    Xdo({"windowsize", Window, "640", "360"});
    Screenshot Small;
    ASSERT_TRUE(WaitForScreen(&Small, [](const Screenshot &S) { return S.Width == 640 && S.Height == 360; }));
    ASSERT_TRUE(WaitForScreen(&Small, [&](const Screenshot &S) {
        return S.Width == 640 && ShowsPausedMark(S) && PictureDistance(S, Paused) < 6;
    })) << "the paused picture at 640 x 360 lies " << PictureDistance(Small, Paused) << " from the one before";

    // Another window over it and gone again: the picture is painted back.
    WindowGeometry Place;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Place));
    std::string Geometry = "640x360+" + std::to_string(Place.X) + "+" + std::to_string(Place.Y);
    HostProcess Cover;
    ASSERT_TRUE(StartHostWith(&Cover, Bundle, {"sh", "-c", "exec xev -geometry " + Geometry + " > /dev/null"},
                              Server.Display));
    bool Covered = WaitForScreen(&Shot, [&](const Screenshot &S) { return PictureDistance(S, Small) > 15; });
    StopHost(&Cover);
    ASSERT_TRUE(Covered) << "the other window never showed over the game's";
    EXPECT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) {
        return ShowsPausedMark(S) && PictureDistance(S, Small) < 2;
    })) << "the uncovered picture lies " << PictureDistance(Shot, Small) << " from the one before";

    // And the game goes on from where it stood.
    Xdo({"key", "p"});
    EXPECT_TRUE(WaitForScreen(&Shot, [](const Screenshot &S) { return !ShowsPausedMark(S) && ShipX(S) > 0; }))
        << "the game did not resume";
}

TEST_F(PlayEndToEnd, TheDebugOverlayShowsItsFourLinesInTheTopLeftCorner)
{
    ASSERT_NO_FATAL_FAILURE(Launch({"TARNWICK_DEBUG_OVERLAY=1"}));
    // The mouse off the lines, which would turn the one under it pink.
    Xdo({"mousemove", "--window", Window, "640", "500"});

    // One white line every 16 pixels from the top edge down (a line's baseline
    // 16 pixels below the one before; its capitals reach 10 above it), and nothing
    // white under the fourth. The letters are thin: their edges count, as light
    // neutral grey, which the warm picture behind has none of.
    auto WhiteInRows = [](const Screenshot &S, int Top, int Bottom) {
        int Count = 0;
        for (int Y = Top; Y < Bottom; ++Y)
        {
            for (int X = 0; X < 500; ++X)
            {
                const unsigned char *P = S.At(X, Y);
                int Low = std::min({P[0], P[1], P[2]}), High = std::max({P[0], P[1], P[2]});
                Count += Low >= 160 && High - Low <= 30;
            }
        }
        return Count;
    };
    int Lines[4] = {}, Below = 0;
    EXPECT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) {
        for (int Line = 0; Line < 4; ++Line)
        {
            int Baseline = 16 * (Line + 1);
            Lines[Line] = WhiteInRows(S, Baseline - 10, Baseline);
        }
        Below = WhiteInRows(S, 72, 100);
        return std::all_of(Lines, Lines + 4, [](int Count) { return Count >= 100; }) && Below == 0;
    })) << "white pixels of the four lines: " << Lines[0] << " " << Lines[1] << " " << Lines[2] << " " << Lines[3]
        << ", below them: " << Below << "; log: " << LogText();
}

// The host's volume level, small in amber at the top centre: its letters' columns
// (from the first to past the last), or 0, 0 when none show. Its amber (255, 204,
// 64) is brighter than anything of the sky up there (red 215 at most).
static std::pair<int, int> VolumeWordColumns(const Screenshot &S)
{
    int First = S.Width, Last = -1;
    for (int Y = 0; Y < S.Height; ++Y)
    {
        for (int X = 0; X < S.Width; ++X)
        {
            const unsigned char *P = S.At(X, Y);
            if (InVolumeBox(S, X, Y) && P[0] >= 240 && P[1] >= 180 && P[1] <= 225 && P[2] <= 90)
            {
                First = std::min(First, X);
                Last = std::max(Last, X);
            }
        }
    }
    return Last < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{First, Last + 1};
}

TEST_F(PlayEndToEnd, TheVolumeKeysShowTheLevelAtTheTopForAMomentOfPlayAndOnThePausedPicture)
{
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(ShrinkWindow());
    ASSERT_EQ(VolumeWordColumns(Shot).second, 0) << "nothing of the level before a key";

    // In play: "Volume 70%", centred across the top.
    Xdo({"key", "minus", "minus", "minus"});
    std::pair<int, int> Level;
    ASSERT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) { return (Level = VolumeWordColumns(S)).second > 0; }))
        << "no level shown";
    EXPECT_NEAR(0.5 * (Level.first + Level.second), 320, 6) << Level.first << " to " << Level.second;

    // Paused, then muted: the paused picture shows "Muted", a shorter word, until play resumes.
    Xdo({"key", "p", "m"});
    std::pair<int, int> Muted;
    ASSERT_TRUE(WaitForScreen(&Shot, [&](const Screenshot &S) {
        Muted = VolumeWordColumns(S);
        return ShowsPausedMarkBeside(S, true) && Muted.second > 0 &&
               Muted.second - Muted.first < Level.second - Level.first - 15;
    })) << "no Muted on the paused picture: " << Muted.first << " to " << Muted.second << " against "
        << Level.first << " to " << Level.second;
    EXPECT_NEAR(0.5 * (Muted.first + Muted.second), 320, 6);

    // Play again: the level goes after its pictures, and the game goes on.
    Xdo({"key", "p"});
    EXPECT_TRUE(WaitForScreen(&Shot, [](const Screenshot &S) {
        return !ShowsPausedMark(S) && ShipX(S) > 0 && VolumeWordColumns(S).second == 0;
    })) << "the level stayed on; log: " << LogText();
}

// A key pressed and released while a frame runs reaches the next frame as both
// transitions (and so as a press): the probe holds a frame open until the tap is
// sent.
TEST_F(HostEndToEnd, ATapShorterThanAFrameReachesTheGameAsTwoTransitions)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ASSERT_TRUE(WaitForFrame(10, [](const ProbeFrame &) { return true; }));

    const std::string Hold = Bundle + "/data/hold", Holding = Bundle + "/data/holding.txt";
    ASSERT_TRUE(std::ofstream(Hold).good());
    ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return FileSize(Holding) > 0; })) << "the probe never held a frame";
    unsigned Held = (unsigned)atoi(ReadTextFile(Holding).c_str());
    Xdo({"keydown", "r", "keyup", "r"});
    ASSERT_EQ(unlink(Hold.c_str()), 0);

    ASSERT_TRUE(WaitForFrame(Held + 3, [](const ProbeFrame &) { return true; }));
    KeyTally R = TallyKey(Frames(), SlotR, Held);
    EXPECT_EQ(R.Transitions, 2);
    EXPECT_EQ(R.MostInOneFrame, 2) << "both in the frame after the held one";
    EXPECT_EQ(R.HeldFrames, 0) << "never down at a frame's end";
    EXPECT_EQ(Frames().back().Keys[SlotR].IsDown, 0u);
}

// The device buffer holds 50 ms and each frame fills it up again, so frames that
// come at least 30 times a second find audio still queued every time: the game
// is never again asked for as much as the first request, which filled the empty
// queue. (SDL takes 512 frames, 10.7 ms, at a time: between two frames 1/30 s
// apart at most 4 such periods, 2048 of the 2400 frames, leave the queue.) The
// probe takes 14 ms more every other frame, so that many frames come late
// enough for 3 or 4 periods to go; a busy machine makes some later than 1/30 s,
// and those are left out. The host reads the queue somewhere in a frame, before
// it asks the game for samples: the read that came before a request's lies after
// the end of the frame before the one before, so a request stamped within 1/30 s
// of that end had the queue read twice within 1/30 s, whatever the order of the
// host's steps.
TEST_F(HostEndToEnd, AtThirtyFramesASecondTheDeviceQueueNeverRunsDry)
{
    Bundle = MakeBundle(PROBE_GAME_PATH);
    ASSERT_FALSE(Bundle.empty());
    ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display,
                          {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Bundle + "/capture.raw",
                           "TARNWICK_PROBE_AUDIO_LOG=1", "TARNWICK_PROBE_FRAME_MS=14"}));
    const long long ThirtiethNs = 33333333;
    const int BufferFrames = 2400, Wanted = 20;
    std::vector<AudioRequest> Requests;
    auto InTime = [&](size_t Index) {
        return Requests[Index].EndTwoFramesBeforeNs > 0 &&
               Requests[Index].TimeNs - Requests[Index].EndTwoFramesBeforeNs <= ThirtiethNs;
    };
    int Timely = 0;
    ASSERT_TRUE(WaitUntil(120, [&] {
        Requests = ReadAudioRequests(Bundle + "/data/audio.txt");
        Timely = 0;
        for (size_t Index = 1; Index < Requests.size(); ++Index)
        {
            Timely += InTime(Index);
        }
        return Timely >= Wanted;
    })) << Timely << " of " << Requests.size() << " requests came within 1/30 s of the read before";

    // The first request fills the empty queue; one as large later found it empty.
    EXPECT_EQ(Requests[0].Frames, BufferFrames) << "the first request fills the whole 50 ms buffer";
    int Dry = 0, DryInTime = 0;
    for (size_t Index = 1; Index < Requests.size(); ++Index)
    {
        bool Empty = Requests[Index].Frames >= Requests[0].Frames;
        Dry += Empty;
        DryInTime += Empty && InTime(Index);
    }
    printf("%zu requests, %d within 1/30 s of the read before; the queue was found empty %d times, %d of them "
           "within 1/30 s\n",
           Requests.size(), Timely, Dry, DryInTime);
    EXPECT_EQ(DryInTime, 0);
}
