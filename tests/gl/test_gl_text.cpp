// Fonts and text on a real context: the baked atlas, the pen, spaces, skipped
// codes and texts longer than one batch of glyphs.
#include "gl_fixture.h"
#include "e2e_support.h"

#include <math.h>

#include <algorithm>

static const V4 Black = {0, 0, 0, 1};
static const V4 White = {1, 1, 1, 1};

static LoadedFont *Font28()
{
    LoadedFont *Font = &World()->Commands.Fonts[0];
    if (!Font->TextureId)
    {
        Frame F;
        F.LoadFont(Font, "fonts/arial.ttf", 28);
        F.Render();
    }
    return Font;
}

static const stbtt_packedchar &Glyph(LoadedFont *Font, char C) { return Font->Glyphs[C - 33]; }

static Picture RenderText(const std::string &Chars, V2 P)
{
    Frame F(Black);
    F.Text(Font28(), P, 1, White, Chars);
    return F.Render();
}

static bool Lit(Rgba C) { return C.R > 60; }

// Lit columns of the picture, as window x, within [From, To).
static std::vector<i32> LitColumns(const Picture &P, i32 From, i32 To)
{
    std::vector<i32> Columns;
    for (i32 X = std::max(From, 0); X < std::min(To, (i32)P.Width); ++X)
    {
        for (i32 Y = 0; Y < (i32)P.Height; ++Y)
        {
            if (Lit(P.At(X, Y)))
            {
                Columns.push_back(X);
                break;
            }
        }
    }
    return Columns;
}

TEST(GLText, TheFontIsBakedIntoItsSlotThroughThePlatformsMemory)
{
    u64 Before = PlatformAllocationCount();
    LoadedFont *Font = Font28();
    ASSERT_NE(Font->TextureId, 0u);
    // The file, the atlas and the packer's own blocks (context, nodes, rectangles,
    // the rasteriser's per-glyph work) all come from the platform.
    EXPECT_GE(PlatformAllocationCount() - Before, 5u);
    for (char C = '!'; C <= '~'; ++C)
    {
        const stbtt_packedchar &G = Glyph(Font, C);
        EXPECT_GT(G.xadvance, 0) << C;
        EXPECT_LE(G.x1, 512) << C;
        EXPECT_LE(G.y1, 512) << C;
    }
    // Bigger glyphs for a bigger size.
    LoadedFont *Small = &World()->Commands.Fonts[1];
    Frame F;
    F.LoadFont(Small, "fonts/arial.ttf", 14);
    F.Render();
    EXPECT_LT(Glyph(Small, 'M').xadvance, Glyph(Font, 'M').xadvance);
}

TEST(GLText, ASpaceAdvancesByTheExclamationMarkBetweenTwoGlyphs)
{
    LoadedFont *Font = Font28();
    const V2 P = {-100, -10};
    const i32 Origin = (i32)GLWindowWidth / 2 + (i32)P.x;
    Picture Spaced = RenderText("A B", P);

    const stbtt_packedchar &A = Glyph(Font, 'A'), &B = Glyph(Font, 'B'), &Bang = Glyph(Font, '!');
    f32 PenB = A.xadvance + Bang.xadvance;
    i32 ALeft = Origin + (i32)floorf(A.xoff), ARight = Origin + (i32)ceilf(A.xoff2);
    i32 BLeft = Origin + (i32)floorf(PenB + B.xoff), BRight = Origin + (i32)ceilf(PenB + B.xoff2);
    ASSERT_LT(ARight, BLeft) << "the space leaves a gap";

    // A's glyph in A's box, B's in B's box, nothing between or outside them.
    std::vector<i32> Columns = LitColumns(Spaced, 0, (i32)GLWindowWidth);
    ASSERT_FALSE(Columns.empty());
    bool SeenA = false, SeenB = false;
    for (i32 X : Columns)
    {
        bool InA = X >= ALeft - 1 && X <= ARight;
        bool InB = X >= BLeft - 1 && X <= BRight;
        EXPECT_TRUE(InA || InB) << "lit column " << X << " outside both glyph boxes";
        SeenA |= InA;
        SeenB |= InB;
    }
    EXPECT_TRUE(SeenA);
    EXPECT_TRUE(SeenB);

    // Against "AB": everything from B on moves right by the advance of "!".
    Picture Joined = RenderText("AB", P);
    std::vector<i32> JoinedB = LitColumns(Joined, Origin + (i32)ceilf(A.xadvance) + 1, (i32)GLWindowWidth);
    std::vector<i32> SpacedB = LitColumns(Spaced, ARight + 1, (i32)GLWindowWidth);
    ASSERT_FALSE(JoinedB.empty());
    ASSERT_FALSE(SpacedB.empty());
    EXPECT_NEAR(SpacedB.back() - JoinedB.back(), Bang.xadvance, 1.0);
}

