// The game's picture fitted into a window of another shape, on a real context:
// the bars in their colour and nothing of the list in them, the paused picture
// drawn again at a new size and before any frame, the playback marker and the
// frame-time graph, all read back.
#include "gl_fixture.h"
#include "host_gamepad.h"

#include <functional>
#include <utility>

static const V4 Blue = {0, 0, 1, 1};
static const V4 Red = {1, 0, 0, 1};
static const V4 White = {1, 1, 1, 1};

// The bar colour as it arrives in 8 bits.
static bool IsBar(Rgba C) { return SameColor(C, PictureBarColor); }

// Pixels of the region [0, Width) x [0, Height) of a buffer, row 0 at the bottom.
// The paused picture presents itself; Mesa's software path keeps the back buffer
// as it was drawn across the swap, so it is read from there.
static Picture ReadBack(GLenum Buffer, u32 Width, u32 Height)
{
    Picture Result;
    Result.Width = Width;
    Result.Height = Height;
    Result.Pixels.resize((size_t)Width * Height);
    glFinish();
    glReadBuffer(Buffer);
    glReadPixels(0, 0, (GLsizei)Width, (GLsizei)Height, GL_RGBA, GL_UNSIGNED_BYTE, Result.Pixels.data());
    glReadBuffer(GL_BACK);
    return Result;
}

// Counts the pixels of [X0, X1) x [Y0, Y1) for which Test holds.
static int CountIn(const Picture &P, i32 X0, i32 Y0, i32 X1, i32 Y1, const std::function<bool(Rgba)> &Test)
{
    int Count = 0;
    for (i32 Y = Y0; Y < Y1; ++Y)
    {
        for (i32 X = X0; X < X1; ++X)
        {
            Count += Test(P.At(X, Y));
        }
    }
    return Count;
}

// Outside Rect every pixel is the bar colour; the first one that is not, or "".
static std::string FirstNonBarOutside(const Picture &P, PictureRect Rect)
{
    for (i32 Y = 0; Y < (i32)P.Height; ++Y)
    {
        for (i32 X = 0; X < (i32)P.Width; ++X)
        {
            bool In = X >= (i32)Rect.X && X < (i32)(Rect.X + Rect.Width) && Y >= (i32)Rect.Y &&
                      Y < (i32)(Rect.Y + Rect.Height);
            if (!In && !IsBar(P.At(X, Y)))
            {
                Rgba C = P.At(X, Y);
                return "(" + std::to_string(X) + ", " + std::to_string(Y) + ") is " + std::to_string(C.R) + "," +
                       std::to_string(C.G) + "," + std::to_string(C.B);
            }
        }
    }
    return "";
}

// A game picture of PictureWidth x PictureHeight in the GL window, whose world
// reaches past the picture on every side (as the game's background does): blue
// from far left to 5/16 of the picture's width right of its centre, red only right
// of the picture, the clear colour white between.
static void PushWideWorld(Frame *F, u32 PictureWidth, u32 PictureHeight)
{
    F->Commands->WindowWidth = PictureWidth;
    F->Commands->WindowHeight = PictureHeight;
    OpenGLUpdateView(F->Commands, F->Width, F->Height);
    f32 HalfWidth = 0.5f * (f32)PictureWidth, BlueEdge = 0.3125f * (f32)PictureWidth;
    F->Rectangle(V2{BlueEdge - 2 * HalfWidth, 0}, V2{4 * HalfWidth, 4.0f * PictureHeight}, Blue);
    F->Rectangle(V2{3 * HalfWidth, 0}, V2{2 * HalfWidth, 4.0f * PictureHeight}, Red);
}

