// test_window_shapes.cpp - the real tarnwick with the real korvel.so and data/
// under a private Xvfb, its window made every shape a player's window or screen
// has: the game's 16:9 picture fitted into it, judged from screenshots. The
// player's ship, the ground line and the Pillar are in the window at every shape;
// the bars beside or above and below the picture are the host's plain bar colour
// and nothing else; inside the picture the background covers everything, so the
// game's white clear colour shows nowhere. And the mouse as the game gets it (the
// probe game's records), measured from the picture's corner, not the window's.
//
// The world camera stands at (0, 9), 20 units back: the picture is 21 x 0.635
// world units wide and 9/16 of that high, world y 9 on its centre row.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifndef KORVEL_PATH
#error "KORVEL_PATH must name the game library"
#endif
#ifndef PROBE_GAME_PATH
#error "PROBE_GAME_PATH must name the probe game library"
#endif
#ifndef GAME_DATA_DIRECTORY
#error "GAME_DATA_DIRECTORY must name the game's data directory"
#endif
#ifndef SCREENSHOT_DIRECTORY
#error "SCREENSHOT_DIRECTORY must name where the pictures of some shapes are kept"
#endif

namespace
{

// Where the picture lies, in screenshot pixels (rows top down), worked out by
// hand: one side fills the window, the other is 16:9 of it to the nearest pixel,
// centred with an odd bar pixel right or on top.
struct Shape
{
    const char *Name;
    int Width, Height;
    int Left, Top, PictureWidth, PictureHeight;
    const char *Keep = nullptr; // the screenshot is kept under this name (for the README)
};

const Shape Windows[] = {
    {"16:9", 1280, 720, 0, 0, 1280, 720, "window_shapes_16x9.png"}, // the window as it opens
    {"16:9 small", 640, 360, 0, 0, 640, 360},
    {"16:10", 640, 400, 0, 20, 640, 360},
    {"21:9", 840, 360, 100, 0, 640, 360, "window_shapes_21x9.png"},
    {"16:5", 960, 300, 213, 0, 533, 300},
    {"1:1", 480, 480, 0, 105, 480, 270},
    {"3:5", 540, 900, 0, 298, 540, 304},
    {"9:16", 360, 640, 0, 219, 360, 203, "window_shapes_9x16.png"},
};

// Whole screens, made full by Alt+Enter (a 21:9 and a 16:10 monitor).
const Shape Screens[] = {
    {"21:9 screen", 1680, 720, 200, 0, 1280, 720},
    {"16:10 screen", 1280, 800, 0, 40, 1280, 720},
};

bool IsNear(const unsigned char *P, int Red, int Green, int Blue, int Tolerance)
{
    return abs(P[0] - Red) <= Tolerance && abs(P[1] - Green) <= Tolerance && abs(P[2] - Blue) <= Tolerance;
}

// The bars: the host's (0.05, 0.05, 0.06).
bool IsBar(const unsigned char *P) { return IsNear(P, 13, 13, 15, 1); }

// The player's ship is white; so is the clear colour where nothing covers it.
// Nothing else in the picture comes this close to white.
bool IsWhite(const unsigned char *P) { return P[0] >= 235 && P[1] >= 235 && P[2] >= 235; }

// The ground (0.128, 0.124, 0.144), the one bluish dark of the picture.
bool IsGround(const unsigned char *P) { return IsNear(P, 32, 31, 35, 10) && P[2] > P[0]; }

// The Pillar: its dark grey (0.12) times the gradient, neither warm nor bluish.
bool IsPillarGrey(const unsigned char *P)
{
    int Low = std::min({P[0], P[1], P[2]}), High = std::max({P[0], P[1], P[2]});
    return High - Low <= 4 && P[0] >= 12 && P[0] <= 42;
}

// The white letters of PAUSED over the dimmed picture.
bool IsLetter(const unsigned char *P) { return P[0] >= 200 && P[1] >= 200 && P[2] >= 200; }

struct Measure
{
    int Pixels = 0, Passed = 0;
    double Share() const { return Pixels ? (double)Passed / Pixels : 0; }
};

Measure CountWhere(const Screenshot &Shot, int Left, int Top, int Right, int Bottom,
                   const std::function<bool(const unsigned char *)> &Test)
{
    Measure Result;
    for (int Y = std::max(0, Top); Y < std::min(Shot.Height, Bottom); ++Y)
    {
        for (int X = std::max(0, Left); X < std::min(Shot.Width, Right); ++X)
        {
            ++Result.Pixels;
            Result.Passed += Test(Shot.At(X, Y));
        }
    }
    return Result;
}

bool InPicture(const Shape &S, int X, int Y)
{
    return X >= S.Left && X < S.Left + S.PictureWidth && Y >= S.Top && Y < S.Top + S.PictureHeight;
}

// Pixels outside the picture that are not bar.
int NonBarPixels(const Screenshot &Shot, const Shape &S)
{
    int Count = 0;
    for (int Y = 0; Y < Shot.Height; ++Y)
    {
        for (int X = 0; X < Shot.Width; ++X)
        {
            Count += !InPicture(S, X, Y) && !IsBar(Shot.At(X, Y));
        }
    }
    return Count;
}

// A world box's share of pixels passing Test, the box placed in the picture.
Measure WorldShare(const Screenshot &Shot, const Shape &S, double Left, double Right, double Bottom, double Top,
                   bool (*Test)(const unsigned char *))
{
    double Unit = S.PictureWidth / (21 * 0.635);
    double CentreX = S.Left + S.PictureWidth / 2.0, CentreY = S.Top + S.PictureHeight / 2.0;
    return CountWhere(Shot, (int)(CentreX + Unit * Left), (int)(CentreY - Unit * (Top - 9)),
                      (int)(CentreX + Unit * Right) + 1, (int)(CentreY - Unit * (Bottom - 9)) + 1, Test);
}

// What a screenshot shows of the game at a shape.
struct Seen
{
    bool RightSize = false;
    int NonBar = 0;          // pixels outside the picture not in the bar colour
    Measure Ground, Pillar;  // shares of their boxes in their colours
    int Ship = 0;            // white pixels in the picture where the ship flies
    int White = 0;           // white pixels anywhere in the window
    double ShipArea = 0;     // the ship's area in pixels at this picture's size

