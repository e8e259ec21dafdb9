// The renderer's cost under Mesa's software renderer (llvmpipe) at 1280 x 720 on
// the 4-sample window the host asks for: OpenGLRenderScene on a typical frame and
// on a late-wave frame (256 entities), each beside its floor: a bare fill of the
// same pixel area in full-window blended layers (one quad per layer, a program
// that writes the colour it is handed, nothing else), drawn in the same run.
// Software rendering spends its time filling pixels, so that floor is the least
// any renderer of the same picture pays. Two more fills of the same area explain
// the rest: one whose colour is a constant of the shader (the JIT then folds the
// colour into the blend, which no renderer of layers in their own colours can),
// and one with the renderer's own program (a texel fetch times the colour, which
// its contract asks of every draw).
//
// The eight measurements are interleaved round by round (the order rotating) and
// reported as medians: wall time of a frame up to glFinish, the process's CPU
// time for it (the rasteriser's threads included), and the calling thread's CPU
// time inside OpenGLRenderScene alone: the cost of submitting the frame.
// Targets: frame time <= 1.25 x the floor; late-wave submission <= 1 ms.
#include "bench_median.h"
#include "gl_world.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <time.h>

#include <algorithm>
#include <vector>

static const u32 Width = 1280, Height = 720;

static double Seconds(clockid_t Clock)
{
    timespec Now;
    clock_gettime(Clock, &Now);
    return (double)Now.tv_sec + (double)Now.tv_nsec * 1e-9;
}

//
// The game's picture, as its camera and HUD draw it: world camera 20 units back
// at (0, 9), the nine background layers, the Pillar with outline and bar, the
// entities, three chunks of ground, the screen camera, the overlay and two texts.
//

struct Scene
{
    u32 Enemies, Bullets;
    f64 CoveredPixels = 0; // the pixel area the frame's draws cover, for its floor
};

static LoadedTexture Gradient, Shape, PillarTexture, Overlay;
static TexturedVertex Ground[3][96 * 6];

static const f32 FocalLength = (f32)Width / 0.635f;
static const V2 CameraP = {0, 9};

// On-screen area of a world rectangle, clipped to the window.
static f64 WorldArea(V2 P, V2 Dim)
{
    f64 Scale = FocalLength / 21.0;
    f64 X0 = std::max(0.0, Width / 2.0 + (P.x - CameraP.x - Dim.x / 2) * Scale);
    f64 X1 = std::min((f64)Width, Width / 2.0 + (P.x - CameraP.x + Dim.x / 2) * Scale);
    f64 Y0 = std::max(0.0, Height / 2.0 + (P.y - CameraP.y - Dim.y / 2) * Scale);
    f64 Y1 = std::min((f64)Height, Height / 2.0 + (P.y - CameraP.y + Dim.y / 2) * Scale);
    return X1 > X0 && Y1 > Y0 ? (X1 - X0) * (Y1 - Y0) : 0.0;
}

static void WorldRectangle(Frame &F, Scene &S, V2 P, V2 Dim, V4 Color, LoadedTexture *Texture = nullptr, f32 Angle = 0)
{
    F.Rectangle(P, Dim, Color, Angle, Texture);
    S.CoveredPixels += WorldArea(P, Dim);
}

static void BuildGround()
{
    for (int Chunk = 0; Chunk < 3; ++Chunk)
    {
        for (int Segment = 0; Segment < 96; ++Segment)
        {
            f32 X0 = -24 + Chunk * 16 + Segment / 6.0f, X1 = X0 + 1 / 6.0f;
            f32 Top0 = 6 + 0.1f * sinf(X0), Top1 = 6 + 0.1f * sinf(X1), Bottom = 0;
            TexturedVertex *V = &Ground[Chunk][Segment * 6];
            V[0] = {{X0, Bottom}, {1, 0}};
            V[1] = {{X0, Top0}, {1, 0}};
            V[2] = {{X1, Top1}, {1, 0}};
            V[3] = {{X0, Bottom}, {1, 0}};
            V[4] = {{X1, Top1}, {1, 0}};
            V[5] = {{X1, Bottom}, {1, 0}};
        }
    }
}