TEST(GLPicture, AWindowOfAnotherShapeShowsThePictureFittedWithBarsAndNothingOfTheListInThem)
{
    // A 16:9 picture in the 4:3 window: 320 x 180, 30 rows of bar below and above,
    // drawn one to one. Then a smaller recorded picture scaled up to the same place.
    const struct
    {
        u32 PictureWidth, PictureHeight;
        f32 Scale;
    } Cases[] = {{320, 180, 1.0f}, {160, 90, 2.0f}};
    const PictureRect Fitted = {0, 30, 320, 180};
    for (const auto &Case : Cases)
    {
        Frame F(White);
        PushWideWorld(&F, Case.PictureWidth, Case.PictureHeight);
        Picture P = F.Render();
        EXPECT_EQ(FirstNonBarOutside(P, Fitted), "") << Case.PictureWidth << " x " << Case.PictureHeight;
        // Inside: blue up to 5/16 of the picture right of the centre, then white.
        i32 Edge = 160 + (i32)(0.3125f * Case.PictureWidth * Case.Scale);
        EXPECT_EQ(CountIn(P, 0, 30, Edge, 210, [](Rgba C) { return SameColor(C, Blue); }), Edge * 180);
        EXPECT_EQ(CountIn(P, Edge, 30, 320, 210, [](Rgba C) { return SameColor(C, White); }), (320 - Edge) * 180);
        EXPECT_EQ(CountIn(P, 0, 0, 320, 240, [](Rgba C) { return SameColor(C, Red); }), 0);
    }
}

// The font a game loads in its first frame, as the game loads its larger one.
static LoadedFont *GameFont(Frame *F)
{
    LoadedFont *Font = &F->Commands->Fonts[1];
    if (!Font->TextureId)
    {
        F->LoadFont(Font, "fonts/arial.ttf", 28);
    }
    return Font;
}

TEST(GLPicture, ThePausedPictureAtANewSizeIsTheSameFittedPictureDimmedWithPaused)
{
    // The last frame, drawn as the loop draws it: 16:9 in the 320 x 240 window.
    Frame F(White);
    F.Commands->FocalLength = 1.0f;
    GameFont(&F);
    PushWideWorld(&F, 320, 180);
    F.Render();

    // Paused, and the window made 240 x 240: the same picture in 240 x 135, 52
    // rows from the bottom, three quarters the size, dimmed to half.
    PausedPicture Paused = {};
    DrawPausedPicture(&Paused, F.Commands, 240, 240);
    Picture P = ReadBack(GL_BACK, 240, 240);
    const PictureRect Fitted = {0, 52, 240, 135};
    EXPECT_EQ(FirstNonBarOutside(P, Fitted), "");
    Rgba DimBlue = {0, 0, 128, 255}, DimWhite = {128, 128, 128, 255};
    // Blue up to 100 picture pixels right of the centre: 195 here. Below the word.
    EXPECT_EQ(CountIn(P, 0, 52, 190, 95, [&](Rgba C) { return SameColor(C, DimBlue); }), 190 * 43);
    EXPECT_EQ(CountIn(P, 200, 52, 240, 95, [&](Rgba C) { return SameColor(C, DimWhite); }), 40 * 43);
    EXPECT_EQ(CountIn(P, 0, 0, 240, 240, [](Rgba C) { return C.R > 100 && C.G < 60; }), 0) << "red from past the picture";
    // The word's white letters in the middle, nowhere else.
    auto Letter = [](Rgba C) { return C.R > 200 && C.G > 200 && C.B > 200; };
    EXPECT_GT(CountIn(P, 0, 95, 240, 145, Letter), 300);
    EXPECT_EQ(CountIn(P, 0, 0, 240, 240, Letter), CountIn(P, 0, 95, 240, 145, Letter));

    // Drawn at any size the window may report, none at all and past what the
    // driver takes included, and then at this size again: the same picture (the
    // list is left as it was).
    const u32 Sizes[][2] = {{0, 0}, {1, 1}, {0, 240}, {32767, 32767}, {4294967295u, 1}};
    for (const auto &Size : Sizes)
    {
        DrawPausedPicture(&Paused, F.Commands, Size[0], Size[1]);
    }
    DrawPausedPicture(&Paused, F.Commands, 240, 240);
    Picture Again = ReadBack(GL_BACK, 240, 240);
    int Differ = 0;
    for (size_t Index = 0; Index < P.Pixels.size(); ++Index)
    {
        Differ += !SameColor(P.Pixels[Index], Again.Pixels[Index]);
    }
    EXPECT_EQ(Differ, 0);
}

