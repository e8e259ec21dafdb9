// Fonts and text on a real context: the baked atlas, the pen, spaces, skipped
// codes, texts longer than one batch of glyphs, and font files refused before the
// glyph packer reads them.
#include "gl_fixture.h"
#include "e2e_support.h"

#include <math.h>

#include <algorithm>
#include <functional>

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

// Loads File into Font, which must be left as it was, and gives what the log gained.
static std::string LoadRefused(LoadedFont *Font, const char *File, f32 PixelHeight)
{
    LoadedFont Before = *Font;
    size_t LogBefore = LogText().size();
    Frame F;
    F.LoadFont(Font, File, PixelHeight);
    F.Render();
    EXPECT_EQ(memcmp(&Before, Font, sizeof(LoadedFont)), 0) << File << " at " << PixelHeight;
    return LogText().substr(LogBefore);
}

// The line after the file's name and "Unable to bake font!" in Logged ("" without
// those), which must be its last.
static std::string BakeRefusal(const std::string &Logged, const char *File)
{
    std::string Lines = std::string(File) + "\r\nUnable to bake font!\r\n";
    size_t At = Logged.find(Lines);
    if (At == std::string::npos)
    {
        return "";
    }
    std::string Reason = Logged.substr(At + Lines.size());
    EXPECT_EQ(Reason.find("\r\n"), Reason.size() - 2) << File << ": one line of reason, " << Reason;
    return Reason;
}

TEST(GLText, AnUnreadableFontFileLogsAndLeavesTheSlotAsItWas)
{
    std::string Added = LoadRefused(Font28(), "fonts/missing.ttf", 20);
    EXPECT_NE(Added.find("Unable to read font file!\r\n"), std::string::npos) << Added;
}

// A damaged font file (cut short, or not a font at all) and a size the packer
// cannot use are refused, with the reason, before the packer reads the file.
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
        const char *Reason;
    };
    for (Case C : {Case{"fonts/cut.ttf", 20, "The font's 'cmap' table runs past the end of the file"},
                   Case{"fonts/text.ttf", 20, "Not a TrueType font"},
                   Case{"fonts/arial.ttf", 0, "A font size of 0 pixels is not one the 512-pixel atlas takes"},
                   Case{"fonts/arial.ttf", -5, "A font size of -5 pixels"},
                   Case{"fonts/arial.ttf", NAN, "A font size of nan pixels"},
                   Case{"fonts/arial.ttf", 5000, "A font size of 5000 pixels"}})
    {
        std::string Reason = BakeRefusal(LoadRefused(Font, C.File, C.PixelHeight), C.File);
        EXPECT_NE(Reason.find(C.Reason), std::string::npos) << C.File << " at " << C.PixelHeight << ": " << Reason;
    }
}

static u32 BigU16(const std::string &F, size_t At) { return (u32)(u8)F[At] << 8 | (u8)F[At + 1]; }
static u32 BigU32(const std::string &F, size_t At) { return BigU16(F, At) << 16 | BigU16(F, At + 2); }

static void PutU16(std::string &F, size_t At, u32 Value)
{
    F[At] = (char)(Value >> 8);
    F[At + 1] = (char)Value;
}

static void PutU32(std::string &F, size_t At, u32 Value)
{
    PutU16(F, At, Value >> 16);
    PutU16(F, At + 2, Value);
}

// Where a table starts, from the directory.
static size_t Table(const std::string &F, const char *Tag, u32 *Length = nullptr)
{
    for (u32 Index = 0; Index < BigU16(F, 4); ++Index)
    {
        size_t Record = 12 + 16 * Index;
        if (F.compare(Record, 4, Tag) == 0)
        {
            if (Length)
            {
                *Length = BigU32(F, Record + 12);
            }
            return BigU32(F, Record + 8);
        }
    }
    ADD_FAILURE() << "no " << Tag;
    return 0;
}

static u32 GlyphOf(const std::string &F, char C)
{
    stbtt_fontinfo Info;
    EXPECT_TRUE(stbtt_InitFont(&Info, (const unsigned char *)F.data(), 0));
    return (u32)stbtt_FindGlyphIndex(&Info, C);
}

// The game's font keeps 32-bit glyph locations.
static size_t LocationOf(const std::string &F, u32 Glyph) { return Table(F, "loca") + 4 * Glyph; }
static size_t GlyphStart(const std::string &F, u32 Glyph) { return Table(F, "glyf") + BigU32(F, LocationOf(F, Glyph)); }

// Glyph G's data becomes one component, placed at 0, 0: glyph Component.
static void MakeComposite(std::string &F, u32 Glyph, u32 Component, u32 Flags = 2)
{
    size_t At = GlyphStart(F, Glyph);
    PutU16(F, At, 0xFFFF); // -1 contours: a composite
    PutU16(F, At + 10, Flags);
    PutU16(F, At + 12, Component);
    PutU16(F, At + 14, 0);
}

struct Damage
{
    const char *Name;
    std::function<void(std::string &)> Apply;
    const char *Reason; // a part of the reason's line
};

