// The background pictures keep every actor readable: a game is played through
// GameUpdateAndRender (aiming at the nearest enemy and shooting while flying from
// side to side), and wherever the ship, the drone, an enemy or a shot is drawn, its
// colour is set against the background behind it: the frame's own background
// commands composed the way the renderer composes them, over the generated
// pictures in data/textures, with the overlay over both. The measure is the
// luminance contrast ratio of the web's accessibility guidelines, (L1 + 0.05) /
// (L2 + 0.05); the colours are the game's own, read from what it pushes.
//
// A background whose top layer is a plain colour of the game's (the side pieces,
// the ground, the posts) is not the pictures' to change: those are counted apart
// and reported, not held to the floor.
#include "korvel_fixture.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#ifndef TARNWICK_DATA_DIR
#error "TARNWICK_DATA_DIR must name the data directory with the generated pictures"
#endif

// Every actor against every picture behind it.
static const double ContrastFloor = 2.0;

struct Color3
{
    double R, G, B;
};

static double Linear(double C) { return C <= 0.04045 ? C / 12.92 : pow((C + 0.055) / 1.055, 2.4); }
static double Luminance(Color3 C) { return 0.2126 * Linear(C.R) + 0.7152 * Linear(C.G) + 0.0722 * Linear(C.B); }
static double ContrastRatio(Color3 A, Color3 B)
{
    double La = Luminance(A), Lb = Luminance(B);
    return (fmax(La, Lb) + 0.05) / (fmin(La, Lb) + 0.05);
}

// Source over destination with the source's alpha, as the renderer blends.
static Color3 Over(Color3 Destination, Color3 Source, double Alpha)
{
    return Color3{Source.R * Alpha + Destination.R * (1 - Alpha), Source.G * Alpha + Destination.G * (1 - Alpha),
                  Source.B * Alpha + Destination.B * (1 - Alpha)};
}

struct Image
{
    int Width = 0, Height = 0;
    std::vector<u8> Texels; // RGBA, first stored row first
    bool Linear = false;

    // The texel under (U, V) (wrapping), or the four around it blended, as the
    // renderer's nearest or linear filter reads them.
    void Sample(double U, double V, double Out[4]) const
    {
        double X = U * Width - 0.5, Y = V * Height - 0.5;
        int X0 = (int)floor(Linear ? X : X + 0.5), Y0 = (int)floor(Linear ? Y : Y + 0.5);
        double Fx = Linear ? X - X0 : 0, Fy = Linear ? Y - Y0 : 0;
        for (int C = 0; C < 4; ++C)
        {
            Out[C] = 0;
        }
        for (int Dy = 0; Dy < 2; ++Dy)
        {
            for (int Dx = 0; Dx < 2; ++Dx)
            {
                double Weight = (Dx ? Fx : 1 - Fx) * (Dy ? Fy : 1 - Fy);
                int Tx = ((X0 + Dx) % Width + Width) % Width, Ty = ((Y0 + Dy) % Height + Height) % Height;
                for (int C = 0; C < 4; ++C)
                {
                    Out[C] += Weight * Texels[4 * ((size_t)Ty * Width + Tx) + C] / 255.0;
                }
            }
        }
    }
};

static Image LoadPicture(const std::string &FileName, bool Linear)
{
    Image Result;
    int Channels = 0;
    stbi_uc *Pixels = stbi_load((std::string(TARNWICK_DATA_DIR) + "/" + FileName).c_str(), &Result.Width,
                                &Result.Height, &Channels, 4);
    if (Pixels)
    {
        Result.Texels.assign(Pixels, Pixels + 4 * (size_t)Result.Width * Result.Height);
        stbi_image_free(Pixels);
    }
    Result.Linear = Linear;
    return Result;
}

// One draw of the frame on the screen: an upright box in window pixels (y up from
// the bottom), or a ground triangle list.
struct Draw
{
    double X0, Y0, X1, Y1;
    const Image *Picture; // null: plain colour
    V4 Color;
    V2 MinUV, MaxUV;
    std::vector<V2> Triangles; // window pixels, three corners each
    std::string Name;
};

static bool InTriangle(V2 P, V2 A, V2 B, V2 C)
{
    auto Side = [](V2 P, V2 A, V2 B) { return (B.x - A.x) * (P.y - A.y) - (B.y - A.y) * (P.x - A.x); };
    f32 D1 = Side(P, A, B), D2 = Side(P, B, C), D3 = Side(P, C, A);
    bool Negative = D1 < 0 || D2 < 0 || D3 < 0, Positive = D1 > 0 || D2 > 0 || D3 > 0;
    return !(Negative && Positive);
}