TEST(GLPicture, PausedBeforeAnyFrameClosedAListShowsTheBarsAndPausedOnly)
{
    // No font of the game's is loaded yet either: the host loads its own.
    RenderCommands *Commands = &World()->Commands;
    // As at start-up before the first frame: no list closed (its end null), the
    // cursor anywhere, and no frame's size yet, or one from before.
    const u32 Sizes[][2] = {{0, 0}, {1280, 720}};
    for (const auto &Size : Sizes)
    {
        Commands->PushBufferEnd = 0;
        Commands->PushBufferAt = Commands->PushBufferBase + 100;
        Commands->WindowWidth = Size[0];
        Commands->WindowHeight = Size[1];
        PausedPicture Paused = {};
        DrawPausedPicture(&Paused, Commands, 320, 240);
        Picture P = ReadBack(GL_BACK, 320, 240);
        auto Letter = [](Rgba C) { return C.R > 200 && C.G > 200 && C.B > 200; };
        int Letters = CountIn(P, 0, 0, 320, 240, Letter);
        EXPECT_GT(Letters, 300) << "the word PAUSED";
        EXPECT_EQ(CountIn(P, 0, 90, 320, 150, Letter), Letters) << "in the middle";
        // Everything else is bar (and the letters' soft edges between the two).
        EXPECT_EQ(CountIn(P, 0, 0, 320, 90, IsBar), 320 * 90);
        EXPECT_EQ(CountIn(P, 0, 150, 320, 240, IsBar), 320 * 90);
        EXPECT_EQ(Commands->WindowWidth, Size[0]) << "the game's size is left as it was";
    }
    // Nor at no size at all.
    Commands->PushBufferEnd = 0;
    PausedPicture Paused = {};
    DrawPausedPicture(&Paused, Commands, 0, 0);
    EXPECT_EQ(Commands->PushBufferEnd, Commands->PushBufferBase);
}

TEST(GLPicture, ThePlaybackMarkerStandsInThePicturesTopRightCorner)
{
    // The game's font, loaded by a frame of its own before.
    {
        Frame Loading;
        GameFont(&Loading);
        Loading.Render();
    }
    // A 16:9 picture in the 4:3 window: its top-right corner is at (320, 210).
    Frame F(Blue);
    F.Commands->WindowWidth = 320;
    F.Commands->WindowHeight = 180;
    OpenGLUpdateView(F.Commands, F.Width, F.Height);
    EndCommandList(F.Commands);
    AppendPlaybackMarker(F.Commands, PlaybackMarkerReplay);
    OpenGLRenderScene(F.Commands);
    Picture P = ReadBack(GL_BACK, 320, 240);
    BackendSwapBuffers();

    auto Amber = [](Rgba C) { return C.R > 180 && C.G > 120 && C.G < 230 && C.B < 100; };
    int Word = CountIn(P, 0, 0, 320, 240, Amber);
    EXPECT_GT(Word, 60) << "the word REPLAY";
    // Within 10 pixels of the corner, 14-pixel capitals and their padding.
    EXPECT_EQ(CountIn(P, 200, 170, 311, 201, Amber), Word);
    EXPECT_EQ(FirstNonBarOutside(P, {0, 30, 320, 180}), "");
}

// The columns a colour spans in a region: from the first to past the last; 0, 0 without it.
static std::pair<i32, i32> ColumnsIn(const Picture &P, i32 X0, i32 Y0, i32 X1, i32 Y1,
                                     const std::function<bool(Rgba)> &Test)
{
    i32 First = X1, Last = X0 - 1;
    for (i32 X = X0; X < X1; ++X)
    {
        if (CountIn(P, X, Y0, X + 1, Y1, Test))
        {
            First = X < First ? X : First;
            Last = X;
        }
    }
    return Last < First ? std::pair<i32, i32>{0, 0} : std::pair<i32, i32>{First, Last + 1};
}

// A blue 16:9 frame of 320 x 180 in the 4:3 window (from y = 30), its list closed,
// then what the host appends to it, drawn and read back.
static Picture PictureWithHostMark(const std::function<void(RenderCommands *)> &Append)
{
    Frame F(Blue);
    F.Commands->WindowWidth = 320;
    F.Commands->WindowHeight = 180;
    OpenGLUpdateView(F.Commands, F.Width, F.Height);
    EndCommandList(F.Commands);
    Append(F.Commands);
    OpenGLRenderScene(F.Commands);
    Picture P = ReadBack(GL_BACK, 320, 240);
    BackendSwapBuffers();
    return P;
}