static void BuildScene(Frame &F, Scene &S)
{
    Mat4 WorldCamera = {};
    WorldCamera.E[0] = WorldCamera.E[5] = WorldCamera.E[10] = WorldCamera.E[15] = 1;
    WorldCamera.E[3] = -CameraP.x;
    WorldCamera.E[7] = -CameraP.y;
    WorldCamera.E[11] = 20;
    F.Camera(WorldCamera);

    const V2 C = CameraP;
    struct Layer
    {
        V2 P, Dim;
        LoadedTexture *Texture;
        V4 Color;
    };
    const V4 L2 = {0.76f, 0.6312f, 0.2928f, 1}, L3 = {0.5795f, 0.48918f, 0.22692f, 1};
    const V4 L4 = {0.3515f, 0.29193f, 0.13542f, 1}, L7 = {0.114f, 0.09468f, 0.04392f, 1};
    const Layer Layers[9] = {
        {{C.x, C.y + 1}, {20, 10}, &Gradient, {0.95f, 0.819f, 0.466f, 1}},
        {{C.x, C.y + 0.1f}, {4.536f, 3.8f}, &Shape, L2},
        {{C.x, C.y + 0.3f}, {5.88f, 5.32f}, &Shape, L3},
        {{C.x, C.y + 0.6f}, {8.82f, 7.98f}, &Shape, L4},
        {{C.x - 8.82f, C.y + 0.6f}, {8.82f, 7.98f}, nullptr, L4},
        {{C.x + 8.82f, C.y + 0.6f}, {8.82f, 7.98f}, nullptr, L4},
        {{C.x, C.y - 0.3f}, {10.82f, 6.98f}, &Shape, L7},
        {{C.x - 10.82f, C.y - 0.3f}, {10.82f, 6.98f}, nullptr, L7},
        {{C.x + 10.82f, C.y - 0.3f}, {10.82f, 6.98f}, nullptr, L7},
    };
    for (const Layer &L : Layers)
    {
        WorldRectangle(F, S, L.P, L.Dim, L.Color, L.Texture);
    }

    F.Rectangle(V2{0, 6}, V2{1.3f, 4}, V4{0.12f, 0.12f, 0.12f, 1}, 0, &PillarTexture, V2{1, 1}, V2{0, 0});
    S.CoveredPixels += WorldArea(V2{0, 6}, V2{1.3f, 4});
    F.Outline(V2{0, 6}, V2{1.3f, 4}, V4{0, 1, 1, 1});
    WorldRectangle(F, S, V2{0, 8.3f}, V2{1.5f, 0.06f}, V4{0.2f, 1, 0.2f, 1});

    WorldRectangle(F, S, V2{3, 7}, V2{0.3f, 0.3f}, V4{1, 1, 1, 1}, nullptr, 0.2f);   // player
    WorldRectangle(F, S, V2{2.2f, 7.6f}, V2{0.25f, 0.25f}, V4{0.6f, 0.6f, 0.7f, 1}); // drone
    WorldRectangle(F, S, V2{-5, 6.5f}, V2{0.4f, 1}, V4{0.2f, 0.2f, 0.2f, 1});        // posts
    WorldRectangle(F, S, V2{5, 6.5f}, V2{0.4f, 1}, V4{0.2f, 0.2f, 0.2f, 1});
    for (u32 N = 0; N < S.Enemies; ++N)
    {
        f32 T = (f32)N * 0.7f;
        WorldRectangle(F, S, V2{-6 + fmodf(T * 1.3f, 12), 8 + fmodf(T * 0.9f, 4.5f)}, V2{0.2f, 0.2f},
                       V4{0.3f, 0.3f, 0.3f, 1}, nullptr, T);
    }
    for (u32 N = 0; N < S.Bullets; ++N)
    {
        f32 T = (f32)N * 1.1f;
        WorldRectangle(F, S, V2{-6 + fmodf(T * 1.7f, 12), 6.5f + fmodf(T * 0.6f, 6)}, V2{0.05f, 0.1f},
                       V4{0.8f, 0.2f, 0.2f, 1}, nullptr, T);
    }
    for (TexturedVertex *Mesh : {Ground[0], Ground[1], Ground[2]})
    {
        F.Triangles(Mesh, 96 * 6, V4{0.128f, 0.124f, 0.144f, 1});
    }
    S.CoveredPixels += WorldArea(V2{0, 3}, V2{48, 6}); // the ground's band below the line

    Mat4 Screen = {};
    Screen.E[0] = Screen.E[5] = Screen.E[10] = Screen.E[15] = 1;
    Screen.E[11] = FocalLength;
    F.Camera(Screen);
    F.Rectangle(V2{0, 0}, V2{(f32)Width, (f32)Height}, V4{1, 1, 1, 0.5f}, 0, &Overlay);
    S.CoveredPixels += (f64)Width * Height;
    F.Text(&World()->Commands.Fonts[1], V2{-120, 300}, 1, V4{1, 1, 1, 1}, "next attack in 3");
    F.Text(&World()->Commands.Fonts[0], V2{-600, 320}, 1, V4{1, 1, 1, 1}, "Enemies destroyed: 214");
}