// The draw's colour and alpha at window pixel P; false when it does not cover P.
static bool Shade(const Draw &D, V2 P, Color3 *Color, double *Alpha)
{
    double Texel[4] = {1, 1, 1, 1};
    if (P.x < D.X0 || P.x >= D.X1 || P.y < D.Y0 || P.y >= D.Y1)
    {
        return false;
    }
    if (!D.Triangles.empty())
    {
        bool Inside = false;
        for (size_t At = 0; At + 2 < D.Triangles.size() && !Inside; At += 3)
        {
            Inside = InTriangle(P, D.Triangles[At], D.Triangles[At + 1], D.Triangles[At + 2]);
        }
        if (!Inside)
        {
            return false;
        }
    }
    else
    {
        if (D.Picture)
        {
            // The renderer's corners, half a texel in from the picture's edges.
            double Hx = (D.MaxUV.x > D.MinUV.x ? 0.5 : -0.5) / D.Picture->Width;
            double Hy = (D.MaxUV.y > D.MinUV.y ? 0.5 : -0.5) / D.Picture->Height;
            double U0 = D.MinUV.x + Hx, U1 = D.MaxUV.x - Hx, V0 = D.MinUV.y + Hy, V1 = D.MaxUV.y - Hy;
            double Fx = (P.x - D.X0) / (D.X1 - D.X0), Fy = (P.y - D.Y0) / (D.Y1 - D.Y0);
            D.Picture->Sample(U0 + (U1 - U0) * Fx, V0 + (V1 - V0) * Fy, Texel);
        }
    }
    *Color = Color3{Texel[0] * D.Color.r, Texel[1] * D.Color.g, Texel[2] * D.Color.b};
    *Alpha = Texel[3] * D.Color.a;
    return true;
}

