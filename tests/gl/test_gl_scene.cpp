// Scene execution on a real context: hand-made command lists through
// OpenGLRenderScene, the pixels read back.
#include "gl_fixture.h"
#include "e2e_support.h"

#include <SDL2/SDL.h>
#include <math.h>

static const V4 Black = {0, 0, 0, 1};
static const V4 Red = {1, 0, 0, 1};
static const V4 Green = {0, 1, 0, 1};
static const V4 Blue = {0, 0, 1, 1};
static const V4 White = {1, 1, 1, 1};

// Every pixel of the picture is Inside's colour within [X0, X1) x [Y0, Y1) (window
// pixels, row 0 at the bottom) and the clear colour elsewhere.
static ::testing::AssertionResult CoversExactly(const Picture &P, i32 X0, i32 Y0, i32 X1, i32 Y1, V4 Inside, V4 Clear)
{
    for (i32 Y = 0; Y < (i32)P.Height; ++Y)
    {
        for (i32 X = 0; X < (i32)P.Width; ++X)
        {
            bool In = X >= X0 && X < X1 && Y >= Y0 && Y < Y1;
            if (!SameColor(P.At(X, Y), In ? Inside : Clear))
            {
                Rgba C = P.At(X, Y);
                return ::testing::AssertionFailure() << "pixel (" << X << ", " << Y << ") is " << (int)C.R << ","
                                                     << (int)C.G << "," << (int)C.B << (In ? ", inside" : ", outside");
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(GLContext, IsACoreContextWithEveryEntryPointAndFourIdentityLines)
{
    std::string Log = LogText();
    EXPECT_EQ(Log.find("Unable to load gl function"), std::string::npos) << Log;
    // "Log File", then vendor, renderer, version and shading language version.
    std::vector<std::string> Lines;
    for (size_t At = 0, End; (End = Log.find("\r\n", At)) != std::string::npos; At = End + 2)
    {
        Lines.push_back(Log.substr(At, End - At));
    }
    ASSERT_GE(Lines.size(), 5u) << Log;
    EXPECT_EQ(Lines[0], "Log File");
    EXPECT_EQ(Lines[1], (const char *)glGetString(GL_VENDOR));
    EXPECT_EQ(Lines[2], (const char *)glGetString(GL_RENDERER));
    EXPECT_EQ(Lines[3], (const char *)glGetString(GL_VERSION));
    EXPECT_EQ(Lines[4], (const char *)glGetString(GL_SHADING_LANGUAGE_VERSION));

    GLint Major = 0, Minor = 0, Profile = 0, Flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &Major);
    glGetIntegerv(GL_MINOR_VERSION, &Minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &Profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &Flags);
    EXPECT_GE(Major * 10 + Minor, 31);
    EXPECT_TRUE(Profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_TRUE(Flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);

    // The default framebuffer: double-buffered RGBA8, 4 samples where offered.
    int Red = 0, Alpha = 0, Double = 0, SampleBuffers = -1, Samples = -1;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &Red);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &Alpha);
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &Double);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLEBUFFERS, &SampleBuffers);
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &Samples);
    EXPECT_EQ(Red, 8);
    EXPECT_EQ(Alpha, 8);
    EXPECT_EQ(Double, 1);
    EXPECT_TRUE((SampleBuffers == 1 && Samples == 4) || (SampleBuffers == 0 && Samples == 0))
        << SampleBuffers << " " << Samples;
    GLint Buffer = 0;
    glGetIntegerv(GL_DRAW_BUFFER, &Buffer);
    EXPECT_EQ(Buffer, GL_BACK);
}

TEST(GLScene, AFrameWithNoCommandsIsTheClearColour)
{
    for (V4 Clear : {V4{0.2f, 0.4f, 0.6f, 1}, V4{1, 1, 1, 1}})
    {
        Frame F(Clear);
        Picture P = F.Render();
        EXPECT_TRUE(CoversExactly(P, 0, 0, 0, 0, Clear, Clear));
    }
}