//
// The floors: the same pixel area as whole-window blended layers, the last one
// only partly high, one quad per layer and nothing else.
//

enum FloorKind
{
    Floor_Bare,          // a colour handed in as a uniform, as every layer's colour is
    Floor_CompiledColor, // the colour a constant of the shader, which the JIT folds into the blend
    Floor_Sampled,       // the renderer's own program over a white texel: a fetch times the colour
    FloorKindCount,
};
static const char *FloorNames[FloorKindCount] = {"floor", "compiled_colour_floor", "sampled_floor"};

static GLuint BareProgram, CompiledColorProgram, FloorVertexArray, FloorBuffer, FloorWhite;
static GLint BareColorLocation;

static GLuint Compile(GLenum Type, const char *Source)
{
    GLuint Shader = glCreateShader(Type);
    glShaderSource(Shader, 1, &Source, nullptr);
    glCompileShader(Shader);
    return Shader;
}

static GLuint MakeFloorProgram(const char *FragmentSource)
{
    GLuint Program = glCreateProgram();
    glBindFragDataLocation(Program, 0, "outColor");
    glAttachShader(Program, Compile(GL_VERTEX_SHADER, "#version 140\nin vec2 position;\nvoid main() { gl_Position = "
                                                      "vec4(position, 0.0, 1.0); }\n"));
    glAttachShader(Program, Compile(GL_FRAGMENT_SHADER, FragmentSource));
    glLinkProgram(Program);
    return Program;
}

static void MakeFloors()
{
    BareProgram = MakeFloorProgram("#version 140\nuniform vec4 color;\nout vec4 outColor;\n"
                                   "void main() { outColor = color; }\n");
    BareColorLocation = glGetUniformLocation(BareProgram, "color");
    CompiledColorProgram = MakeFloorProgram("#version 140\nout vec4 outColor;\n"
                                            "void main() { outColor = vec4(0.5, 0.4, 0.3, 0.5); }\n");
    glGenVertexArrays(1, &FloorVertexArray);
    glBindVertexArray(FloorVertexArray);
    glGenBuffers(1, &FloorBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, FloorBuffer);
    glBufferData(GL_ARRAY_BUFFER, 12 * sizeof(V2), nullptr, GL_STATIC_DRAW);
    // Every program here takes "position" first, as the renderer's own does.
    GLint Position = glGetAttribLocation(BareProgram, "position");
    glVertexAttribPointer((GLuint)Position, 2, GL_FLOAT, GL_FALSE, sizeof(V2), nullptr);
    glEnableVertexAttribArray((GLuint)Position);
    glBindVertexArray(0);

    static const u8 White[4] = {255, 255, 255, 255};
    glGenTextures(1, &FloorWhite);
    glBindTexture(GL_TEXTURE_2D, FloorWhite);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, White);
    glBindTexture(GL_TEXTURE_2D, 0);
}

static void FillFloor(f64 Layers, FloorKind Kind)
{
    u32 Whole = (u32)Layers;
    f32 Top = -1 + 2 * (f32)(Layers - Whole); // the partial layer's top in clip space
    V2 Quads[12] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1},
                    {-1, -1}, {-1, Top}, {1, Top}, {-1, -1}, {1, Top}, {1, -1}};
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    switch (Kind)
    {
    case Floor_Bare:
        glUseProgram(BareProgram);
        glUniform4f(BareColorLocation, 0.5f, 0.4f, 0.3f, 0.5f);
        break;
    case Floor_CompiledColor: glUseProgram(CompiledColorProgram); break;
    default:
    {
        Mat4 Identity = {};
        Identity.E[0] = Identity.E[5] = Identity.E[10] = Identity.E[15] = 1;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, FloorWhite);
        glUseProgram(SimpleProgram.Program);
        glUniformMatrix4fv(SimpleProgram.MVPLocation, 1, GL_FALSE, Identity.E);
        glUniform4f(SimpleProgram.ColorLocation, 0.5f, 0.4f, 0.3f, 0.5f);
        break;
    }
    }
    glBindVertexArray(FloorVertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, FloorBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Quads), Quads);
    for (u32 Layer = 0; Layer < Whole; ++Layer)
    {
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glDrawArrays(GL_TRIANGLES, 6, 6);
    glBindVertexArray(0);
}

struct Sample
{
    double Wall, Process, Submit;
};

// Builds the frame's list outside the clock, then times it up to glFinish.
static Sample TimeScene(Scene *S)
{
    Frame F(V4{1, 1, 1, 1}, FocalLength);
    S->CoveredPixels = 0;
    BuildScene(F, *S);
    EndCommandList(F.Commands);
    glFinish();
    double Wall = Seconds(CLOCK_MONOTONIC), Process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    double Thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
    OpenGLRenderScene(F.Commands);
    double Submit = Seconds(CLOCK_THREAD_CPUTIME_ID) - Thread;
    glFinish();
    return {Seconds(CLOCK_MONOTONIC) - Wall, Seconds(CLOCK_PROCESS_CPUTIME_ID) - Process, Submit};
}

