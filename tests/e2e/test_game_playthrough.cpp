// test_game_playthrough.cpp - the real tarnwick with the real korvel.so and data/
// under a private Xvfb, driven by X key and pointer events (xdotool) and judged
// only by what the window shows (import) and what the log holds: the start-up
// picture, region by region, and one whole game played as a person plays it.
//
// The screen is read by colour. The overlay picture darkens the window's edges a
// little and leaves the rest clear: enemies arrive as an even grey around 77, the
// player near white, shots red, the energy bar green, the background layers and
// the ground near the colours measured below. The texts are drawn after the
// overlay and keep their own colour (0.8, 0.9, 0.8) exactly. Texts sit at pixel
// offsets from the window centre, y up; a line's offset is its baseline.
//
// The world camera stands at (0, 9), 20 units back: the view is 21 x 0.635 world
// units wide whatever the window, and world y 9 is the window's centre row.
//
// After the start-up picture the window is sized down to 640 x 360, as a player
// on a slow machine might: the world just gets smaller, and Mesa's software
// renderer draws four times fewer pixels a frame. That keeps the game near its 60
// frames a second on a loaded machine, and the minutes of game time until the
// Pillar falls near minutes here.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif
#ifndef SCREENSHOT_DIRECTORY
#error "SCREENSHOT_DIRECTORY must name where the play and game-over pictures are kept"
#endif