// The game's font with a few bytes changed inside its tables (the table directory
// intact) is refused before the packer reads it.
TEST(GLText, AFontDamagedInsideItsTablesIsRefusedWithTheReason)
{
    std::string Real = ReadTextFile("fonts/arial.ttf");
    ASSERT_GT(Real.size(), 100000u);
    ASSERT_EQ(BigU16(Real, Table(Real, "head") + 50), 1u) << "32-bit glyph locations";

    const Damage Damages[] = {
        {"a glyph's location past the glyph table",
         [](std::string &F) {
             u32 Length;
             Table(F, "glyf", &Length);
             PutU32(F, LocationOf(F, GlyphOf(F, 'A') + 1), Length + 4000);
         },
         "ends past the glyph table"},
        {"glyph locations out of order",
         [](std::string &F) { PutU32(F, LocationOf(F, GlyphOf(F, 'A')), BigU32(F, LocationOf(F, GlyphOf(F, 'A') + 1)) + 2); },
         "starts after the next glyph"},
        {"contour ends that decrease",
         [](std::string &F) {
             size_t Ends = GlyphStart(F, GlyphOf(F, 'B')) + 10;
             PutU16(F, Ends + 2, BigU16(F, Ends) - 1);
         },
         "its contour ends do not increase"},
        {"a composite glyph that contains itself",
         [](std::string &F) { MakeComposite(F, GlyphOf(F, 'C'), GlyphOf(F, 'C')); }, "it contains itself"},
        {"two composite glyphs that contain each other",
         [](std::string &F) {
             MakeComposite(F, GlyphOf(F, 'E'), GlyphOf(F, 'F'));
             MakeComposite(F, GlyphOf(F, 'F'), GlyphOf(F, 'E'));
         },
         "which contains it"},
        {"a component placed by matching points",
         [](std::string &F) { MakeComposite(F, GlyphOf(F, 'G'), GlyphOf(F, 'O'), 0); }, "placed by matching points"},
        {"a component list running past its glyph",
         [](std::string &F) {
             u32 Glyph = GlyphOf(F, 'H');
             MakeComposite(F, Glyph, GlyphOf(F, 'O'), 2 | 0x20); // "more" on the last one there is room for
             PutU32(F, LocationOf(F, Glyph + 1), BigU32(F, LocationOf(F, Glyph)) + 16);
         },
         "its component list runs past its data"},
        {"a box with xMin above xMax",
         [](std::string &F) {
             size_t At = GlyphStart(F, GlyphOf(F, 'D'));
             u32 XMin = BigU16(F, At + 2);
             PutU16(F, At + 2, BigU16(F, At + 6));
             PutU16(F, At + 6, XMin);
         },
         "its box is inside out"},
        {"an outline outside its box",
         [](std::string &F) {
             size_t At = GlyphStart(F, GlyphOf(F, 'M'));
             PutU16(F, At + 6, BigU16(F, At + 2) + 10);
         },
         "leaves its box"},
        {"points running past the glyph's data",
         [](std::string &F) {
             size_t At = GlyphStart(F, GlyphOf(F, 'P'));
             u32 Contours = BigU16(F, At);
             PutU16(F, At + 10 + 2 * Contours, 0x4000); // instructions far longer than the glyph
         },
         "its points run past its data"},
        {"a character map subtable running past the file",
         [](std::string &F) {
             size_t Map = Table(F, "cmap");
             for (u32 Index = 0; Index < BigU16(F, Map + 2); ++Index)
             {
                 PutU32(F, Map + 4 + 8 * Index + 4, (u32)(F.size() - Map - 2));
             }
         },
         "character map subtable lies outside its table"},
        {"a character map subtable with too many segments",
         [](std::string &F) {
             size_t Map = Table(F, "cmap");
             for (u32 Index = 0; Index < BigU16(F, Map + 2); ++Index)
             {
                 size_t Subtable = Map + BigU32(F, Map + 4 + 8 * Index + 4);
                 if (BigU16(F, Subtable) == 4)
                 {
                     PutU16(F, Subtable + 6, 0xFFFE);
                 }
             }
         },
         "(format 4) runs past its table"},
        {"a glyph number past the font's glyphs", [](std::string &F) { PutU16(F, Table(F, "maxp") + 4, 10); },
         "past the 10 glyphs it has"},
        {"no horizontal metrics", [](std::string &F) { PutU16(F, Table(F, "hhea") + 34, 0); },
         "horizontal metrics have no advance"},
        {"an ascent at the descent",
         [](std::string &F) { PutU16(F, Table(F, "hhea") + 4, BigU16(F, Table(F, "hhea") + 6)); },
         "is not above its descent"},
        {"glyphs too large for the atlas", [](std::string &F) {
             PutU16(F, Table(F, "hhea") + 4, 1);
             PutU16(F, Table(F, "hhea") + 6, 0);
         },
         "more than the 512 x 512 atlas has"},
        {"glyph locations in an unknown format", [](std::string &F) { PutU16(F, Table(F, "head") + 50, 2); },
         "glyph locations are in format 2"},
        {"CFF outlines", [](std::string &F) { F.replace(0, 4, "OTTO"); }, "only TrueType outlines are read"},
    };

    LoadedFont *Font = &World()->Commands.Fonts[1];
    for (const Damage &D : Damages)
    {
        std::string File = Real;
        D.Apply(File);
        ASSERT_NE(File, Real) << D.Name;
        ASSERT_TRUE(WriteWholeFile("fonts/damaged.ttf", (u32)File.size(), File.data()));
        std::string Reason = BakeRefusal(LoadRefused(Font, "fonts/damaged.ttf", 28), "fonts/damaged.ttf");
        EXPECT_NE(Reason.find(D.Reason), std::string::npos) << D.Name << ": " << Reason;
    }

    // The file as it is still bakes, without a line.
    size_t LogBefore = LogText().size();
    Frame Load;
    Load.LoadFont(Font, "fonts/arial.ttf", 28);
    Load.Render();
    EXPECT_EQ(LogText().substr(LogBefore), "");
    EXPECT_NE(Font->TextureId, 0u);
    EXPECT_GT(Font->Glyphs['A' - 33].xadvance, 10.0f);
}