TEST(GLPicture, TheVolumeLevelStandsAtThePicturesTopCentreInPlayAndWhilePaused)
{
    {
        Frame Loading;
        GameFont(&Loading);
        Loading.Render();
    }
    // The 16:9 picture in the 4:3 window: its top edge at y = 210, its centre at x = 160.
    auto Amber = [](Rgba C) { return C.R > 180 && C.G > 120 && C.G < 230 && C.B < 100; };
    auto Everywhere = [&](const Picture &P) { return CountIn(P, 0, 0, 320, 240, Amber); };
    const struct
    {
        OutputVolume Volume;
        const char *Word;
    } Cases[] = {{{7, false, VolumeShownPictures}, "Volume 70%"}, {{7, true, VolumeShownPictures}, "Muted"}};
    i32 Widths[2] = {};
    for (u32 Index = 0; Index < 2; ++Index)
    {
        HostVolume = Cases[Index].Volume;
        Picture P = PictureWithHostMark([](RenderCommands *Commands) { AppendVolumeLevel(&HostVolume, Commands); });

        // 14-pixel capitals on their box 10 pixels below the top, centred across.
        int Word = Everywhere(P);
        EXPECT_GT(Word, 40) << Cases[Index].Word;
        EXPECT_EQ(CountIn(P, 0, 170, 320, 201, Amber), Word) << Cases[Index].Word;
        std::pair<i32, i32> Columns = ColumnsIn(P, 0, 170, 320, 201, Amber);
        EXPECT_NEAR(0.5 * (Columns.first + Columns.second), 160.0, 3.0) << Cases[Index].Word;
        Widths[Index] = Columns.second - Columns.first;
        EXPECT_EQ(HostVolume.PicturesLeft, VolumeShownPictures - 1) << "this picture counted";
        EXPECT_EQ(FirstNonBarOutside(P, {0, 30, 320, 180}), "");
    }
    EXPECT_GT(Widths[0], Widths[1] + 15) << "Volume 70% is the longer word than Muted";

    // Paused: the last frame's picture with PAUSED in the middle and the level at
    // the top, counted in no picture of play.
    Frame F(Blue);
    F.Commands->FocalLength = 1.0f;
    F.Commands->WindowWidth = 320;
    F.Commands->WindowHeight = 180;
    OpenGLUpdateView(F.Commands, F.Width, F.Height);
    F.Render();
    PausedPicture Paused = {};
    DrawPausedPicture(&Paused, F.Commands, 320, 240, "Volume 70%");
    Picture P = ReadBack(GL_BACK, 320, 240);
    int Word = Everywhere(P);
    EXPECT_GT(Word, 40);
    EXPECT_EQ(CountIn(P, 0, 170, 320, 201, Amber), Word);
    EXPECT_NEAR(0.5 * (ColumnsIn(P, 0, 170, 320, 201, Amber).first + ColumnsIn(P, 0, 170, 320, 201, Amber).second),
                160.0, 3.0);
    // Without a notice, none.
    DrawPausedPicture(&Paused, F.Commands, 320, 240);
    EXPECT_EQ(Everywhere(ReadBack(GL_BACK, 320, 240)), 0);
    HostVolume = {VolumeFullLevel, false, 0};
}