namespace
{

const int WindowWidth = 640, WindowHeight = 360;
double PixelsPerUnitAt(int Width) { return Width / (21 * 0.635); }
const double PixelsPerUnit = PixelsPerUnitAt(WindowWidth);
const double EnemyArea = (0.2 * PixelsPerUnit) * (0.2 * PixelsPerUnit);
const double PlayerArea = (0.3 * PixelsPerUnit) * (0.2 * PixelsPerUnit);
const double FullBar = 1.5 * PixelsPerUnit; // the energy bar at 100

bool IsEnemyGrey(const unsigned char *P)
{
    int Low = std::min({P[0], P[1], P[2]}), High = std::max({P[0], P[1], P[2]});
    return High - Low <= 6 && P[0] >= 58 && P[0] <= 92;
}

bool IsPlayerWhite(const unsigned char *P) { return P[0] >= 230 && P[1] >= 230 && P[2] >= 230; }

bool IsShotRed(const unsigned char *P) { return P[0] >= 150 && P[1] <= 90 && P[2] <= 90; }

bool IsNear(const unsigned char *P, int Red, int Green, int Blue, int Tolerance)
{
    return abs(P[0] - Red) <= Tolerance && abs(P[1] - Green) <= Tolerance && abs(P[2] - Blue) <= Tolerance;
}

// The background's gradient where the layers in front of it are clear: a warm
// light sky, no white (the clear colour), and with more blue to its red (about
// 0.49) than the layers' colours have (about 0.4), however light.
bool IsSky(const unsigned char *P) { return P[0] > 110 && P[0] > P[2] + 30 && P[2] >= 0.465 * P[0]; }

// Plain colours as they arrive: the side pieces of the back layer that has them
// (0.3515, 0.29193, 0.13542) and of the front layer (0.114, 0.09468, 0.04392),
// and the ground (0.128, 0.124, 0.144), the one bluish dark of the picture. The
// front layer's picture, where it is solid at its foot, is darker still: the
// picture's city (0.36) times the front layer's colour.
bool IsBackLayer(const unsigned char *P) { return IsNear(P, 80, 65, 31, 14); }
bool IsFrontLayer(const unsigned char *P) { return IsNear(P, 28, 23, 11, 12); }
bool IsFrontLayerPicture(const unsigned char *P) { return IsNear(P, 10, 8, 4, 6); }
bool IsGround(const unsigned char *P) { return IsNear(P, 32, 31, 35, 10) && P[2] > P[0]; }

// The Pillar: its dark grey (0.12) times the gradient, neither warm nor bluish,
// and darker than the posts (0.2).
bool IsPillarGrey(const unsigned char *P)
{
    int Low = std::min({P[0], P[1], P[2]}), High = std::max({P[0], P[1], P[2]});
    return High - Low <= 4 && P[0] >= 12 && P[0] <= 42;
}

// Glyph interiors and the brighter part of their edges; nothing in the world
// picture is this green-tinted light grey.
bool IsTextColour(const unsigned char *P)
{
    return abs(P[0] - 204) <= 20 && abs(P[1] - 230) <= 20 && abs(P[2] - 204) <= 20 && P[1] - P[0] >= 15;
}

// A box of a text line, from the window centre in the game's text units: x from
// Left to Right, y from Baseline - Below to Baseline + Above (y up). The line
// shows when at least Shown of its pixels have the text colour.
struct TextBox
{
    const char *Name;
    int Left, Right, Baseline, Above, Below;
    int Shown;
};

// The boxes stop short of the neighbouring lines. A figure may be one thin digit.
const TextBox GameOverBox = {"GAME OVER", -80, 90, 110, 24, 2, 100};
const TextBox GameOverLines[] = {
    GameOverBox,
    {"enemies destroyed: ", -100, 60, 82, 15, 2, 40},
    {"the enemies destroyed figure", 70, 140, 82, 15, 2, 6},
    {"seconds alive: ", -100, 40, 62, 15, 2, 40},
    {"the seconds alive figure", 70, 140, 62, 15, 2, 6},
    {"press R to try again", -80, 100, 32, 15, 2, 40},
};
const TextBox NextAttackBox = {"next attack in", -100, 120, 0, 15, 2, 40};

int TextPixels(const Screenshot &Shot, const TextBox &Box)
{
    int CentreX = Shot.Width / 2, CentreY = Shot.Height / 2, Count = 0;
    int Top = std::max(0, CentreY - Box.Baseline - Box.Above);
    int Bottom = std::min(Shot.Height - 1, CentreY - Box.Baseline + Box.Below);
    for (int Y = Top; Y <= Bottom; ++Y)
    {
        for (int X = std::max(0, CentreX + Box.Left); X <= std::min(Shot.Width - 1, CentreX + Box.Right); ++X)
        {
            Count += IsTextColour(Shot.At(X, Y));
        }
    }
    return Count;
}

bool ShowsText(const Screenshot &Shot, const TextBox &Box) { return TextPixels(Shot, Box) >= Box.Shown; }

bool ShowsEveryScoreLine(const Screenshot &Shot)
{
    return std::all_of(std::begin(GameOverLines), std::end(GameOverLines),
                       [&](const TextBox &Box) { return ShowsText(Shot, Box); });
}

// Not one glyph of the score screen left.
bool ShowsNoScoreLine(const Screenshot &Shot)
{
    return std::all_of(std::begin(GameOverLines), std::end(GameOverLines),
                       [&](const TextBox &Box) { return TextPixels(Shot, Box) <= 3; });
}

// A box of the world, in world units, and the share of its pixels that must pass
// Test (at least Share, at most Most). The boxes keep a tenth of a unit off the
// edges they check, more than the shake of a hit Pillar; the shares leave room
// for an enemy or a shot flying across.
struct Region
{
    const char *Name;
    double Left, Right, Bottom, Top;
    bool (*Test)(const unsigned char *);
    double Share, Most = 1;
};

// At start-up, camera at (0, 9): the window shows world x within 6.67 of 0 and y
// from 5.25 to 12.75. The front layer's side pieces start 5.41 from the centre,
// the back layer's 4.41 (below the front layer's top at 12.19); the front
// layer's picture is solid at its foot; the Pillar is 1.3 wide, its upper half
// above the ground line at 6; the ground band lies below that line.
const Region StartRegions[] = {
    {"the sky above the middle of the skyline", -1.5, 1.5, 12.3, 12.7, IsSky, 0.95},
    // Where the enemies hover: about half sky, the roofs and towers in silhouette
    // against it.
    {"the middle of the skyline", -2.5, 2.5, 9.2, 10.8, IsSky, 0.3, 0.8},
    {"the back layer's left side piece", -6.5, -4.6, 12.3, 12.7, IsBackLayer, 0.8},
    {"the back layer's right side piece", 4.6, 6.5, 12.3, 12.7, IsBackLayer, 0.8},
    {"the front layer's left side piece", -6.5, -5.6, 6.2, 12.0, IsFrontLayer, 0.8},
    {"the front layer's right side piece", 5.6, 6.5, 6.2, 12.0, IsFrontLayer, 0.8},
    {"the foot of the front layer left of the Pillar", -5.2, -0.8, 6.2, 7.0, IsFrontLayerPicture, 0.9},
    {"the foot of the front layer right of the Pillar", 0.8, 5.2, 6.2, 7.0, IsFrontLayerPicture, 0.9},
    {"the Pillar above the ground", -0.55, 0.55, 6.1, 7.9, IsPillarGrey, 0.8},
    {"the ground band", -6.5, 6.5, 5.3, 5.9, IsGround, 0.9},
};

// The window pixel of a world point, camera at (0, 9).
double ColumnOf(const Screenshot &Shot, double X) { return Shot.Width / 2.0 + PixelsPerUnitAt(Shot.Width) * X; }
double RowOf(const Screenshot &Shot, double Y) { return Shot.Height / 2.0 - PixelsPerUnitAt(Shot.Width) * (Y - 9); }

double ShareIn(const Screenshot &Shot, const Region &Box)
{
    int Passed = 0, All = 0;
    for (int Y = std::max(0, (int)RowOf(Shot, Box.Top)); Y <= std::min(Shot.Height - 1, (int)RowOf(Shot, Box.Bottom));
         ++Y)
    {
        for (int X = std::max(0, (int)ColumnOf(Shot, Box.Left));
             X <= std::min(Shot.Width - 1, (int)ColumnOf(Shot, Box.Right)); ++X)
        {
            Passed += Box.Test(Shot.At(X, Y));
            ++All;
        }
    }
    return All > 0 ? (double)Passed / All : 0;
}

struct Blob
{
    double X = 0, Y = 0;
    int Area = 0;
};

// A blob of less than half an enemy's area is background grain (or an enemy
// mostly outside the window).
std::vector<Blob> FindEnemies(const Screenshot &Shot)
{
    std::vector<Blob> Result;
    std::vector<unsigned char> Seen((size_t)Shot.Width * (size_t)Shot.Height, 0);
    std::vector<int> Stack;
    for (int Start = 0; Start < Shot.Width * Shot.Height; ++Start)
    {
        if (Seen[(size_t)Start] || !IsEnemyGrey(&Shot.Rgb[3 * (size_t)Start]))
        {
            continue;
        }
        Blob Found;
        Seen[(size_t)Start] = 1;
        Stack.assign(1, Start);
        while (!Stack.empty())
        {
            int At = Stack.back();
            Stack.pop_back();
            int X = At % Shot.Width, Y = At / Shot.Width;
            Found.X += X;
            Found.Y += Y;
            ++Found.Area;
            const int Next[4][2] = {{X - 1, Y}, {X + 1, Y}, {X, Y - 1}, {X, Y + 1}};
            for (const auto &N : Next)
            {
                if (N[0] < 0 || N[1] < 0 || N[0] >= Shot.Width || N[1] >= Shot.Height)
                {
                    continue;
                }
                int Index = N[1] * Shot.Width + N[0];
                if (!Seen[(size_t)Index] && IsEnemyGrey(&Shot.Rgb[3 * (size_t)Index]))
                {
                    Seen[(size_t)Index] = 1;
                    Stack.push_back(Index);
                }
            }
        }
        if (Found.Area >= EnemyArea * 0.45)
        {
            Found.X /= Found.Area;
            Found.Y /= Found.Area;
            Result.push_back(Found);
        }
    }
    return Result;
}

// Where the pixels passing Test lie: how many, their centre and their bounds.
struct Extent
{
    int Count = 0;
    double X = 0, Y = 0;
    int Left = 0, Right = -1, Top = 0, Bottom = -1;
};

Extent ExtentOf(const Screenshot &Shot, bool (*Test)(const unsigned char *))
{
    Extent Found;
    for (int Y = 0; Y < Shot.Height; ++Y)
    {
        for (int X = 0; X < Shot.Width; ++X)
        {
            if (!Test(Shot.At(X, Y)))
            {
                continue;
            }
            if (Found.Count++ == 0)
            {
                Found.Left = Found.Right = X;
                Found.Top = Y;
            }
            Found.X += X;
            Found.Y += Y;
            Found.Left = std::min(Found.Left, X);
            Found.Right = std::max(Found.Right, X);
            Found.Bottom = Y;
        }
    }
    if (Found.Count > 0)
    {
        Found.X /= Found.Count;
        Found.Y /= Found.Count;
    }
    return Found;
}

// The lowest of the enemies on screen, the nearest to the ship.
Blob Lowest(const std::vector<Blob> &Enemies)
{
    return *std::max_element(Enemies.begin(), Enemies.end(), [](const Blob &A, const Blob &B) { return A.Y < B.Y; });
}

// The player's rectangle: the centre column of its white pixels, or -1.
double PlayerX(const Screenshot &Shot)
{
    Extent White = ExtentOf(Shot, IsPlayerWhite);
    return White.Count >= PlayerArea * 0.5 ? White.X : -1;
}

} // namespace