// A Rectangle covers exactly the pixel box its corners project to: with the
// identity view at focal length f a point lands f*x right of the centre; behind
// a camera at distance z, f*x/(z+1).
TEST(GLScene, ARectangleCoversExactlyItsProjectedPixelBox)
{
    struct Case
    {
        f32 FocalLength;
        f32 CameraDistance; // < 0: no camera
        V2 P, Dim;
        i32 X0, Y0, X1, Y1;
    };
    const i32 Cx = GLWindowWidth / 2, Cy = GLWindowHeight / 2;
    const Case Cases[] = {
        {1, -1, {20, -10}, {40, 30}, Cx + 0, Cy - 25, Cx + 40, Cy + 5},
        {2, 1, {20, -10}, {40, 30}, Cx + 0, Cy - 25, Cx + 40, Cy + 5},
        {3, 2, {-50, 30}, {20, 60}, Cx - 60, Cy + 0, Cx - 40, Cy + 60},
        {1, -1, {0, 0}, {(f32)GLWindowWidth, (f32)GLWindowHeight}, 0, 0, (i32)GLWindowWidth, (i32)GLWindowHeight},
    };
    for (const Case &C : Cases)
    {
        Frame F(Blue, C.FocalLength);
        if (C.CameraDistance >= 0)
        {
            F.Camera(CameraView(0, 0, C.CameraDistance));
        }
        F.Rectangle(C.P, C.Dim, Red);
        EXPECT_TRUE(CoversExactly(F.Render(), C.X0, C.Y0, C.X1, C.Y1, Red, Blue)) << "focal length " << C.FocalLength;
    }
}

TEST(GLScene, APositiveAngleTurnsCounterClockwise)
{
    const f32 Pi = 3.14159265f;
    Frame F(Black);
    F.Rectangle(V2{0, 0}, V2{120, 8}, White, Pi / 4);
    Picture P = F.Render();
    // Counter-clockwise by 45 degrees: the right end rises, the left end falls.
    EXPECT_TRUE(SameColor(P.FromCentre(30, 30), White));
    EXPECT_TRUE(SameColor(P.FromCentre(-30, -30), White));
    EXPECT_TRUE(SameColor(P.FromCentre(30, -30), Black));
    EXPECT_TRUE(SameColor(P.FromCentre(-30, 30), Black));
    EXPECT_TRUE(SameColor(P.FromCentre(50, 0), Black));

    Frame Upright(Black);
    Upright.Rectangle(V2{0, 0}, V2{120, 8}, White, Pi / 2);
    Picture Q = Upright.Render();
    EXPECT_TRUE(SameColor(Q.FromCentre(0, 50), White));
    EXPECT_TRUE(SameColor(Q.FromCentre(50, 0), Black));
}

// A 2 x 2 image, first row red, green; second row blue, white. The first row sits
// at v = 0, the bottom of an upright rectangle.
static LoadedTexture *QuadrantTexture()
{
    static LoadedTexture Texture;
    static u8 Pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Frame F;
    F.Upload(&Texture, Pixels, 2, 2);
    F.Render();
    return &Texture;
}

