// test_host_picture.cpp - the game's picture in the window (where it lies for
// every shape of window, and a recorded picture in another window), the mouse as
// the game receives it there, and the figures of the frame-time graph.
#include "host.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

static std::ostream &operator<<(std::ostream &Out, const PictureRect &Rect)
{
    return Out << "{" << Rect.X << ", " << Rect.Y << ", " << Rect.Width << " x " << Rect.Height << "}";
}

static bool operator==(const PictureRect &A, const PictureRect &B)
{
    return A.X == B.X && A.Y == B.Y && A.Width == B.Width && A.Height == B.Height;
}

// Worked out by hand: the side that fills the window, the other to the nearest
// pixel (a half up), the bars halved with the odd pixel to the right or top.
TEST(GamePicture, IsTheLargest16By9RectangleTheWindowHoldsCentred)
{
    const struct
    {
        u32 Width, Height;
        PictureRect Expected;
        const char *Why;
    } Cases[] = {
        {1280, 720, {0, 0, 1280, 720}, "16:9: the whole window"},
        {1920, 1080, {0, 0, 1920, 1080}, "16:9 full HD"},
        {640, 360, {0, 0, 640, 360}, "16:9 small"},
        {1280, 800, {0, 40, 1280, 720}, "16:10: bars above and below"},
        {1920, 1200, {0, 60, 1920, 1080}, "16:10 screen"},
        {1920, 800, {249, 0, 1422, 800}, "wide: 1422.2 across, bars left and right"},
        {1600, 500, {355, 0, 889, 500}, "wider: 888.9 rounds up"},
        {2560, 1080, {320, 0, 1920, 1080}, "21:9 screen"},
        {1080, 1080, {0, 236, 1080, 608}, "square: 607.5 rounds up"},
        {540, 900, {0, 298, 540, 304}, "tall: 303.75"},
        {360, 640, {0, 218, 360, 203}, "9:16: 202.5"},
        {1366, 768, {0, 0, 1365, 768}, "a laptop screen a third of a pixel wider than 16:9"},
        {1281, 720, {0, 0, 1280, 720}, "one column more: the bar pixel on the right"},
        {1280, 721, {0, 0, 1280, 720}, "one row more: the bar pixel on top"},
        {1, 1, {0, 0, 1, 1}, "one pixel"},
        {1, 500, {0, 249, 1, 1}, "one column"},
        {500, 1, {249, 0, 2, 1}, "one row: 1.78 across"},
        {0, 0, {0, 0, 0, 0}, "no window"},
        {0, 720, {0, 0, 0, 0}, "no width"},
        {1280, 0, {0, 0, 0, 0}, "no height"},
        {4294967295u, 4294967295u, {0, 939524096u, 4294967295u, 2415919103u}, "the largest size, without overflow"},
    };
    for (const auto &Case : Cases)
    {
        PictureRect Rect = FitGamePicture(Case.Width, Case.Height);
        EXPECT_EQ(Rect, Case.Expected) << Case.Width << " x " << Case.Height << ": " << Case.Why;
        EXPECT_LE((u64)Rect.X + Rect.Width, Case.Width) << Case.Why;
        EXPECT_LE((u64)Rect.Y + Rect.Height, Case.Height) << Case.Why;
    }
}

// A replay plays the size it recorded (16:9 from a window sized so, or the client
// size of a recording made before), fitted into the window it plays in.
TEST(GamePicture, ARecordedPictureOfAnyShapeIsFittedIntoTheWindowItPlaysIn)
{
    const struct
    {
        u32 PictureWidth, PictureHeight, Width, Height;
        PictureRect Expected;
    } Cases[] = {
        {1280, 720, 640, 480, {0, 60, 640, 360}},     // made smaller, bars above and below
        {640, 360, 1920, 1080, {0, 0, 1920, 1080}},   // made larger, the whole window
        {1280, 720, 1280, 720, {0, 0, 1280, 720}},    // as recorded
        {1000, 700, 1280, 720, {125, 0, 1029, 720}},  // an older 10:7 recording: 1028.6 across
        {1280, 800, 1280, 720, {64, 0, 1152, 720}},   // an older 16:10 one
        {1280, 720, 0, 0, {0, 0, 0, 0}},              // no window
        {0, 0, 1280, 720, {0, 0, 0, 0}},              // a frame recorded without a window
    };
    for (const auto &Case : Cases)
    {
        EXPECT_EQ(FitPicture(Case.PictureWidth, Case.PictureHeight, Case.Width, Case.Height), Case.Expected)
            << Case.PictureWidth << " x " << Case.PictureHeight << " in " << Case.Width << " x " << Case.Height;
    }
    // A picture fitted for a window is that same rectangle when fitted again.
    const u32 Windows[][2] = {{1920, 800}, {1080, 1080}, {1366, 768}, {540, 900}, {1, 500}, {500, 1}};
    for (const auto &Window : Windows)
    {
        PictureRect Game = FitGamePicture(Window[0], Window[1]);
        EXPECT_EQ(FitPicture(Game.Width, Game.Height, Window[0], Window[1]), Game) << Window[0] << " x " << Window[1];
    }
}