static Sample TimeFloor(f64 Layers, FloorKind Kind)
{
    glFinish();
    double Wall = Seconds(CLOCK_MONOTONIC), Process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    double Thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
    FillFloor(Layers, Kind);
    double Submit = Seconds(CLOCK_THREAD_CPUTIME_ID) - Thread;
    glFinish();
    return {Seconds(CLOCK_MONOTONIC) - Wall, Seconds(CLOCK_PROCESS_CPUTIME_ID) - Process, Submit};
}

static void Report(benchmark::State &State, const std::string &Name, const std::vector<Sample> &Samples)
{
    std::vector<double> Wall, Process, Submit;
    for (const Sample &S : Samples)
    {
        Wall.push_back(S.Wall * 1e3);
        Process.push_back(S.Process * 1e3);
        Submit.push_back(S.Submit * 1e3);
    }
    State.counters[Name + "_wall_ms"] = Median(Wall);
    State.counters[Name + "_cpu_ms"] = Median(Process);
    State.counters[Name + "_submit_cpu_ms"] = Median(Submit);
}

static void StartScene()
{
    BuildGround();
    MakeFloors();
    // The game's first frame: the assets load once.
    Frame F;
    F.LoadTexture(&Gradient, "textures/gradient0.png");
    F.LoadTexture(&Shape, "textures/shape0.png", 1);
    F.LoadTexture(&PillarTexture, "textures/gradient0.png");
    F.LoadTexture(&Overlay, "textures/texture0.png");
    F.LoadFont(&World()->Commands.Fonts[0], "fonts/arial.ttf", 20);
    F.LoadFont(&World()->Commands.Fonts[1], "fonts/arial.ttf", 28);
    F.Render();
}

static void BM_RenderSceneAgainstFillFloor(benchmark::State &State)
{
    static bool Started = false;
    if (!Started)
    {
        std::string Error;
        if (!StartGLWorld(Width, Height, &Error))
        {
            State.SkipWithError(Error.c_str());
            return;
        }
        StartScene();
        Started = true;
    }

    const int WarmUp = 10, Rounds = (int)State.range(0);
    for (auto _ : State)
    {
        Scene Frames[2] = {{12, 20}, {120, 127}}; // with player, drone, posts, Pillar: 256 entities late
        const char *FrameNames[2] = {"typical", "late"};
        const u32 Steps = 2 * (1 + FloorKindCount);
        std::vector<Sample> Samples[Steps];
        const f64 WindowPixels = (f64)Width * Height;
        for (int Round = 0; Round < WarmUp + Rounds; ++Round)
        {
            for (u32 Step = 0; Step < Steps; ++Step)
            {
                // Step k: frame k / 4, then the scene itself (k % 4 == 0) or one of its floors.
                u32 Which = (Step + (u32)Round) % Steps;
                Scene *S = &Frames[Which / (1 + FloorKindCount)];
                u32 Kind = Which % (1 + FloorKindCount);
                Sample Taken = Kind == 0 ? TimeScene(S) : TimeFloor(S->CoveredPixels / WindowPixels, (FloorKind)(Kind - 1));
                if (Round >= WarmUp)
                {
                    Samples[Which].push_back(Taken);
                }
            }
            BackendSwapBuffers();
        }
        for (u32 F = 0; F < 2; ++F)
        {
            std::string Name = FrameNames[F];
            Report(State, Name, Samples[F * (1 + FloorKindCount)]);
            State.counters[Name + "_layers"] = Frames[F].CoveredPixels / WindowPixels;
            for (u32 Kind = 0; Kind < FloorKindCount; ++Kind)
            {
                std::string Floor = Name + "_" + FloorNames[Kind];
                Report(State, Floor, Samples[F * (1 + FloorKindCount) + 1 + Kind]);
                const char *Suffix = FloorNames[Kind];
                State.counters[Name + "_vs_" + Suffix] = State.counters[Name + "_wall_ms"] / State.counters[Floor + "_wall_ms"];
                State.counters[Name + "_cpu_vs_" + Suffix] = State.counters[Name + "_cpu_ms"] / State.counters[Floor + "_cpu_ms"];
            }
        }
    }
}
BENCHMARK(BM_RenderSceneAgainstFillFloor)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int ArgCount, char **Args)
{
    benchmark::Initialize(&ArgCount, Args);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopGLWorld();
    return 0;
}