class GamePlaythrough : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;
    double Started = 0;

    void SetUp() override
    {
        Started = SecondsNow();
        ASSERT_TRUE(StartXServer(&Server)) << "Xvfb did not start";
        Bundle = MakeBundle(KORVEL_PATH);
        ASSERT_FALSE(Bundle.empty());
        ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
    }

    void TearDown() override
    {
        // Keys held by a failed step must not stay down in the next test's server.
        RunXdotool(Server.Display, {"keyup", "space", "a", "d", "r"});
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    std::string LogPath() { return Bundle + "/data/log.txt"; }
    std::string LogText() { return ReadTextFile(LogPath()); }
    std::string ShotPath() { return Bundle + "/shot.png"; }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    // Points the mouse at a pixel of the window.
    void PointAt(double X, double Y)
    {
        Xdo({"mousemove", "--window", Window, std::to_string((int)X), std::to_string((int)Y)});
    }

    // The target is the enemy nearest to where it was last seen; enemies drift
    // towards the Pillar between two screenshots, never this far. Points the mouse
    // at it; false when it is gone.
    bool FollowTarget(const std::vector<Blob> &Enemies, Blob *Target)
    {
        const Blob *Nearest = nullptr;
        double NearestDistance = PixelsPerUnit;
        for (const Blob &Enemy : Enemies)
        {
            double Distance = hypot(Enemy.X - Target->X, Enemy.Y - Target->Y);
            if (Distance < NearestDistance)
            {
                Nearest = &Enemy;
                NearestDistance = Distance;
            }
        }
        if (Nearest)
        {
            *Target = *Nearest;
            PointAt(Target->X, Target->Y);
        }
        return Nearest != nullptr;
    }

    bool Capture(Screenshot *Shot)
    {
        int Status = 0;
        EXPECT_FALSE(HostHasExited(&Host, &Status)) << "the game ended by itself, status " << Status;
        return TakeScreenshot(Server.Display, Window, ShotPath(), Shot);
    }

    // The game runs while its picture changes (enemies fly, shots, the drone, the
    // countdown); one that has not changed for StallSeconds means it stopped.
    Screenshot LastPicture;
    double LastChange = 0;
    bool Moving(const Screenshot &Shot)
    {
        if (Shot.Rgb != LastPicture.Rgb || LastChange == 0)
        {
            LastPicture = Shot;
            LastChange = SecondsNow();
        }
        return SecondsNow() - LastChange < StallSeconds;
    }

    // Takes screenshots until one satisfies Condition. Bounded by progress: false
    // once the game has stopped moving, or when a game that moves on never gets
    // there within Backstop seconds (a limit for a broken game: a loaded machine
    // stretches game time, never by that much).
    template <typename F> bool WaitForScreen(double Backstop, Screenshot *Shot, F Condition)
    {
        bool Met = false;
        WaitUntil(Backstop, [&] {
            bool Taken = Capture(Shot);
            Met = Taken && Condition(*Shot);
            return Met || (Taken && !Moving(*Shot));
        });
        return Met;
    }

    // Keeps the last screenshot as one of the pictures of the run.
    void Keep(const char *Name)
    {
        std::string Command = "cp '" + ShotPath() + "' '" SCREENSHOT_DIRECTORY "/" + Name + "'";
        EXPECT_EQ(system(Command.c_str()), 0) << Command;
    }

    // A line of the run's story, stamped with the seconds since the start; shown as
    // it happens, the run being long.
    __attribute__((format(printf, 2, 3))) void Note(const char *Format, ...)
    {
        va_list Arguments;
        va_start(Arguments, Format);
        printf("[%6.1f s] ", SecondsNow() - Started);
        vprintf(Format, Arguments);
        va_end(Arguments);
        fflush(stdout);
    }
};