TEST(GLScene, SwappedTextureCoordinatesMirrorTheImageOnBothAxes)
{
    LoadedTexture *Texture = QuadrantTexture();
    ASSERT_NE(Texture->Id, 0u);
    ASSERT_EQ(Texture->Width, 2u);

    Frame Plain(Black);
    Plain.Rectangle(V2{0, 0}, V2{200, 200}, White, 0, Texture);
    Picture P = Plain.Render();
    EXPECT_TRUE(SameColor(P.FromCentre(-50, -50), Red));
    EXPECT_TRUE(SameColor(P.FromCentre(50, -50), Green));
    EXPECT_TRUE(SameColor(P.FromCentre(-50, 50), Blue));
    EXPECT_TRUE(SameColor(P.FromCentre(50, 50), White));

    Frame Mirrored(Black);
    void *R = Mirrored.Rectangle(V2{0, 0}, V2{200, 200}, White, 0, Texture, V2{1, 1}, V2{0, 0});
    Picture M = Mirrored.Render();
    EXPECT_TRUE(SameColor(M.FromCentre(-50, -50), White));
    EXPECT_TRUE(SameColor(M.FromCentre(50, -50), Blue));
    EXPECT_TRUE(SameColor(M.FromCentre(-50, 50), Green));
    EXPECT_TRUE(SameColor(M.FromCentre(50, 50), Red));
    // The edges too: the corners moved half a texel towards each other, written
    // back into the command, so nothing wraps round to the other side.
    EXPECT_TRUE(SameColor(M.FromCentre(-99, -99), White));
    EXPECT_TRUE(SameColor(M.FromCentre(99, 99), Red));
    RenderCommandRectangle Moved = ReadBody<RenderCommandRectangle>(R);
    EXPECT_FLOAT_EQ(Moved.MinUV.x, 0.75f);
    EXPECT_FLOAT_EQ(Moved.MinUV.y, 0.75f);
    EXPECT_FLOAT_EQ(Moved.MaxUV.x, 0.25f);
    EXPECT_FLOAT_EQ(Moved.MaxUV.y, 0.25f);
}

TEST(GLScene, AnOutlineDrawsTheEdgesOnlyAndIgnoresItsTexture)
{
    LoadedTexture *Texture = QuadrantTexture();
    Frame F(Black);
    // Half a pixel off the grid, so each edge runs through a row or column of
    // pixel centres: x from 110.5 to 210.5, y from 90.5 to 150.5.
    F.Outline(V2{0.5f, 0.5f}, V2{100, 60}, Green, Texture);
    Picture P = F.Render();
    i32 Lit = 0;
    for (i32 Y = 0; Y < (i32)P.Height; ++Y)
    {
        for (i32 X = 0; X < (i32)P.Width; ++X)
        {
            bool OnEdge = ((X == 110 || X == 210) && Y >= 90 && Y <= 150) || ((Y == 90 || Y == 150) && X >= 110 && X <= 210);
            bool Inside = X > 110 && X < 210 && Y > 90 && Y < 150;
            Rgba C = P.At(X, Y);
            if (OnEdge && X != 110 && X != 210 && Y != 90 && Y != 150)
            {
                continue;
            }
            if (Inside || (!OnEdge))
            {
                ASSERT_TRUE(SameColor(C, Black)) << X << ", " << Y;
            }
            else if (C.G > 128)
            {
                ASSERT_EQ(C.R, 0) << "drawn with the slot's texture at " << X << ", " << Y;
                ++Lit;
            }
        }
    }
    // Four edges of about 100 and 60 pixels; corners may go either way.
    EXPECT_GE(Lit, 2 * 99 + 2 * 59);
}

TEST(GLScene, ASetCameraChangesOnlyTheCommandsAfterIt)
{
    Frame F(Black);
    F.Rectangle(V2{-60, 0}, V2{20, 20}, Red);
    F.Camera(CameraView(120, 0, 0));
    F.Rectangle(V2{-60, 0}, V2{20, 20}, Green);
    Picture P = F.Render();
    EXPECT_TRUE(SameColor(P.FromCentre(-60, 0), Red));
    EXPECT_TRUE(SameColor(P.FromCentre(60, 0), Green));

    // The next frame starts again from the identity view.
    Frame Next(Black);
    Next.Rectangle(V2{-60, 0}, V2{20, 20}, Green);
    Picture Q = Next.Render();
    EXPECT_TRUE(SameColor(Q.FromCentre(-60, 0), Green));
    EXPECT_TRUE(SameColor(Q.FromCentre(60, 0), Black));
}