// The cursor in client pixels from the top-left corner, as the window system
// gives it; the game gets it in its picture's pixels from the bottom-left one.
TEST(GamePicture, TheMouseIsInThePicturesPixelsFromItsBottomLeftCornerAndOutsideItOnABar)
{
    const struct
    {
        u32 Width, Height;
        i32 X, Y;
        f32 ExpectedX, ExpectedY;
        const char *Where;
    } Cases[] = {
        // 1920 x 800: the picture is 1422 x 800, 249 pixels from the left.
        {1920, 800, 249, 799, 0, 0, "the picture's bottom-left pixel"},
        {1920, 800, 1670, 0, 1421, 799, "its top-right pixel"},
        {1920, 800, 248, 799, -1, 0, "the left bar's last column"},
        {1920, 800, 1671, 0, 1422, 799, "the right bar's first column"},
        {1920, 800, 0, 400, -249, 399, "the window's left edge"},
        {1920, 800, 960, 810, 711, -11, "below the window"},
        // 1080 x 1080: the picture is 1080 x 608, 236 pixels from the bottom.
        {1080, 1080, 0, 843, 0, 0, "the picture's bottom-left pixel"},
        {1080, 1080, 1079, 236, 1079, 607, "its top-right pixel"},
        {1080, 1080, 0, 844, 0, -1, "the bottom bar's first row"},
        {1080, 1080, 540, 235, 540, 608, "the top bar's last row"},
        {1080, 1080, -5, -2, -5, 845, "above and left of the window"},
        // 16:9: the whole window, as the game always had it.
        {1280, 720, 0, 719, 0, 0, "the bottom-left pixel"},
        {1280, 720, 1279, 0, 1279, 719, "the top-right pixel"},
        // No window: no picture, the cursor outside it anywhere.
        {0, 0, 3, 0, 3, -1, "a 0 x 0 window"},
    };
    GameInput Previous = {};
    for (const auto &Case : Cases)
    {
        GameInput Input = {};
        SampleMouse(&Input, &Previous, Case.X, Case.Y, 0, Case.Height, FitGamePicture(Case.Width, Case.Height));
        EXPECT_EQ(Input.MouseP.x, Case.ExpectedX) << Case.Width << " x " << Case.Height << ", " << Case.Where;
        EXPECT_EQ(Input.MouseP.y, Case.ExpectedY) << Case.Width << " x " << Case.Height << ", " << Case.Where;
    }
}

TEST(FrameTimeGraphFigures, MinimumMedianAndMaximumOfTheFramesHeld)
{
    const struct
    {
        std::vector<f32> Milliseconds;
        f32 Min, Median, Max;
        const char *Why;
    } Cases[] = {
        {{}, 0, 0, 0, "no frame yet"},
        {{16.7f}, 16.7f, 16.7f, 16.7f, "one frame"},
        {{33.4f, 16.6f, 16.8f}, 16.6f, 16.8f, 33.4f, "an odd count: the middle one"},
        {{20, 16, 18, 17}, 16, 17.5f, 20, "an even count: the mean of the middle two"},
        {{16.7f, 16.7f, 50, 16.7f, 16.7f}, 16.7f, 16.7f, 50, "one hitch does not move the median"},
    };
    for (const auto &Case : Cases)
    {
        FrameTimeGraph Graph = {};
        for (f32 Value : Case.Milliseconds)
        {
            RecordFrameTime(&Graph, Value / 1000.0f);
        }
        FrameTimeSummary Summary = SummariseFrameTimes(&Graph);
        EXPECT_NEAR(Summary.Min * 1000, Case.Min, 1e-3) << Case.Why;
        EXPECT_NEAR(Summary.Median * 1000, Case.Median, 1e-3) << Case.Why;
        EXPECT_NEAR(Summary.Max * 1000, Case.Max, 1e-3) << Case.Why;
    }
}

TEST(FrameTimeGraphFigures, HoldTheLastTwoSecondsOnly)
{
    // 130 frames: ten slow ones first, then 120 at 16 to 17.19 ms. The slow ones
    // have given way; the ring holds exactly the last 120.
    FrameTimeGraph Graph = {};
    for (u32 Frame = 0; Frame < 10; ++Frame)
    {
        RecordFrameTime(&Graph, 0.1f);
    }
    for (u32 Frame = 0; Frame < 120; ++Frame)
    {
        RecordFrameTime(&Graph, (16.0f + 0.01f * (f32)((Frame * 7) % 120)) / 1000.0f);
    }
    EXPECT_EQ(Graph.Count, 120u);
    FrameTimeSummary Summary = SummariseFrameTimes(&Graph);
    EXPECT_NEAR(Summary.Min * 1000, 16.0, 1e-3);
    EXPECT_NEAR(Summary.Max * 1000, 17.19, 1e-3);
    EXPECT_NEAR(Summary.Median * 1000, 16.595, 1e-3); // between 16.59 and 16.60
}