TEST(GLText, ControlAndHighCodesAreSkippedWithoutAdvanceAndZeroEndsTheText)
{
    Font28();
    Picture Plain = RenderText("AB", V2{-40, 0});
    Picture Coded = RenderText(std::string("A\n\x01\x7f\xff\x80") + "B", V2{-40, 0});
    EXPECT_EQ(memcmp(Plain.Pixels.data(), Coded.Pixels.data(), Plain.Pixels.size() * sizeof(Rgba)), 0);

    Picture Cut = RenderText(std::string("AB\0CD", 5), V2{-40, 0});
    EXPECT_EQ(memcmp(Plain.Pixels.data(), Cut.Pixels.data(), Plain.Pixels.size() * sizeof(Rgba)), 0);

    Picture Blank = RenderText("   \t\n", V2{-40, 0});
    EXPECT_TRUE(LitColumns(Blank, 0, (i32)GLWindowWidth).empty());
}

// Past the temporary buffer's 256 glyphs the text goes on: the last of 600
// glyphs is drawn where its pen puts it.
TEST(GLText, ATextLongerThanOneBatchDrawsEveryGlyph)
{
    LoadedFont *Font = Font28();
    std::string Chars(599, '.');
    Chars += 'M';
    f32 Run = 599 * Glyph(Font, '.').xadvance;
    // The run of dots ends at the window centre, where the M stands.
    Picture P = RenderText(Chars, V2{-Run, -10});
    const stbtt_packedchar &M = Glyph(Font, 'M');
    i32 Centre = (i32)GLWindowWidth / 2;
    std::vector<i32> Columns = LitColumns(P, Centre + (i32)ceilf(M.xoff) + 1, Centre + (i32)floorf(M.xoff2) - 1);
    EXPECT_GE(Columns.size(), 10u) << "the M after 599 dots is drawn";
    // And the dots of the last batches left of it.
    EXPECT_FALSE(LitColumns(P, 0, Centre - 20).empty());
}

TEST(GLText, AnUnreadableFontFileLogsAndLeavesTheSlotAsItWas)
{
    LoadedFont *Font = Font28();
    LoadedFont Before = *Font;
    size_t LogBefore = LogText().size();
    Frame F;
    F.LoadFont(Font, "fonts/missing.ttf", 20);
    F.Render();
    std::string Added = LogText().substr(LogBefore);
    EXPECT_NE(Added.find("Unable to read font file!\r\n"), std::string::npos) << Added;
    EXPECT_EQ(memcmp(&Before, Font, sizeof(LoadedFont)), 0);
}

// A damaged font file (cut short, or not a font at all) and a size the packer
// cannot use are refused with a line before anything reads the tables.
TEST(GLText, ADamagedFontFileOrAnUnusableSizeLogsAndLeavesTheSlotAsItWas)
{
    LoadedFont *Font = Font28();
    std::string Whole = ReadTextFile("fonts/arial.ttf");
    ASSERT_GT(Whole.size(), 4096u);
    ASSERT_TRUE(WriteWholeFile("fonts/cut.ttf", 4096, Whole.data()));
    ASSERT_TRUE(WriteWholeFile("fonts/text.ttf", 13, "not a font..."));
    struct Case
    {
        const char *File;
        f32 PixelHeight;
    };
    for (Case C : {Case{"fonts/cut.ttf", 20}, Case{"fonts/text.ttf", 20}, Case{"fonts/arial.ttf", 0},
                   Case{"fonts/arial.ttf", -5}, Case{"fonts/arial.ttf", NAN}, Case{"fonts/arial.ttf", 5000}})
    {
        LoadedFont Before = *Font;
        size_t LogBefore = LogText().size();
        Frame F;
        F.LoadFont(Font, C.File, C.PixelHeight);
        F.Render();
        std::string Added = LogText().substr(LogBefore);
        EXPECT_NE(Added.find(std::string(C.File) + "\r\nUnable to bake font!\r\n"), std::string::npos)
            << C.File << " at " << C.PixelHeight << ": " << Added;
        EXPECT_EQ(memcmp(&Before, Font, sizeof(LoadedFont)), 0);
    }
}