TEST(GLScene, TrianglesAndLinesDrawWhereTheirCoordinatesSay)
{
    // Two triangles of a box, then two more a second command away, offset in the
    // shared buffer; a line across the bottom.
    TexturedVertex Left[6] = {{{-100, -10}, {}}, {{-100, 10}, {}}, {{-80, 10}, {}},
                              {{-100, -10}, {}}, {{-80, 10}, {}},  {{-80, -10}, {}}};
    TexturedVertex Right[6];
    for (int I = 0; I < 6; ++I)
    {
        Right[I] = Left[I];
        Right[I].P.x += 180;
    }
    Frame F(Black);
    F.Triangles(Left, 6, Red);
    F.Triangles(Right, 6, Green);
    F.Line(V2{-100, -50.5f}, V2{100, -50.5f}, White);
    Picture P = F.Render();
    EXPECT_TRUE(SameColor(P.FromCentre(-90, 0), Red));
    EXPECT_TRUE(SameColor(P.FromCentre(90, 0), Green));
    EXPECT_TRUE(SameColor(P.FromCentre(0, 0), Black));
    EXPECT_TRUE(SameColor(P.FromCentre(0, -51), White));
    EXPECT_EQ(World()->Commands.TriangleVertexCount, 0u);
}

TEST(GLScene, AZeroSizedWindowFrameIsSurvivedAndTheNextFrameDrawsAgain)
{
    static LoadedTexture Texture;
    Frame Empty(Red, 0.0f, 0, 0);
    Empty.LoadTexture(&Texture, "textures/gradient0.png");
    Empty.Rectangle(V2{0, 0}, V2{50, 50}, Green, 0, &Texture);
    Empty.Text(&World()->Commands.Fonts[2], V2{0, 0}, 1, White, "zero");
    Empty.Render();
    // Loads still happen in such a frame: the game asks for each asset once.
    EXPECT_EQ(Texture.Width, 64u);

    Frame Next(Black);
    Next.Rectangle(V2{20, -10}, V2{40, 30}, Red);
    const i32 Cx = GLWindowWidth / 2, Cy = GLWindowHeight / 2;
    EXPECT_TRUE(CoversExactly(Next.Render(), Cx, Cy - 25, Cx + 40, Cy + 5, Red, Black));
}

TEST(GLScene, LoadedTexturesKeepTheirNameAndTakeTheDecodedImage)
{
    LoadedTexture Texture = {};
    Frame F(Black);
    F.LoadTexture(&Texture, "textures/gradient0.png");
    // Upright, the image's first row (its top, the bright end, 1 against 0.84 at
    // the other) is at the bottom.
    F.Rectangle(V2{0, 0}, V2{100, 200}, White, 0, &Texture);
    Picture P = F.Render();
    EXPECT_EQ(Texture.Width, 64u);
    EXPECT_EQ(Texture.Height, 256u);
    u32 Id = Texture.Id;
    EXPECT_NE(Id, 0u);
    EXPECT_GT(P.FromCentre(0, -95).R, P.FromCentre(0, 95).R + 30);

    Frame Again(Black);
    Again.LoadTexture(&Texture, "textures/shape0.png", 1);
    Again.Render();
    EXPECT_EQ(Texture.Id, Id);
    EXPECT_EQ(Texture.Width, 512u);
    EXPECT_EQ(Texture.Height, 256u);
}

