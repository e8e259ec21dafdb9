// test_picture_pieces.cpp - pictures cut into pieces, checked texel by texel against
// what the pieces promise: nothing a sample can see is left out, a plain piece is
// one value as far as its samples reach, an opaque piece is opaque that far, no two
// pieces overlap, and alike pieces follow each other.
#include "engine_picture_pieces.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

struct TestPicture
{
    const char *Name;
    u32 Width, Height;
    std::vector<u8> Texels; // RGBA

    const u8 *At(u32 X, u32 Y) const { return &Texels[4 * ((size_t)Y * Width + X)]; }
};

static u32 Noise(u32 *State)
{
    *State = *State * 1664525u + 1013904223u;
    return *State >> 8;
}

// A skyline of blocks in two values over clear sky with soft single-texel edges; a
// sky of bands; white with stepped alphas; scattered dots; a picture of one value.
static std::vector<TestPicture> Pictures()
{
    std::vector<TestPicture> Result;
    auto Make = [&](const char *Name, u32 Width, u32 Height, auto Texel) {
        TestPicture P = {Name, Width, Height, std::vector<u8>(4 * (size_t)Width * Height)};
        for (u32 Y = 0; Y < Height; ++Y)
        {
            for (u32 X = 0; X < Width; ++X)
            {
                Texel(X, Y, &P.Texels[4 * ((size_t)Y * Width + X)]);
            }
        }
        Result.push_back(P);
    };
    Make("skyline", 64, 40, [](u32 X, u32 Y, u8 *T) {
        u32 Height = 10 + (X / 9 * 7) % 20;
        u8 Alpha = Y < Height ? 255 : Y == Height ? 120 : 0;
        u8 Value = X % 9 < 4 ? 40 : 60;
        T[0] = T[1] = T[2] = Value, T[3] = Alpha;
    });
    Make("bands", 16, 48, [](u32, u32 Y, u8 *T) { T[0] = T[1] = T[2] = (u8)(200 + Y / 6), T[3] = 255; });
    Make("steps", 30, 30, [](u32 X, u32 Y, u8 *T) {
        u32 Edge = std::min(std::min(X, 29 - X), std::min(Y, 29 - Y));
        T[0] = 13, T[1] = 10, T[2] = 8, T[3] = Edge < 8 ? (u8)(12 * (4 - Edge / 2)) : 0;
    });
    u32 State = 99;
    Make("dots", 37, 23, [&](u32, u32, u8 *T) {
        bool Dot = Noise(&State) % 11 == 0;
        T[0] = 255, T[1] = 0, T[2] = 0, T[3] = Dot ? 255 : 0;
    });
    return Result;
}

// The texels within Reach of (X, Y), clipped to the picture.
template <typename F> static bool AllWithin(const TestPicture &P, u32 X, u32 Y, u32 Reach, F Test)
{
    for (u32 Ty = Y > Reach ? Y - Reach : 0; Ty <= Y + Reach && Ty < P.Height; ++Ty)
    {
        for (u32 Tx = X > Reach ? X - Reach : 0; Tx <= X + Reach && Tx < P.Width; ++Tx)
        {
            if (!Test(P.At(Tx, Ty)))
            {
                return false;
            }
        }
    }
    return true;
}

TEST(PicturePieces, KeepEverythingASampleCanSeeAndPromiseOnlyWhatHolds)
{
    static PicturePieces Pieces;
    for (const TestPicture &P : Pictures())
    {
        for (u32 Reach : {0u, 1u, 2u})
        {
            SCOPED_TRACE(std::string(P.Name) + ", reach " + std::to_string(Reach));
            CutPictureIntoPieces(P.Texels.data(), P.Width, P.Height, Reach, &Pieces);
            ASSERT_TRUE(Pieces.Cut);
            std::vector<int> Owner(P.Width * P.Height, -1);
            for (u32 Index = 0; Index < Pieces.Count; ++Index)
            {
                const PicturePiece &Piece = Pieces.Pieces[Index];
                ASSERT_LT(Piece.X0, Piece.X1);
                ASSERT_LT(Piece.Y0, Piece.Y1);
                ASSERT_LE(Piece.X1, P.Width);
                ASSERT_LE(Piece.Y1, P.Height);
                for (u32 Y = Piece.Y0; Y < Piece.Y1; ++Y)
                {
                    for (u32 X = Piece.X0; X < Piece.X1; ++X)
                    {
                        ASSERT_EQ(Owner[Y * P.Width + X], -1) << "pieces " << Owner[Y * P.Width + X] << " and "
                                                              << Index << " overlap at " << X << ", " << Y;
                        Owner[Y * P.Width + X] = (int)Index;
                        if (Piece.Fill == PictureFill_Plain)
                        {
                            ASSERT_TRUE(AllWithin(P, X, Y, Reach, [&](const u8 *T) { return !memcmp(T, Piece.Value, 4); }))
                                << "plain piece " << Index << " at " << X << ", " << Y;
                        }
                        if (Piece.Opaque)
                        {
                            ASSERT_TRUE(AllWithin(P, X, Y, Reach, [](const u8 *T) { return T[3] == 255; }))
                                << "opaque piece " << Index << " at " << X << ", " << Y;
                        }
                    }
                }
                if (Index > 0 && !SamePictureFill(Pieces.Pieces[Index - 1], Piece))
                {
                    for (u32 Later = Index + 1; Later < Pieces.Count; ++Later)
                    {
                        EXPECT_FALSE(SamePictureFill(Pieces.Pieces[Index - 1], Pieces.Pieces[Later]))
                            << "pieces alike with " << Index - 1 << " come after " << Index;
                    }
                }
            }
            // A texel left out sees only transparent texels.
            for (u32 Y = 0; Y < P.Height; ++Y)
            {
                for (u32 X = 0; X < P.Width; ++X)
                {
                    if (Owner[Y * P.Width + X] < 0)
                    {
                        ASSERT_TRUE(AllWithin(P, X, Y, Reach, [](const u8 *T) { return T[3] == 0; }))
                            << "left out at " << X << ", " << Y;
                    }
                }
            }
        }
    }
}