TEST(GLPicture, TheFrameTimeGraphShowsEachFrameLateOnesInAnotherColourAndTheFigures)
{
    // With a debug block the overlay's font (slot 2) is loaded too.
    static u8 DebugBlock[64];
    GameMemory Memory = {};
    Memory.DebugStorage = DebugBlock;
    LoadDebugOverlayFont(&Memory, &World()->Commands);

    // 60 frames on time, 20 late, 40 on time again.
    FrameTimeGraph Graph = {};
    for (u32 Frame = 0; Frame < 120; ++Frame)
    {
        RecordFrameTime(&Graph, Frame >= 60 && Frame < 80 ? 0.033f : 0.0167f);
    }
    Frame F(Blue);
    F.Commands->FocalLength = 1.0f;
    EndCommandList(F.Commands);
    AppendFrameTimeGraph(&Graph, F.Commands);
    OpenGLRenderScene(F.Commands);
    Picture P = ReadBack(GL_BACK, 320, 240);
    BackendSwapBuffers();

    // The graph: 2 pixels a frame, 240 wide, ending 4 pixels short of the right
    // edge (from x = 76), standing on y = 114 (76 + 50 below the top of a 240-high
    // picture), 50 high for 33.3 ms.
    auto Green = [](Rgba C) { return C.G > 180 && C.R < 120 && C.B < 140; };
    auto LateRed = [](Rgba C) { return C.R > 200 && C.G < 110 && C.B < 100; };
    const i32 Left = 76, Bottom = 114;
    EXPECT_EQ(CountIn(P, Left, Bottom, Left + 120, Bottom + 24, Green), 120 * 24) << "frames 0 to 59, 16.7 ms";
    // (The 16.7 ms line crosses them at row 25.)
    EXPECT_EQ(CountIn(P, Left + 120, Bottom, Left + 160, Bottom + 48, LateRed), 40 * 47) << "frames 60 to 79, 33 ms";
    EXPECT_EQ(CountIn(P, Left + 160, Bottom, Left + 240, Bottom + 24, Green), 80 * 24) << "frames 80 to 119";
    EXPECT_EQ(CountIn(P, Left, Bottom + 27, Left + 120, Bottom + 50, Green), 0) << "nothing above a frame on time";
    EXPECT_EQ(CountIn(P, 0, 0, 320, 240, LateRed), CountIn(P, Left + 120, Bottom, Left + 160, Bottom + 50, LateRed))
        << "only there";
    // The line at 16.7 ms across the whole graph.
    auto White = [](Rgba C) { return C.R > 240 && C.G > 240 && C.B > 240; };
    EXPECT_EQ(CountIn(P, Left, Bottom + 25, Left + 240, Bottom + 26, White), 240);
    // The three figures' text under the graph, and nothing of it left of it,
    // where the overlay's lines are.
    auto Text = [](Rgba C) { return C.R > 150 && C.G > 150 && C.B > 150; };
    EXPECT_GT(CountIn(P, Left, 50, 320, Bottom, Text), 100);
    EXPECT_EQ(CountIn(P, 0, 0, Left, 240, Text), 0);
}

// The gamepad's aim cross: white, centred on the aim point in the fitted picture
// (a fraction of it from its bottom-left corner), and absent while the mouse aims.
TEST(GLPicture, TheGamepadsCrossStandsAtTheAimPointInThePicture)
{
    // The 16:9 picture in the 4:3 window: 320 x 180 from y = 30.
    auto Whitish = [](Rgba C) { return C.R > 240 && C.G > 240 && C.B > 240; };
    const struct
    {
        bool Aiming;
        V2 AimP;
        i32 X, Y; // the window pixel at the cross's centre
        i32 Bar;  // the pixels of each bar in the picture
    } Cases[] = {
        {true, {0.25f, 0.75f}, 80, 30 + 135, 15},
        {true, {0.9f, 0.1f}, 288, 30 + 18, 15},
        {true, {0.0f, 0.0f}, 0, 30, 7}, // a corner: what falls outside is cut, not drawn in a bar
        {false, {0.5f, 0.5f}, -1, -1, 0},
    };
    for (const auto &Case : Cases)
    {
        Gamepad Pad = {};
        Pad.Aiming = Case.Aiming;
        Pad.AimP = Case.AimP;
        Picture P = PictureWithHostMark([&](RenderCommands *Commands) { AppendGamepadCross(&Pad, Commands); });

        SCOPED_TRACE(testing::Message() << "aim " << Case.AimP.x << ", " << Case.AimP.y);
        int Cross = CountIn(P, 0, 0, 320, 240, Whitish);
        if (!Case.Aiming)
        {
            EXPECT_EQ(Cross, 0);
            continue;
        }
        EXPECT_TRUE(Whitish(P.At(Case.X, Case.Y))) << "its centre";
        // Both bars, 15 pixels long, within 8 pixels of the centre and nowhere else.
        i32 X0 = Case.X - 8 < 0 ? 0 : Case.X - 8, Y0 = Case.Y - 8;
        EXPECT_EQ(CountIn(P, X0, Y0, Case.X + 9, Case.Y + 9, Whitish), Cross);
        EXPECT_EQ(CountIn(P, X0, Case.Y, Case.X + 9, Case.Y + 1, Whitish), Case.Bar) << "across";
        EXPECT_EQ(CountIn(P, Case.X, Y0, Case.X + 1, Case.Y + 9, Whitish), Case.Bar) << "up";
        EXPECT_EQ(FirstNonBarOutside(P, {0, 30, 320, 180}), "");
    }
}