    // The ship shows (at least half of it), and no white shows beyond what the
    // ship and a hit's flash of it could be: no band of clear colour.
    bool Shows() const
    {
        return RightSize && NonBar == 0 && Ground.Share() >= 0.9 && Pillar.Share() >= 0.8 && Ship >= ShipArea * 0.5 &&
               White <= ShipArea * 2 + 4;
    }
};

std::ostream &operator<<(std::ostream &Out, const Seen &S)
{
    return Out << "size " << (S.RightSize ? "right" : "wrong") << ", " << S.NonBar
               << " pixels outside the picture not bar, ground " << S.Ground.Share() << ", Pillar "
               << S.Pillar.Share() << ", ship " << S.Ship << " of " << S.ShipArea << " pixels, white " << S.White;
}

Seen Look(const Screenshot &Shot, const Shape &S)
{
    Seen Result;
    Result.RightSize = Shot.Width == S.Width && Shot.Height == S.Height;
    if (!Result.RightSize)
    {
        return Result;
    }
    double Unit = S.PictureWidth / (21 * 0.635);
    Result.ShipArea = (0.3 * Unit) * (0.2 * Unit);
    Result.NonBar = NonBarPixels(Shot, S);
    // The ground band under the ground line at 6, the Pillar above it (1.3 wide),
    // and the ship flying along the line; each box a tenth of a unit off its edges.
    Result.Ground = WorldShare(Shot, S, -6.5, 6.5, 5.35, 5.9, IsGround);
    Result.Pillar = WorldShare(Shot, S, -0.55, 0.55, 6.15, 7.9, IsPillarGrey);
    Result.Ship = WorldShare(Shot, S, -6.6, 6.6, 5.9, 6.8, IsWhite).Passed;
    Result.White = CountWhere(Shot, 0, 0, Shot.Width, Shot.Height, IsWhite).Passed;
    return Result;
}

// Xvfb with a screen of the given size (e2e_support's is 1920 x 1080), on a free
// display it reports itself.
bool StartScreen(XServer *Server, int Width, int Height)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
    {
        return false;
    }
    pid_t Pid = fork();
    if (Pid == 0)
    {
        close(Pipe[0]);
        int Null = open("/dev/null", O_RDWR);
        dup2(Null, STDIN_FILENO);
        dup2(Null, STDOUT_FILENO);
        dup2(Null, STDERR_FILENO);
        std::string Fd = std::to_string(Pipe[1]);
        std::string Screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", Screen.c_str(), "-nolisten", "tcp",
               "-noreset", (char *)nullptr);
        _exit(127);
    }
    close(Pipe[1]);
    if (Pid < 0)
    {
        close(Pipe[0]);
        return false;
    }
    Server->Pid = Pid;
    std::string Number;
    pollfd Poll = {Pipe[0], POLLIN, 0};
    char Byte = 0;
    while (poll(&Poll, 1, (int)(HungSeconds * 1000)) > 0 && read(Pipe[0], &Byte, 1) == 1 && Byte != '\n')
    {
        Number += Byte;
    }
    close(Pipe[0]);
    if (Number.empty())
    {
        StopXServer(Server);
        return false;
    }
    Server->Display = atoi(Number.c_str());
    return true;
}

} // namespace