// A reach of one, by hand: a 6 x 1 picture, clear, clear, white, white, white,
// clear. Its second texel sees the white third; its fourth sees only white.
TEST(PicturePieces, AReachOfOneTexelWidensWhatIsDrawnFromThePicture)
{
    static PicturePieces Pieces;
    u8 Texels[6 * 4] = {};
    for (u32 X = 2; X < 5; ++X)
    {
        memset(Texels + 4 * X, 255, 4);
    }
    CutPictureIntoPieces(Texels, 6, 1, 1, &Pieces);
    ASSERT_TRUE(Pieces.Cut);
    ASSERT_EQ(Pieces.Count, 3u);
    const PicturePiece &Plain = Pieces.Pieces[0];
    EXPECT_EQ(Plain.Fill, PictureFill_Plain);
    EXPECT_EQ(Plain.X0, 3);
    EXPECT_EQ(Plain.X1, 4);
    EXPECT_TRUE(Plain.Opaque);
    for (u32 Index = 1; Index < 3; ++Index)
    {
        EXPECT_EQ(Pieces.Pieces[Index].Fill, PictureFill_Textured);
        EXPECT_FALSE(Pieces.Pieces[Index].Opaque);
    }
    EXPECT_EQ(Pieces.Pieces[1].X0 + Pieces.Pieces[2].X0, 1 + 4) << "the edges' pieces: texels 1 to 3 and 4 to 6";
}

// What is not worth cutting, or cannot be, is drawn whole; a picture clear all over
// is cut into nothing at all.
TEST(PicturePieces, ThePicturesNotWorthCuttingAreDrawnWhole)
{
    static PicturePieces Pieces;
    std::vector<u8> Solid(4 * 8 * 8, 200);
    std::vector<u8> Clear(4 * 8 * 8, 0);
    std::vector<u8> Checks(4 * 64 * 64);
    for (size_t Texel = 0; Texel < 64 * 64; ++Texel)
    {
        Checks[4 * Texel] = (u8)Texel, Checks[4 * Texel + 1] = (u8)(Texel >> 8), Checks[4 * Texel + 3] = 255;
    }
    std::vector<u8> Wide(4 * (MaxPictureWidth + 1), 255);
    struct Case
    {
        const char *Name;
        const u8 *Pixels;
        u32 Width, Height, Reach;
        bool Cut;
    } Cases[] = {
        {"one value all over", Solid.data(), 8, 8, 1, false},
        {"a piece for every texel, more than the table holds", Checks.data(), 64, 64, 0, false},
        {"wider than the widest picture cut", Wide.data(), MaxPictureWidth + 1, 1, 1, false},
        {"no pixels", nullptr, 8, 8, 1, false},
        {"clear all over", Clear.data(), 8, 8, 1, true},
    };
    for (const Case &C : Cases)
    {
        Pieces.Cut = !C.Cut;
        Pieces.Count = 99;
        CutPictureIntoPieces(C.Pixels, C.Width, C.Height, C.Reach, &Pieces);
        EXPECT_EQ(Pieces.Cut, C.Cut) << C.Name;
        EXPECT_EQ(Pieces.Count, 0u) << C.Name;
        EXPECT_EQ(Pieces.Width, C.Width) << C.Name;
    }
}
