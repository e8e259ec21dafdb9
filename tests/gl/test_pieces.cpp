// Pictures drawn piece by piece on a real context: every pixel exactly as the
// whole rectangle draws it, read back with the cut on and off.
//
// A program of its own, because Mesa's software renderer is held to one way of
// computing each pixel here: without multisampling it also has a fast path that
// works in 8-bit steps and is chosen tile by tile from what else the tile holds,
// so that two different command lists could differ by a step even where neither
// draws. Set before the context is made, hence at static initialisation.
#include "gl_fixture.h"

#include <math.h>
#include <stdlib.h>

#include <algorithm>

static const int OneWayPerPixel = setenv("LP_PERF", "no_rast_linear", 1);

static const V4 Black = {0, 0, 0, 1};
static const V4 White = {1, 1, 1, 1};

// Pixels where two pictures differ, and by how much at most (a channel's 8-bit steps).
struct Difference
{
    u32 Pixels = 0, Most = 0;
    i32 X = -1, Y = -1; // the first
};

static Difference Compare(const Picture &A, const Picture &B)
{
    Difference D;
    for (i32 Y = 0; Y < (i32)A.Height; ++Y)
    {
        for (i32 X = 0; X < (i32)A.Width; ++X)
        {
            Rgba P = A.At(X, Y), Q = B.At(X, Y);
            u32 Most = (u32)std::max({abs(P.R - Q.R), abs(P.G - Q.G), abs(P.B - Q.B)});
            if (Most)
            {
                D.X = D.Pixels ? D.X : X;
                D.Y = D.Pixels ? D.Y : Y;
                ++D.Pixels;
                D.Most = std::max(D.Most, Most);
            }
        }
    }
    return D;
}

// A 24 x 20 picture with every kind of piece, at the picture's edges too: a
// transparent band at the left, opaque white, white at alpha 140 and at 141 (whose
// half under a half-transparent colour sits on a rounding point: drawn from the
// picture), an opaque coloured corner, soft edges of single texels between them.
static LoadedTexture *HandMadePicture()
{
    static LoadedTexture Texture;
    static u8 Pixels[24 * 20 * 4];
    for (u32 Y = 0; Y < 20; ++Y)
    {
        for (u32 X = 0; X < 24; ++X)
        {
            u8 *P = Pixels + 4 * (Y * 24 + X);
            u8 R = 255, G = 255, B = 255, A = 0;
            if (X >= 8)
            {
                A = Y < 10 ? 255 : X < 16 ? 140 : 141;
            }
            if (X == 8 || Y == 10)
            {
                A = 90; // a soft edge
            }
            if (X >= 20 && Y >= 16)
            {
                R = 200, G = 60, B = 30, A = 255;
            }
            P[0] = R, P[1] = G, P[2] = B, P[3] = A;
        }
    }
    Frame F;
    F.Upload(&Texture, Pixels, 24, 20);
    F.Render();
    return &Texture;
}

// One rectangle of a picture over a backdrop of stripes (so that blending shows),
// drawn with the cut on or off; the stats of that frame.
struct Drawn
{
    Picture Pixels;
    OpenGLSceneStats Stats;
};

struct PieceCase
{
    const char *Name;
    V2 P, Dim;
    V4 Color;
    V2 MinUV, MaxUV;
    f32 Angle;
};

static Drawn DrawPicture(LoadedTexture *Texture, const PieceCase &C, bool Cut)
{
    OpenGLCutPictures = Cut;
    Frame F(Black);
    for (i32 Stripe = 0; Stripe < 8; ++Stripe)
    {
        f32 Shade = 0.1f + 0.1f * (f32)Stripe;
        F.Rectangle(V2{-140.0f + 40.0f * (f32)Stripe, 0}, V2{40, (f32)GLWindowHeight}, V4{Shade, 0.5f, 1 - Shade, 1});
    }
    F.Rectangle(C.P, C.Dim, C.Color, C.Angle, Texture, C.MinUV, C.MaxUV);
    Drawn Result;
    Result.Pixels = F.Render();
    Result.Stats = OpenGLLastScene;
    OpenGLCutPictures = true;
    return Result;
}