// Draws that cover what lies beneath (an opaque colour over opaque texels) skip
// blending; every other draw blends, so the pixels are the blend's in both cases.
// The texture's opacity is what its last upload gave it, and blending comes back
// after an opaque draw, for shapes and for text; a shape after a text binds its own
// texture again (shape draws in a row skip binding what is already bound).
TEST(GLScene, OnlyOpaqueDrawsSkipBlendingAndEitherWayThePixelsAreTheBlends)
{
    static LoadedTexture Texture;
    // Left texel opaque red, right texel red at alpha 128.
    static u8 Mixed[8] = {255, 0, 0, 255, 255, 0, 0, 128};
    static u8 Opaque[8] = {255, 0, 0, 255, 255, 0, 0, 255};
    const V4 HalfRed = {128 / 255.0f, 127 / 255.0f, 0, 1}; // red at 128 over green
    struct Case
    {
        u8 *Pixels;
        V4 Color;
        V4 Left, Right; // expected at the rectangle's left and right thirds
    };
    const Case Cases[] = {
        {Mixed, Red, Red, HalfRed},
        {Opaque, Red, Red, Red},
        {Mixed, Red, Red, HalfRed}, // transparent again in the same slot
        {Opaque, V4{1, 0, 0, 128 / 255.0f}, HalfRed, HalfRed},
    };
    for (const Case &C : Cases)
    {
        Frame F(Green);
        F.Upload(&Texture, C.Pixels, 2, 1);
        F.Rectangle(V2{0, 0}, V2{120, 40}, C.Color, 0, &Texture);
        Picture P = F.Render();
        EXPECT_TRUE(SameColor(P.FromCentre(-40, 0), C.Left)) << (int)P.FromCentre(-40, 0).R;
        EXPECT_TRUE(SameColor(P.FromCentre(40, 0), C.Right)) << (int)P.FromCentre(40, 0).R;
    }

    // After an opaque rectangle, a half-transparent one and a text still blend.
    LoadedFont *Font = &World()->Commands.Fonts[0];
    Frame F(Green);
    F.LoadFont(Font, "fonts/arial.ttf", 28);
    F.Rectangle(V2{-100, 0}, V2{40, 40}, Red);
    F.Rectangle(V2{0, 0}, V2{40, 40}, V4{1, 0, 0, 128 / 255.0f});
    F.Rectangle(V2{100, 0}, V2{120, 60}, Blue);
    F.Text(Font, V2{60, -10}, 1, White, "OO");
    F.Rectangle(V2{-100, 60}, V2{20, 20}, White); // its own white texture, not the glyphs'
    Picture P = F.Render();
    EXPECT_TRUE(SameColor(P.FromCentre(-100, 0), Red));
    EXPECT_TRUE(SameColor(P.FromCentre(-100, 60), White));
    EXPECT_TRUE(SameColor(P.FromCentre(0, 0), HalfRed));
    // Inside the glyphs' boxes the rings are white and their holes stay blue.
    u32 BluePixels = 0, WhitePixels = 0;
    for (i32 Dx = 62; Dx < 98; ++Dx)
    {
        for (i32 Dy = -8; Dy < 8; ++Dy)
        {
            BluePixels += SameColor(P.FromCentre(Dx, Dy), Blue);
            WhitePixels += SameColor(P.FromCentre(Dx, Dy), White);
        }
    }
    EXPECT_GT(WhitePixels, 40u);
    EXPECT_GT(BluePixels, 36u * 16u / 3) << "the glyph boxes were painted whole";
}

static std::string Big32(u32 Value)
{
    return {(char)(Value >> 24), (char)(Value >> 16), (char)(Value >> 8), (char)Value};
}