TEST_F(GamePlaythrough, MoveShootLoseRestartQuit)
{
    Screenshot Shot;

    // The first frame is up once the player's ship shows; then the smaller window.
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) { return PlayerX(S) > 0; }))
        << "no picture with the player; log: " << LogText();
    ASSERT_EQ(Shot.Width, 1280);
    Xdo({"windowsize", Window, std::to_string(WindowWidth), std::to_string(WindowHeight)});
    ASSERT_TRUE(FocusWindow(Server.Display, Window));
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) {
        return S.Width == WindowWidth && S.Height == WindowHeight && PlayerX(S) > 0;
    })) << "the window is " << Shot.Width << " x " << Shot.Height;
    Note("first picture: player at x %.0f, energy bar %d pixels\n", PlayerX(Shot), BarWidth(Shot));
    // Full energy. (The first wave is called in the first frame, and the bar shows
    // from then until a second after that wave is gone; an empty first wave shows
    // it for that second only.)
    if (BarWidth(Shot) > 0)
    {
        EXPECT_NEAR(BarWidth(Shot), FullBar, 4);
    }

    // D held flies right, A held flies back left; each held until the ship has
    // gone a good way, however many frames that takes here.
    double Before = PlayerX(Shot);
    Xdo({"keydown", "d"});
    const double Way = 0.4 * PixelsPerUnit;
    bool MovedRight = WaitForScreen(HungSeconds, &Shot, [&](const Screenshot &S) { return PlayerX(S) > Before + Way; });
    Xdo({"keyup", "d"});
    ASSERT_TRUE(MovedRight) << "the player did not move right from x " << Before << "; now at " << PlayerX(Shot);
    double Right = PlayerX(Shot);
    Xdo({"keydown", "a"});
    bool MovedLeft = WaitForScreen(HungSeconds, &Shot, [&](const Screenshot &S) { return PlayerX(S) < Right - Way; });
    Xdo({"keyup", "a"});
    ASSERT_TRUE(MovedLeft) << "the player did not move left from x " << Right << "; now at " << PlayerX(Shot);
    Note("moved: x %.0f, then right to %.0f, then left to %.0f\n", Before, Right, PlayerX(Shot));

    // Aim at an enemy and hold Space, following it with the mouse, until it is
    // gone from the screen while shots fly. (The first wave may be empty; the
    // next one is called 8 seconds of game time later.)
    ASSERT_TRUE(WaitForScreen(300, &Shot, [](const Screenshot &S) { return !FindEnemies(S).empty(); }))
        << "no enemy showed";
    std::vector<Blob> Enemies = FindEnemies(Shot);
    Blob Target = Lowest(Enemies);
    size_t Fewest = Enemies.size();
    Note("%zu enemies on screen; aiming at (%.0f, %.0f)\n", Enemies.size(), Target.X, Target.Y);
    PointAt(Target.X, Target.Y);
    Xdo({"keydown", "space"});
    bool ShotsSeen = false, Killed = false;
    size_t KeptEnemies = 0;
    // Bounded by progress: the game stopped moving; or a backstop for a game that
    // moves on without a kill.
    double AimUntil = SecondsNow() + 300;
    while (!Killed && SecondsNow() < AimUntil)
    {
        ASSERT_TRUE(Capture(&Shot));
        ASSERT_TRUE(Moving(Shot)) << "the game stopped moving";
        Enemies = FindEnemies(Shot);
        bool ShotsNow = ExtentOf(Shot, IsShotRed).Count >= 2;
        ShotsSeen = ShotsSeen || ShotsNow;
        if (ShotsNow && Enemies.size() > KeptEnemies)
        {
            Keep("playthrough_play.png"); // the busiest picture of the fight
            KeptEnemies = Enemies.size();
        }
        bool Followed = FollowTarget(Enemies, &Target);
        Killed = !Followed && ShotsSeen && Enemies.size() < Fewest;
        Fewest = std::min(Fewest, Enemies.size());
        if (!Followed && !Killed && !Enemies.empty())
        {
            Target = Enemies.back(); // lost it without a kill: take another one
        }
    }
    Xdo({"keyup", "space"});
    ASSERT_TRUE(Killed) << "no kill showed while Space was held; shots seen: " << ShotsSeen;
    Note("the enemy at (%.0f, %.0f) is gone, %zu left on screen\n", Target.X, Target.Y, Enemies.size());
    EXPECT_GT(KeptEnemies, 0u) << "no picture of the fight was kept";

    // Stop defending: the mouse off the Pillar, no key held (E would recharge).
    // The waves grow until their fire takes the Pillar's 100 energy.
    PointAt(20, 20);
    int NarrowestBar = (int)FullBar;
    // A few minutes of game time, which a loaded machine stretches: bounded by
    // progress, and by a backstop for a game that never ends.
    double GameOverBy = SecondsNow() + 900;
    bool GameOver = false;
    double LastReport = 0;
    while (!GameOver && SecondsNow() < GameOverBy)
    {
        ASSERT_TRUE(Capture(&Shot));
        GameOver = ShowsEveryScoreLine(Shot);
        ASSERT_TRUE(GameOver || Moving(Shot)) << "the game stopped moving";
        int Bar = BarWidth(Shot);
        if (Bar > 0)
        {
            NarrowestBar = std::min(NarrowestBar, Bar);
        }
        if (SecondsNow() - LastReport > 15)
        {
            Note("energy bar %d pixels, %zu enemies on screen\n", Bar, FindEnemies(Shot).size());
            LastReport = SecondsNow();
        }
        if (!GameOver)
        {
            SleepSeconds(1); // a picture a second shows the Pillar fall and spares the machine
        }
    }
    ASSERT_TRUE(GameOver) << "no GAME OVER within 15 minutes; narrowest energy bar " << NarrowestBar;
    Note("GAME OVER\n");
    Keep("playthrough_game_over.png");
    EXPECT_LT(NarrowestBar, FullBar * 0.75) << "the bar shrank as the Pillar was hit";
    EXPECT_FALSE(ShowsText(Shot, NextAttackBox)) << "no \"next attack in\" on the score screen";
    // The enemies, still drawn in the frame that ended the game, are gone after
    // it; the score screen stays until R.
    EXPECT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) { return FindEnemies(S).empty(); }))
        << "the enemies vanish at the game over";
    EXPECT_TRUE(ShowsEveryScoreLine(Shot));

    // R held until the new game shows: the score lines gone and either the energy
    // bar full again (shown while a wave is on) or the countdown to the next wave.
    Xdo({"keydown", "r"});
    bool NewGame = WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) {
        return ShowsNoScoreLine(S) && (BarWidth(S) >= FullBar - 4 || ShowsText(S, NextAttackBox));
    });
    Xdo({"keyup", "r"});
    ASSERT_TRUE(NewGame) << "no new game after R; energy bar " << BarWidth(Shot) << ", GAME OVER pixels "
                         << TextPixels(Shot, GameOverBox);
    Note("new game: energy bar %d pixels, %zu enemies, countdown %s\n", BarWidth(Shot), FindEnemies(Shot).size(),
         ShowsText(Shot, NextAttackBox) ? "shown" : "not shown");

    // Escape ends the program cleanly.
    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "still running after Escape";
    EXPECT_EQ(Status, 0);
    Note("ended with status %d\n", Status);
}