// The host's end of the list: the walk reads from the start up to the cursor.
static void EndCommands(RenderCommands *Commands)
{
    Commands->PushBufferEnd = Commands->PushBufferAt;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

struct Frame
{
    std::vector<Draw> Background; // the world's draws other than the actors, in order
    std::vector<Draw> Overlay;    // the screen's
};

struct Actor
{
    const char *Name;
    u32 Type;
    V4 Color; // as the game pushes it
};

struct Sample
{
    double Ratio;
    std::string Layer; // the top layer behind the actor
    bool Plain;        // that layer is a plain colour of the game's
    V2 Pixel;
};

struct ContrastRun
{
    GameFrameFixture Game;
    std::map<const LoadedTexture *, Image> Pictures;
    std::vector<Actor> Actors;
    std::map<std::string, std::vector<Sample>> Samples; // by actor

    // The colour the game pushes for an entity of each kind.
    void ReadActorColors()
    {
        const Actor Kinds[] = {{"ship", EntityType_Player, {}},
                               {"drone", EntityType_Drone, {}},
                               {"enemy", EntityType_Enemy, {}},
                               {"shot", EntityType_Bullet, {}}};
        for (Actor Kind : Kinds)
        {
            Entity E = {};
            E.Type = (EntityType)Kind.Type;
            E.Size = V2{1, 1};
            Game.Commands->PushBufferAt = Game.Commands->PushBufferBase;
            PushEntityPicture(Game.Commands, &E, V2{0, 0});
            EndCommands(Game.Commands);
            u32 Tag = 0;
            ASSERT_TRUE(NextRenderCommandTag(Game.Commands, &Tag));
            ASSERT_EQ(Tag, (u32)RenderCommand_Rectangle) << Kind.Name;
            Kind.Color = ReadBody<RenderCommandRectangle>(NextRenderCommand(Game.Commands, Tag)).Color;
            Actors.push_back(Kind);
        }
    }

    bool IsActorColor(V4 Color) const
    {
        for (const Actor &A : Actors)
        {
            if (memcmp(&A.Color, &Color, sizeof(V4)) == 0)
            {
                return true;
            }
        }
        return false;
    }

    // Window pixel of a point under the camera view, as the renderer projects it.
    V2 Project(const Mat4 &View, V2 P) const
    {
        RenderCommands *C = Game.Commands;
        f32 X = View.E[0] * P.x + View.E[1] * P.y + View.E[3];
        f32 Y = View.E[4] * P.x + View.E[5] * P.y + View.E[7];
        f32 W = View.E[11] + 1; // z 0 pushed back by the view's distance
        return V2{C->WindowWidth * 0.5f + C->FocalLength * X / W, C->WindowHeight * 0.5f + C->FocalLength * Y / W};
    }

    Frame ReadFrame()
    {
        Frame F;
        RenderCommands *C = Game.Commands;
        EndCommands(C);
        Mat4 View = {};
        int Cameras = 0;
        u32 Kind = 0;
        while (NextRenderCommandTag(C, &Kind))
        {
            void *Body = NextRenderCommand(C, Kind);
            if (Kind == RenderCommand_SetCamera)
            {
                View = ReadBody<RenderCommandSetCamera>(Body).View;
                ++Cameras;
            }
            else if (Kind == RenderCommand_LoadTexture)
            {
                RenderCommandLoadTexture L = ReadBody<RenderCommandLoadTexture>(Body);
                Pictures[L.Texture] = LoadPicture(L.FileName, L.Linear != 0);
            }
            else if (Kind == RenderCommand_Rectangle)
            {
                RenderCommandRectangle R = ReadBody<RenderCommandRectangle>(Body);
                if (Cameras == 1 && IsActorColor(R.Color))
                {
                    continue;
                }
                V2 A = Project(View, R.P - R.Dim * 0.5f), B = Project(View, R.P + R.Dim * 0.5f);
                const LoadedTexture *Slot = R.Texture;
                Draw D = {A.x, A.y, B.x, B.y, Slot ? &Pictures[Slot] : nullptr, R.Color, R.MinUV, R.MaxUV, {}, ""};
                D.Name = Slot ? "picture " + std::to_string(F.Background.size() + 1)
                              : "plain " + std::to_string(F.Background.size() + 1);
                (Cameras == 1 ? F.Background : F.Overlay).push_back(D);
            }
            else if (Kind == RenderCommand_Triangles && Cameras == 1)
            {
                RenderCommandTriangles T = ReadBody<RenderCommandTriangles>(Body);
                Draw D = {INFINITY, INFINITY, -INFINITY, -INFINITY, nullptr, T.Color, {}, {}, {}, "ground"};
                for (u32 Index = 0; Index < T.VertexCount; ++Index)
                {
                    V2 Corner = Project(View, T.Vertices[Index].P);
                    D.Triangles.push_back(Corner);
                    D.X0 = fmin(D.X0, Corner.x), D.Y0 = fmin(D.Y0, Corner.y);
                    D.X1 = fmax(D.X1, Corner.x + 1), D.Y1 = fmax(D.Y1, Corner.y + 1); // the box the triangles lie in
                }
                F.Background.push_back(D);
            }
        }
        return F;
    }

    // The ratio between an actor's colour and the background at window pixel P,
    // the overlay over both; the background's top layer (the last that covers at
    // least half) in *Layer.
    static double PointRatio(const Frame &F, V4 ActorColor, V2 P, std::string *Layer, bool *Plain)
    {
        Color3 Behind = {1, 1, 1}; // the clear colour
        *Layer = "clear";
        *Plain = true;
        for (const Draw &D : F.Background)
        {
            Color3 Color;
            double Alpha;
            if (Shade(D, P, &Color, &Alpha) && Alpha > 0)
            {
                Behind = Over(Behind, Color, Alpha);
                if (Alpha >= 0.5)
                {
                    *Layer = D.Name;
                    *Plain = !D.Picture;
                }
            }
        }
        Color3 Front = {ActorColor.r, ActorColor.g, ActorColor.b};
        for (const Draw &D : F.Overlay)
        {
            Color3 Color;
            double Alpha;
            if (Shade(D, P, &Color, &Alpha))
            {
                Behind = Over(Behind, Color, Alpha);
                Front = Over(Front, Color, Alpha);
            }
        }
        return ContrastRatio(Front, Behind);
    }

    void Measure(const Frame &F)
    {
        GameState *S = Game.State();
        Mat4 World = {{1, 0, 0, Game.Commands->CameraOffset.x, 0, 1, 0, Game.Commands->CameraOffset.y, 0, 0, 1,
                       Game.Commands->CameraDistance, 0, 0, 0, 1}};
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            const Actor *Kind = nullptr;
            for (const Actor &A : Actors)
            {
                Kind = !E->Removed && E->Type == A.Type ? &A : Kind;
            }
            V2 P = Project(World, E->P);
            if (!Kind || P.x < 0 || P.y < 0 || P.x >= Game.Commands->WindowWidth || P.y >= Game.Commands->WindowHeight)
            {
                continue;
            }
            // Over the actor's box, what lies behind it at a grid of points: the
            // median ratio, so that an actor straddling a silhouette's soft edge
            // counts by what lies behind most of it.
            V2 Half = (Project(World, E->P + E->Size * 0.5f) - Project(World, E->P - E->Size * 0.5f)) * 0.5f;
            std::vector<std::pair<double, std::pair<std::string, bool>>> Points;
            for (int Gy = -2; Gy <= 2; ++Gy)
            {
                for (int Gx = -2; Gx <= 2; ++Gx)
                {
                    V2 At = {P.x + Half.x * Gx / 2.0f, P.y + Half.y * Gy / 2.0f};
                    std::string Layer;
                    bool Plain;
                    Points.push_back({PointRatio(F, Kind->Color, At, &Layer, &Plain), {Layer, Plain}});
                }
            }
            std::sort(Points.begin(), Points.end());
            const auto &Median = Points[Points.size() / 2];
            std::string Layer = Median.second.first;
            bool Plain = Median.second.second;
            Samples[Kind->Name].push_back(Sample{Median.first, Layer, Plain, P});
        }
    }

    // Aims at the nearest enemy and shoots, flying left and right; recharges and
    // restarts after each game over.
    void ScriptInput(int Frame)
    {
        GameState *S = Game.State();
        GameInput &In = Game.Input;
        for (ButtonState &Key : In.Keys)
        {
            Key.IsDown = 0;
        }
        if (S->IsGameOver)
        {
            In.KeyE.IsDown = S->Energy <= 0.5f;
            In.KeyR.IsDown = S->Energy > 0.5f;
            return;
        }
        Entity *Player = S->Entities + S->PlayerEntityIndex;
        V2 Target = Player->P + V2{0, 5};
        f32 Nearest = INFINITY;
        for (u32 Index = 1; Index < S->EntityCount; ++Index)
        {
            Entity *E = S->Entities + Index;
            if (E->Type == EntityType_Enemy && !E->Removed && LengthSq(E->P - Player->P) < Nearest)
            {
                Nearest = LengthSq(E->P - Player->P);
                Target = E->P;
            }
        }
        RenderCommands *C = Game.Commands;
        f32 Scale = C->FocalLength * 0.952f / C->CameraDistance;
        In.MouseP = V2{(Target.x + C->CameraOffset.x) * Scale + C->WindowWidth * 0.5f,
                       (Target.y + C->CameraOffset.y) * Scale + C->WindowHeight * 0.5f};
        In.KeySpace.IsDown = 1;
        bool Left = (Frame / 150) % 2 == 0;
        In.KeyA.IsDown = Left && Player->P.x > -6.0f;
        In.KeyD.IsDown = !Left && Player->P.x < 6.0f;
    }

    void Play(int Frames)
    {
        for (int Frame = 0; Frame < Frames; ++Frame)
        {
            ScriptInput(Frame);
            Game.Frame();
            if (Frame > 0 && Frame % 6 == 0)
            {
                Measure(ReadFrame());
            }
            else
            {
                ReadFrame(); // the pictures are requested once, in the first frame
            }
        }
    }
};