class WindowShapes : public ::testing::Test
{
  protected:
    XServer Server;
    std::string Bundle;
    HostProcess Host;
    std::string Window;

    void TearDown() override
    {
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
    }

    std::string LogText() { return ReadTextFile(Bundle + "/data/log.txt"); }

    // The host with the real game (or the probe), on a screen of the given size.
    void Launch(const std::string &Library, int ScreenWidth = 1920, int ScreenHeight = 1080)
    {
        ASSERT_TRUE(StartScreen(&Server, ScreenWidth, ScreenHeight)) << "Xvfb did not start";
        Bundle = MakeBundle(Library);
        ASSERT_FALSE(Bundle.empty());
        if (Library == KORVEL_PATH)
        {
            ASSERT_TRUE(CopyIntoBundleData(Bundle, GAME_DATA_DIRECTORY));
        }
        ASSERT_TRUE(StartHost(&Host, Bundle, Server.Display));
        ASSERT_TRUE(WaitUntil(HungSeconds, [&] { return !(Window = FindHostWindow(Server.Display)).empty(); }))
            << "no window; log: " << LogText();
        ASSERT_TRUE(FocusWindow(Server.Display, Window));
    }

    void Xdo(const std::vector<std::string> &Arguments)
    {
        EXPECT_TRUE(RunXdotool(Server.Display, Arguments)) << "xdotool " << Arguments[0];
    }

    // Screenshots until one meets Condition; the last one in *Shot. Bounded by
    // HungSeconds: the game draws a frame at a new size at once.
    bool WaitForPicture(Screenshot *Shot, const std::function<bool(const Screenshot &)> &Condition)
    {
        return WaitUntil(HungSeconds, [&] {
            int Status = 0;
            if (HostHasExited(&Host, &Status))
            {
                ADD_FAILURE() << "the game ended, status " << Status << "; log: " << LogText();
                return true;
            }
            return TakeScreenshot(Server.Display, Window, Bundle + "/shot.png", Shot) && Condition(*Shot);
        }) && Condition(*Shot);
    }

    void ExpectTheWholeViewIn(const Shape &S)
    {
        Screenshot Shot;
        bool Shown = WaitForPicture(&Shot, [&](const Screenshot &Taken) { return Look(Taken, S).Shows(); });
        Seen Last = Look(Shot, S);
        EXPECT_TRUE(Shown) << S.Name << " (" << S.Width << " x " << S.Height << "): " << Last;
        if (Shown && S.Keep)
        {
            std::string Command = "cp '" + Bundle + "/shot.png' '" SCREENSHOT_DIRECTORY "/" + S.Keep + "'";
            EXPECT_EQ(system(Command.c_str()), 0) << Command;
        }
        printf("%-12s %4d x %-4d picture %4d x %-4d at (%d, %d): %s\n", S.Name, S.Width, S.Height, S.PictureWidth,
               S.PictureHeight, S.Left, S.Top, Shown ? "the whole view, bars elsewhere" : "NOT SHOWN");
    }
};