TEST_F(GamePlaythrough, StartUpPictureAndLogThenTheCountdownOnceTheWaveIsShotDown)
{
    // The first frame is up once the player's ship shows. The mouse on the Pillar
    // shows its energy bar whether a wave is on or not.
    Screenshot Shot;
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) { return PlayerX(S) > 0; }))
        << "no picture with the player; log: " << LogText();
    ASSERT_EQ(Shot.Width, 1280);
    ASSERT_EQ(Shot.Height, 720);
    PointAt(ColumnOf(Shot, 0), RowOf(Shot, 7));
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) { return BarWidth(S) > 0; }))
        << "no energy bar with the mouse on the Pillar";
    Note("start-up picture taken\n");
    for (const Region &Box : StartRegions)
    {
        double Share = ShareIn(Shot, Box);
        Note("%-50s %.3f\n", Box.Name, Share);
        EXPECT_GE(Share, Box.Share) << Box.Name;
        EXPECT_LE(Share, Box.Most) << Box.Name;
    }

    // The energy bar: full (1.5 units) at the start, centred 0.3 above the
    // Pillar's top at 8.
    Extent Bar = ExtentOf(Shot, IsBarGreen);
    double Unit = PixelsPerUnitAt(Shot.Width);
    Note("bar: %d pixels wide at (%.1f, %.1f), rows %d to %d\n", BarWidth(Shot), Bar.X, Bar.Y, Bar.Top, Bar.Bottom);
    EXPECT_NEAR(BarWidth(Shot), 1.5 * Unit, 4);
    EXPECT_NEAR(Bar.X, ColumnOf(Shot, 0), 2);
    EXPECT_NEAR(Bar.Y, RowOf(Shot, 8.3), 2);
    EXPECT_LE(Bar.Bottom - Bar.Top + 1, 0.06 * Unit + 3);

    // The renderer's start-up, as the log tells it.
    std::string Log = LogText();
    EXPECT_EQ(CoreContextStartUpFault(LogLines(Log)), "") << Log;

    // The smaller window; then Space held, aiming at one enemy after another (the
    // drone fires too), until the wave is gone and the countdown to the next one
    // shows. It never shows while an enemy does. (A first wave of none shows it
    // at once.)
    Xdo({"windowsize", Window, std::to_string(WindowWidth), std::to_string(WindowHeight)});
    ASSERT_TRUE(FocusWindow(Server.Display, Window));
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) {
        return S.Width == WindowWidth && S.Height == WindowHeight && PlayerX(S) > 0;
    })) << "the window is " << Shot.Width << " x " << Shot.Height;
    Xdo({"keydown", "space"});
    bool Cleared = false;
    Blob Target;
    int EnemyPictures = 0, CountdownAmongEnemies = 0;
    size_t MostEnemies = 0;
    // Bounded by progress, and by a backstop for a wave that never clears.
    double ClearBy = SecondsNow() + 450;
    while (!Cleared && SecondsNow() < ClearBy)
    {
        ASSERT_TRUE(Capture(&Shot));
        ASSERT_TRUE(Moving(Shot)) << "the game stopped moving";
        std::vector<Blob> Enemies = FindEnemies(Shot);
        bool Countdown = ShowsText(Shot, NextAttackBox);
        Cleared = Enemies.empty() && Countdown;
        if (Enemies.empty())
        {
            continue;
        }
        ++EnemyPictures;
        CountdownAmongEnemies += Countdown;
        MostEnemies = std::max(MostEnemies, Enemies.size());
        if (!FollowTarget(Enemies, &Target))
        {
            Target = Lowest(Enemies);
            PointAt(Target.X, Target.Y);
        }
    }
    Xdo({"keyup", "space"});
    ASSERT_TRUE(Cleared) << "no countdown within 450 s; " << FindEnemies(Shot).size() << " enemies on screen";
    Note("wave gone: up to %zu enemies on screen in %d pictures\n", MostEnemies, EnemyPictures);
    EXPECT_EQ(CountdownAmongEnemies, 0) << "pictures with enemies and the countdown";

    // The line starts 100 pixels left of the centre, its baseline on the centre
    // row, and it is the only text.
    Extent Text = ExtentOf(Shot, IsTextColour);
    Note("countdown: %d text pixels, columns %d to %d, rows %d to %d\n", Text.Count, Text.Left, Text.Right,
         Text.Top, Text.Bottom);
    EXPECT_EQ(Text.Count, TextPixels(Shot, {"the whole line", -100, 200, 0, 16, 2, 0}));
    EXPECT_NEAR(Text.Left, WindowWidth / 2 - 100, 3);
    EXPECT_NEAR(Text.Bottom, WindowHeight / 2, 2);
    EXPECT_GE(Text.Top, WindowHeight / 2 - 16);
}


