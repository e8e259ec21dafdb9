// engine_picture.cpp - camera and HUD: the world camera and its shake, the
// background, the Pillar with outline and energy bar, the screen camera and the
// overlay.
#include "korvel.h"

void RequestTexture(RenderCommands *Commands, LoadedTexture **Reference, u32 Linear, const char *FileName)
{
    if (!*Reference)
    {
        // A null slot pushes nothing (logged), and the request comes again next frame.
        *Reference = AllocateTextureSlot(Commands);
        PushLoadTexture(Commands, *Reference, Linear, FileName);
    }
}

static Mat4 CameraMatrix(f32 X, f32 Y, f32 Z)
{
    Mat4 View = {{
        1, 0, 0, X, //
        0, 1, 0, Y, //
        0, 0, 1, Z, //
        0, 0, 0, 1, //
    }};
    return View;
}

V2 PlaceWorldCamera(GameState *State, RenderCommands *Commands)
{
    // The visible width is 21 * 0.635 world units whatever the window's width.
    Commands->FocalLength = (f32)Commands->WindowWidth / 0.635f;

    V2 Shake = {0, 0};
    if (State->PillarHit)
    {
        f32 A = RandomUnit();
        f32 B = RandomUnit();
        Shake = V2{(B * 2.0f - 1.0f) * 0.08f, (A * 2.0f - 1.0f) * 0.08f};
        State->PillarHit = 0;
    }

    State->ControlledEntityIndex = State->PlayerEntityIndex;

    V2 C = State->Entities[State->CameraEntityIndex].P;
    Commands->CameraOffset = V2{-C.x + Shake.x, -C.y + Shake.y};
    Commands->CameraDistance = CameraDistanceBack;
    Mat4 View = CameraMatrix(Commands->CameraOffset.x, Commands->CameraOffset.y, CameraDistanceBack);
    PushSetCamera(Commands, &View);
    return Shake;
}

enum BackgroundTexture
{
    Background_None,
    Background_Gradient,
    Background_Shape,
};

struct BackgroundLayer
{
    V2 Offset; // from the camera entity's P
    V2 Dim;
    BackgroundTexture Texture;
    V4 Color;
};

// Back to front. Only the centre pieces carry the shape picture; the side pieces of
// the two front layers are plain colour.
static const BackgroundLayer BackgroundLayers[] = {
    {{0, 1}, {20, 10}, Background_Gradient, {0.95f, 0.819f, 0.466f, 1}},
    {{0, 0.1f}, {4.536f, 3.8f}, Background_Shape, {0.76f, 0.6312f, 0.2928f, 1}},
    {{0, 0.3f}, {5.88f, 5.32f}, Background_Shape, {0.5795f, 0.48918f, 0.22692f, 1}},
    {{0, 0.6f}, {8.82f, 7.98f}, Background_Shape, {0.3515f, 0.29193f, 0.13542f, 1}},
    {{-8.82f, 0.6f}, {8.82f, 7.98f}, Background_None, {0.3515f, 0.29193f, 0.13542f, 1}},
    {{8.82f, 0.6f}, {8.82f, 7.98f}, Background_None, {0.3515f, 0.29193f, 0.13542f, 1}},
    {{0, -0.3f}, {10.82f, 6.98f}, Background_Shape, {0.114f, 0.09468f, 0.04392f, 1}},
    {{-10.82f, -0.3f}, {10.82f, 6.98f}, Background_None, {0.114f, 0.09468f, 0.04392f, 1}},
    {{10.82f, -0.3f}, {10.82f, 6.98f}, Background_None, {0.114f, 0.09468f, 0.04392f, 1}},
};

void PushBackground(GameState *State, RenderCommands *Commands)
{
    RequestTexture(Commands, &Commands->GradientTexture, 0, "textures/gradient0.png");
    RequestTexture(Commands, &Commands->ShapeTexture, 1, "textures/shape0.png");

    // Placed on the camera entity without the shake, which the camera carries: the
    // background stays fixed on the screen.
    V2 C = State->Entities[State->CameraEntityIndex].P;
    for (const BackgroundLayer &Layer : BackgroundLayers)
    {
        LoadedTexture *Texture = Layer.Texture == Background_Gradient ? Commands->GradientTexture
                                 : Layer.Texture == Background_Shape  ? Commands->ShapeTexture
                                                                      : 0;
        V4 Color = Layer.Color;
        PushRectangle(Commands, V2{C.x + Layer.Offset.x, C.y + Layer.Offset.y}, Layer.Dim, 0.0f, &Color, Texture);
    }
}