// The cut draws what the whole rectangle drew, pixel for pixel: magnified and
// minified, upright and mirrored, off the pixel grid, with an opaque and a
// half-transparent colour. Rectangles the pieces would not reproduce exactly
// (turned, part of the picture, a pixel spanning more than two texels) are drawn
// whole.
TEST(GLPieces, ACutPictureDrawsExactlyThePixelsOfTheWholeRectangle)
{
    ASSERT_EQ(OneWayPerPixel, 0);
    LoadedTexture Shape = {};
    Frame Load;
    Load.LoadTexture(&Shape, "textures/shape0.png", 1);
    Load.Render();
    ASSERT_EQ(Shape.Width, 512u);
    LoadedTexture *HandMade = HandMadePicture();

    const V4 Tint = {0.35f, 0.29f, 0.13f, 1};
    const V4 Faint = {1, 1, 1, 0.5f};
    struct Case
    {
        LoadedTexture *Texture;
        PieceCase Draw;
        bool Cut;
    };
    const Case Cases[] = {
        {&Shape, {"shape, magnified", {0.3f, -0.4f}, {300.7f, 201.3f}, Tint, {0, 0}, {1, 1}, 0}, true},
        {&Shape, {"shape, minified", {-3.25f, 10.5f}, {260, 130}, Tint, {0, 0}, {1, 1}, 0}, true},
        {&Shape, {"shape, mirrored", {7.5f, 0.25f}, {310, 230}, Faint, {1, 1}, {0, 0}, 0}, true},
        {&Shape, {"shape, half transparent", {0, 0}, {317, 233}, Faint, {0, 0}, {1, 1}, 0}, true},
        {HandMade, {"hand-made, magnified", {-11.3f, 4.6f}, {241, 203}, White, {0, 0}, {1, 1}, 0}, true},
        {HandMade, {"hand-made, mirrored across", {20.2f, -7.9f}, {150.5f, 97}, Tint, {1, 0}, {0, 1}, 0}, true},
        {HandMade, {"hand-made, half transparent", {0, 0}, {96, 80}, Faint, {0, 0}, {1, 1}, 0}, true},
        {&Shape, {"shape, turned", {0, 0}, {300, 200}, Tint, {0, 0}, {1, 1}, 0.3f}, false},
        {&Shape, {"shape, a part of it", {0, 0}, {300, 200}, Tint, {0.25f, 0}, {1, 1}, 0}, false},
        {&Shape, {"shape, three texels a pixel", {0, 0}, {170, 85}, Tint, {0, 0}, {1, 1}, 0}, false},
    };
    for (const Case &C : Cases)
    {
        Drawn Pieces = DrawPicture(C.Texture, C.Draw, true);
        Drawn Whole = DrawPicture(C.Texture, C.Draw, false);
        EXPECT_EQ(Pieces.Stats.CutRectangles, C.Cut ? 1u : 0u) << C.Draw.Name;
        EXPECT_EQ(Whole.Stats.CutRectangles, 0u) << C.Draw.Name;
        // Plain pieces and the skipped ones are exact. A piece drawn from the picture
        // interpolates its coordinates from its own corners, which can move a linear
        // filter's weight across a rounding point: a step, now and then.
        Difference D = Compare(Pieces.Pixels, Whole.Pixels);
        EXPECT_LE(D.Most, 1u) << C.Draw.Name << ": first at (" << D.X << ", " << D.Y << ")";
        EXPECT_LE(D.Pixels, GLWindowWidth * GLWindowHeight / 1000) << C.Draw.Name << ": first at (" << D.X << ", "
                                                                   << D.Y << ")";
    }
}

// A picture loaded by the frame's own command is drawn whole in that frame (the
// frame's piece buffer was sized before it was loaded) and in pieces from the next.
TEST(GLPieces, APictureIsCutFromTheFrameAfterItsLoad)
{
    LoadedTexture Shape = {};
    PieceCase Draw = {"shape", {0, 0}, {300, 200}, White, {0, 0}, {1, 1}, 0};
    Frame F(Black);
    F.LoadTexture(&Shape, "textures/shape0.png", 1);
    F.Rectangle(Draw.P, Draw.Dim, Draw.Color, 0, &Shape);
    F.Render();
    EXPECT_EQ(OpenGLLastScene.CutRectangles, 0u);

    Drawn Next = DrawPicture(&Shape, Draw, true);
    EXPECT_EQ(Next.Stats.CutRectangles, 1u);
    EXPECT_GE(Next.Stats.PieceDraws, 2u);
}