TEST(PictureContrast, EveryActorStandsOutAgainstEveryPictureBehindIt)
{
    ContrastRun Run;
    ASSERT_NO_FATAL_FAILURE(Run.ReadActorColors());
    // A fixed seed, so that every run plays the same game.
    InitializeGameState(Run.Game.State(), Run.Game.Memory.PermanentStorageSize, 20261215);
    Run.Play(3600);
    ASSERT_FALSE(Run.Pictures.empty());
    for (auto &Entry : Run.Pictures)
    {
        ASSERT_GT(Entry.second.Width, 0) << "a generated picture is missing from " TARNWICK_DATA_DIR;
    }

    std::ostringstream Report;
    for (const Actor &A : Run.Actors)
    {
        const std::vector<Sample> &Samples = Run.Samples[A.Name];
        EXPECT_GT(Samples.size(), 50u) << A.Name << " was hardly on screen";
        std::map<std::string, std::pair<double, int>> ByLayer; // lowest ratio, samples
        const Sample *Worst = nullptr;
        int OverPictures = 0;
        for (const Sample &S : Samples)
        {
            OverPictures += !S.Plain;
            auto &Entry = ByLayer.emplace(S.Layer + (S.Plain ? " (game colour)" : ""), std::make_pair(1e9, 0)).first->second;
            Entry.first = fmin(Entry.first, S.Ratio);
            ++Entry.second;
            if (!S.Plain && (!Worst || S.Ratio < Worst->Ratio))
            {
                Worst = &S;
            }
        }
        Report << A.Name << ":";
        for (auto &Entry : ByLayer)
        {
            Report << " " << Entry.first << " " << Entry.second.first << " (" << Entry.second.second << ")";
        }
        Report << "\n";
        // Each actor is held to the floor over the pictures: one seen only over the
        // game's plain colours would have nothing checked.
        EXPECT_GT(OverPictures, 50) << A.Name << " was hardly seen over a picture";
        if (Worst)
        {
            EXPECT_GE(Worst->Ratio, ContrastFloor) << A.Name << " over " << Worst->Layer << " at pixel ("
                                                   << Worst->Pixel.x << ", " << Worst->Pixel.y << ")";
        }
    }
    RecordProperty("contrast", Report.str());
    printf("%s", Report.str().c_str());
}