void PushPillar(GameState *State, RenderCommands *Commands, V2 WorldMouseP)
{
    Entity *E = State->Entities + State->PillarEntityIndex;
    RequestTexture(Commands, &E->Texture, 0, "textures/gradient0.png");

    V4 Dark = {0.12f, 0.12f, 0.12f, 1};
    void *Body = PushRectangle(Commands, E->P, E->Size, E->Orientation, &Dark, E->Texture);
    if (Body)
    {
        // The gradient mirrored both ways.
        RenderCommandRectangle Pillar = ReadBody<RenderCommandRectangle>(Body);
        Pillar.MinUV = V2{1, 1};
        Pillar.MaxUV = V2{0, 0};
        WriteBody(Body, Pillar);
    }

    // The wave timer truncated to whole seconds is 0, compared without converting,
    // since the timer keeps counting through a game over.
    bool WaveOn = State->WaveTimer > -1.0f && State->WaveTimer < 1.0f;
    V4 Cyan = {0, 1, 1, 1};
    V4 Green = {0.2f, 1, 0.2f, 1};
    for (CollisionVolume *Volume = E->Volumes; Volume; Volume = Volume->Next)
    {
        V2 Centre = Volume->Offset + E->P;
        V2 Half = Volume->Dim * 0.5f;
        if (!InRectangle(WorldMouseP, Centre - Half, Centre + Half) && !WaveOn)
        {
            continue;
        }
        if (WaveOn)
        {
            PushRectangleOutline(Commands, Centre, Volume->Dim, Volume->Rotation + E->Orientation, &Cyan);
        }
        V2 BarP = V2{E->P.x, E->P.y + E->Size.y * 0.5f + 0.3f};
        V2 BarDim = V2{State->Energy / 100.0f * 1.5f, 0.06f};
        PushRectangle(Commands, BarP, BarDim, 0.0f, &Green, 0);
    }
}

struct EntityPicture
{
    bool Drawn;
    V4 Color;
};

// By EntityType.
static const EntityPicture EntityPictures[] = {
    {false, {}},                        // Null
    {true, {1, 1, 1, 1}},               // Player
    {true, {0.6f, 0.6f, 0.7f, 1}},      // Drone
    {true, {0.3f, 0.3f, 0.3f, 1}},      // Enemy
    {true, {0.8f, 0.2f, 0.2f, 1}},      // Bullet
    {true, {0.2f, 0.2f, 0.2f, 1}},      // Block
    {true, {0.128f, 0.124f, 0.144f, 1}}, // Ground (its mesh)
    {false, {}},                        // Camera
};

void PushEntityPicture(RenderCommands *Commands, Entity *E, V2 PlayerP)
{
    if (E->Type >= ArrayCount(EntityPictures) || !EntityPictures[E->Type].Drawn)
    {
        return;
    }
    V4 Color = EntityPictures[E->Type].Color;
    if (E->Type != EntityType_Ground)
    {
        PushRectangle(Commands, E->P, E->Size, E->Orientation, &Color, 0);
        return;
    }
    V2 ViewHalf = {16, 32};
    if (InRectangle(E->P, PlayerP - ViewHalf, PlayerP + ViewHalf) && E->GroundMesh.VertexCount)
    {
        PushTriangles(Commands, E->GroundMesh.VertexCount, E->GroundMesh.Vertices, 0, &Color);
    }
}

void PushScreenCameraAndOverlay(TransientState *Transient, RenderCommands *Commands, V2 Shake)
{
    if (!Transient->FontsLoaded)
    {
        PushLoadFont(Commands, Commands->Fonts + 0, "fonts/arial.ttf", 20.0f, 2, 2);
        PushLoadFont(Commands, Commands->Fonts + 1, "fonts/arial.ttf", 28.0f, 2, 2);
        Transient->FontsLoaded = 1;
    }

    Mat4 View = CameraMatrix(0, 0, Commands->FocalLength);
    PushSetCamera(Commands, &View);

    RequestTexture(Commands, &Commands->OverlayTexture, 0, "textures/texture0.png");
    V4 HalfWhite = {1, 1, 1, 0.5f};
    V2 WindowDim = V2{(f32)Commands->WindowWidth, (f32)Commands->WindowHeight};
    PushRectangle(Commands, Shake * 100.0f, WindowDim, 0.0f, &HalfWhite, Commands->OverlayTexture);
}