TEST_F(GamePlaythrough, ALibraryRebuiltInTheMiddleOfAGameTakesOverAndTheGameGoesOn)
{
    Screenshot Shot;
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) { return PlayerX(S) > 0; }))
        << "no picture with the player; log: " << LogText();
    Xdo({"windowsize", Window, std::to_string(WindowWidth), std::to_string(WindowHeight)});
    ASSERT_TRUE(FocusWindow(Server.Display, Window));
    ASSERT_TRUE(WaitForScreen(HungSeconds, &Shot, [](const Screenshot &S) {
        return S.Width == WindowWidth && S.Height == WindowHeight && PlayerX(S) > 0;
    })) << "the window is " << Shot.Width << " x " << Shot.Height;

    // The ship flown well right of where a game starts it.
    const double Start = PlayerX(Shot), Way = 0.4 * PixelsPerUnit;
    Xdo({"keydown", "d"});
    bool Flown = WaitForScreen(HungSeconds, &Shot, [&](const Screenshot &S) { return PlayerX(S) > Start + 3 * Way; });
    Xdo({"keyup", "d"});
    ASSERT_TRUE(Flown) << "the player did not move right from x " << Start << "; now at " << PlayerX(Shot);
    Note("before the switch: the ship at x %.0f, flown from %.0f\n", PlayerX(Shot), Start);

    // The library rewritten in place with a build of the same code, as a rebuild
    // that changed nothing writes it: the host loads it between two frames.
    ASSERT_TRUE(CopyInPlace(KORVEL_PATH, Bundle + "/korvel.so"));
    ASSERT_TRUE(WaitForLogLine(LogPath(), "Reloaded korvel.so")) << LogText();

    // A frame after the switch: the game went on where it was, the ship still far
    // from where a new game would put it, and it still answers the keys.
    ASSERT_TRUE(Capture(&Shot));
    const double After = PlayerX(Shot);
    Note("after the switch: the ship at x %.0f\n", After);
    EXPECT_GT(After, Start + 2 * Way) << "the game started over";
    Xdo({"keydown", "a"});
    bool Back = WaitForScreen(HungSeconds, &Shot, [&](const Screenshot &S) { return PlayerX(S) < After - 2 * Way; });
    Xdo({"keyup", "a"});
    EXPECT_TRUE(Back) << "the ship does not answer A after the switch; at x " << PlayerX(Shot);
    EXPECT_EQ(LogText().find("Could not load"), std::string::npos) << LogText();

    Xdo({"key", "Escape"});
    int Status = -1;
    ASSERT_TRUE(WaitForHostExit(&Host, HungSeconds, &Status)) << "still running after Escape";
    EXPECT_EQ(Status, 0);
}