TEST_F(WindowShapes, EveryShapeOfWindowShowsTheShipTheGroundAndThePillarWithBarsWhereTheShapeDiffers)
{
    ASSERT_NO_FATAL_FAILURE(Launch(KORVEL_PATH));
    for (const Shape &S : Windows)
    {
        Xdo({"windowsize", Window, std::to_string(S.Width), std::to_string(S.Height)});
        ExpectTheWholeViewIn(S);
    }

    // Paused, then made square: the same picture fitted, dimmed, PAUSED over it,
    // and the bars still nothing but bar (no stretched copy of the picture there).
    const Shape &Wide = Windows[3], &Square = Windows[5];
    Xdo({"windowsize", Window, std::to_string(Wide.Width), std::to_string(Wide.Height)});
    ExpectTheWholeViewIn(Wide);
    ASSERT_TRUE(FocusWindow(Server.Display, Window));
    Xdo({"key", "p"});
    Screenshot Shot;
    auto PausedIn = [&](const Shape &S) {
        return [&S](const Screenshot &Taken) {
            Measure Letters = CountWhere(Taken, S.Left, S.Top + S.PictureHeight / 3, S.Left + S.PictureWidth,
                                         S.Top + 2 * S.PictureHeight / 3, IsLetter);
            Measure Anywhere = CountWhere(Taken, 0, 0, Taken.Width, Taken.Height, IsLetter);
            return Taken.Width == S.Width && Taken.Height == S.Height && NonBarPixels(Taken, S) == 0 &&
                   Letters.Passed > 100 && Anywhere.Passed == Letters.Passed;
        };
    };
    EXPECT_TRUE(WaitForPicture(&Shot, PausedIn(Wide))) << "no paused picture at " << Wide.Name;
    Xdo({"windowsize", Window, std::to_string(Square.Width), std::to_string(Square.Height)});
    EXPECT_TRUE(WaitForPicture(&Shot, PausedIn(Square)))
        << "the paused picture at " << Square.Name << ": " << NonBarPixels(Shot, Square)
        << " pixels outside the picture not bar";
}

TEST_F(WindowShapes, FullscreenOnAScreenOfAnotherShapeShowsTheWholeViewWithBars)
{
    for (const Shape &S : Screens)
    {
        SCOPED_TRACE(S.Name);
        ASSERT_NO_FATAL_FAILURE(Launch(KORVEL_PATH, S.Width, S.Height));
        Xdo({"key", "alt+Return"});
        ExpectTheWholeViewIn(S);
        // The next screen is a server of its own.
        StopHost(&Host);
        StopXServer(&Server);
        RemoveBundle(Bundle);
        Bundle.clear();
    }
}

TEST_F(WindowShapes, TheMouseReachesTheGameInThePicturesPixelsFromItsBottomLeftCorner)
{
    ASSERT_NO_FATAL_FAILURE(Launch(PROBE_GAME_PATH));
    ProbeReader Probe = {Bundle + "/data/probe.txt", {}};
    // 21:9: the picture is 640 x 360, 100 pixels from the window's left edge.
    Xdo({"windowsize", Window, "840", "360"});
    ASSERT_TRUE(Probe.WaitForFrame(HungSeconds, 0, [](const ProbeFrame &F) { return F.Width == 640 && F.Height == 360; }))
        << "the game was not given the picture's size; log: " << LogText();
    WindowGeometry Geometry;
    ASSERT_TRUE(GetWindowGeometry(Server.Display, Window, &Geometry));
    const struct
    {
        int X, Y;     // in the window, from its top-left pixel
        float GameX, GameY;
        const char *Where;
    } Cases[] = {
        {100, 359, 0, 0, "the picture's bottom-left pixel"},
        {739, 0, 639, 359, "its top-right pixel"},
        {99, 200, -1, 159, "the left bar"},
        {740, 200, 640, 159, "the right bar"},
    };
    for (const auto &Case : Cases)
    {
        unsigned Before = Probe.LastFrame();
        Xdo({"mousemove", std::to_string(Geometry.X + Case.X), std::to_string(Geometry.Y + Case.Y)});
        ProbeFrame Last;
        EXPECT_TRUE(Probe.WaitForFrame(HungSeconds, Before, [&](const ProbeFrame &F) {
            Last = F;
            return F.MouseX == Case.GameX && F.MouseY == Case.GameY;
        })) << Case.Where << ": the game got " << Last.MouseX << ", " << Last.MouseY;
    }
}