// The signature and a header chunk (its check value is not read), then IEND.
static std::string PngHeaderOnly(u32 Width, u32 Height, u8 BitDepth = 8, u8 ColorType = 6)
{
    std::string Fields = Big32(Width) + Big32(Height) + std::string{(char)BitDepth, (char)ColorType, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + Big32(13) + "IHDR" + Fields + Big32(0) + Big32(0) + "IEND" + Big32(0);
}

// A file that cannot be read, or is refused before decoding (too large, not PNG,
// a damaged header) or by the decoder, logs its name, what failed and why, and
// leaves the slot without an image.
TEST(GLScene, AnUnreadableOrUndecodableImageLogsAndLeavesTheSlotWithoutAnImage)
{
    std::string Gradient = ReadTextFile("textures/gradient0.png");
    ASSERT_GT(Gradient.size(), 8u);
    std::string Signature("\x89PNG\r\n\x1a\n", 8);
    struct Case
    {
        const char *File;
        std::string Bytes; // written first, unless empty
        const char *Lines; // what the log gains after the file's name
    };
    const Case Cases[] = {
        {"textures/missing.png", "", "Unable to read texture file!\r\n"},
        {"textures/broken.png", Signature + "not",
         "Unable to decode texture file!\r\nThe PNG file does not begin with its header chunk (IHDR)\r\n"},
        {"textures/huge.png", PngHeaderOnly(16384, 16384),
         "Unable to decode texture file!\r\nThe picture is 16384 x 16384; at most 4096 on a side and 4194304 pixels "
         "in all are decoded\r\n"},
        {"textures/wide.png", PngHeaderOnly(4097, 1), "Unable to decode texture file!\r\nThe picture is 4097 x 1;"},
        {"textures/many.png", PngHeaderOnly(4096, 4096), "Unable to decode texture file!\r\nThe picture is 4096 x 4096;"},
        {"textures/gradient0.bmp", Gradient,
         "Unable to decode texture file!\r\nOnly PNG pictures are decoded, and this name does not end in .png\r\n"},
        {"textures/gif.png", "GIF89a" + Gradient,
         "Unable to decode texture file!\r\nNot a PNG file: it does not begin with the PNG signature\r\n"},
        {"textures/depth.png", PngHeaderOnly(4, 4, 3, 6), "Unable to decode texture file!\r\nThe PNG header is damaged"},
        {"textures/empty.png", PngHeaderOnly(4, 4), "Unable to decode texture file!\r\nThe PNG decoder refused it"},
    };
    for (const Case &C : Cases)
    {
        if (!C.Bytes.empty())
        {
            ASSERT_TRUE(WriteWholeFile(C.File, (u32)C.Bytes.size(), C.Bytes.data()));
        }
        LoadedTexture Texture = {};
        Frame First(Black);
        First.LoadTexture(&Texture, "textures/gradient0.png");
        First.Render();
        ASSERT_EQ(Texture.Width, 64u);

        size_t LogBefore = LogText().size();
        Frame F(Black);
        F.LoadTexture(&Texture, C.File);
        F.Rectangle(V2{0, 0}, V2{100, 100}, White, 0, &Texture);
        Picture P = F.Render();
        std::string Added = LogText().substr(LogBefore);
        EXPECT_NE(Added.find(std::string(C.File) + "\r\n" + C.Lines), std::string::npos) << Added;
        EXPECT_EQ(Texture.Width, 0u);
        EXPECT_EQ(Texture.Height, 0u);
        // No image: the gradient loaded before is gone from the slot.
        EXPECT_LT(P.FromCentre(0, -45).R, 10);
    }

    // The same bytes under a name in capitals are a PNG.
    ASSERT_TRUE(WriteWholeFile("textures/GRADIENT.PNG", (u32)Gradient.size(), Gradient.data()));
    LoadedTexture Texture = {};
    Frame F(Black);
    F.LoadTexture(&Texture, "textures/GRADIENT.PNG");
    F.Render();
    EXPECT_EQ(Texture.Width, 64u);
    EXPECT_EQ(Texture.Height, 256u);
}

// The renderer's own timing table: blocks 1 to 7, record 0 never written.
TEST(GLScene, TheHostTimingTableCountsTheRendererBlocks)
{
    Frame F(Black);
    F.Rectangle(V2{0, 0}, V2{10, 10}, White);
    F.Render();
    EXPECT_EQ(HostDebugRecords[0].HitsAndCycles, 0u);
    EXPECT_EQ(HostDebugRecords[0].FunctionName, nullptr);
    const char *Names[] = {"", "CheckForReload", "OpenGLLoadShader", "OpenGLLinkShader", "OpenGLCheckLoadShader",
                           "OpenGLSetupVAO", "OpenGLUpdateView", "OpenGLRenderScene"};
    for (u32 Block = 1; Block < HostDebugRecordCount; ++Block)
    {
        EXPECT_STREQ(HostDebugRecords[Block].FunctionName, Names[Block]);
        EXPECT_STREQ(HostDebugRecords[Block].FileName, "engine_opengl");
        EXPECT_GT(HostDebugRecords[Block].HitsAndCycles >> 32, 0u) << Names[Block];
    }
    u64 SceneHits = HostDebugRecords[DebugBlock_OpenGLRenderScene].HitsAndCycles >> 32;
    u64 ReloadChecks = HostDebugRecords[DebugBlock_CheckForReload].HitsAndCycles >> 32;
    Frame G(Black);
    G.Render();
    EXPECT_EQ(HostDebugRecords[DebugBlock_OpenGLRenderScene].HitsAndCycles >> 32, SceneHits + 1);
    EXPECT_EQ(HostDebugRecords[DebugBlock_CheckForReload].HitsAndCycles >> 32, ReloadChecks + 4);
}

// The entries the renderer never calls may be missing: a frame of every kind of
// command, with the programs linked afresh, runs without them (a call would crash).
TEST(GLScene, EveryCommandDrawsWithoutTheEntryPointsTheRendererNeverCalls)
{
    PFNGLGETSTRINGIPROC GetStringi = OpenGL_glGetStringi;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray = OpenGL_glDisableVertexAttribArray;
    PFNGLUNIFORM1IPROC Uniform1i = OpenGL_glUniform1i;
    OpenGL_glGetStringi = nullptr;
    OpenGL_glDisableVertexAttribArray = nullptr;
    OpenGL_glUniform1i = nullptr;
    SimpleProgram = {};
    TextProgram = {};

    static TexturedVertex Triangle[3] = {{{-150, -110}, {}}, {{-140, -110}, {}}, {{-150, -100}, {}}};
    static u8 Texel[4] = {0, 0, 255, 255};
    LoadedTexture Uploaded = {}, Loaded = {};
    LoadedFont Font = {};
    Frame F(Black);
    F.LoadTexture(&Loaded, "textures/shape0.png");
    F.Upload(&Uploaded, Texel, 1, 1);
    F.LoadFont(&Font, "fonts/arial.ttf", 20);
    F.Rectangle(V2{0, 0}, V2{40, 40}, White, 0, &Uploaded);
    F.Outline(V2{0, 0}, V2{60, 60}, White);
    F.Line(V2{100, 100}, V2{120, 100}, White);
    F.Triangles(Triangle, 3, White);
    F.Text(&Font, V2{-100, 80}, 1, White, "drawn");
    Picture P = F.Render();

    OpenGL_glGetStringi = GetStringi;
    OpenGL_glDisableVertexAttribArray = DisableVertexAttribArray;
    OpenGL_glUniform1i = Uniform1i;
    EXPECT_TRUE(SameColor(P.FromCentre(0, 0), Blue)) << "the uploaded texture on the rectangle";
    EXPECT_NE(Loaded.Width, 0u);
    EXPECT_NE(Font.TextureId, 0u);
}

// Once the buffers have the frame's size, frames take nothing from the platform.
TEST(GLScene, SteadyFramesAllocateNothing)
{
    static TexturedVertex Triangle[3] = {{{0, 0}, {}}, {{10, 0}, {}}, {{0, 10}, {}}};
    auto Busy = [] {
        Frame F(Black);
        F.Rectangle(V2{0, 0}, V2{10, 10}, White);
        F.Outline(V2{0, 0}, V2{20, 20}, White);
        F.Line(V2{0, 0}, V2{5, 5}, White);
        F.Triangles(Triangle, 3, White);
        F.Camera(CameraView(1, 1, 0));
        F.Text(&World()->Commands.Fonts[2], V2{0, 0}, 1, White, "steady");
        F.Render();
    };
    Busy();
    u64 Before = PlatformAllocationCount();
    for (int N = 0; N < 5; ++N)
    {
        Busy();
    }
    EXPECT_EQ(PlatformAllocationCount(), Before);
}
