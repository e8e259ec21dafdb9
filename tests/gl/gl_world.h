// gl_world.h - the renderer on a real OpenGL context, for its tests and its
// benchmark: a private Xvfb, the host's own window and context made through the
// Linux backend, a throw-away copy of data/ as working directory, and helpers
// that push hand-made command lists, run OpenGLRenderScene on them and read the
// pixels back.
#pragma once

#include "host.h"

#include <string.h>

#include <string>
#include <vector>

// One window, one context, one data directory per program, like the host.
struct GLWorld
{
    std::string DataDirectory; // the working directory, a copy of the repository's data/
    RenderCommands Commands;
    u32 Width, Height; // the window's
};
GLWorld *World();

// Starts Xvfb, copies data/, opens the log and makes the window (Width x Height)
// and its context; false, with the reason in Error, when something is missing.
bool StartGLWorld(u32 Width, u32 Height, std::string *Error);
void StopGLWorld();

// The log file's complete text so far.
std::string LogText();

struct Rgba
{
    u8 R, G, B, A;
};

// Pixels of the back buffer after a frame: row 0 is the bottom row.
struct Picture
{
    u32 Width = 0, Height = 0;
    std::vector<Rgba> Pixels;

    Rgba At(i32 X, i32 Y) const { return Pixels[(size_t)Y * Width + (size_t)X]; }
    // The pixel at an offset from the window centre (x right, y up).
    Rgba FromCentre(i32 Dx, i32 Dy) const { return At((i32)Width / 2 + Dx, (i32)Height / 2 + Dy); }
};

// Colour comparison allowing one step of rounding.
bool SameColor(Rgba A, V4 B);
bool SameColor(Rgba A, Rgba B);

// A frame under construction: Begin resets the list and the view for the given
// size and focal length, the Push helpers append, Render runs the renderer and
// reads the frame back.
struct Frame
{
    RenderCommands *Commands;
    u32 Width, Height;

    explicit Frame(V4 Clear = V4{0, 0, 0, 1}, f32 FocalLength = 1.0f, u32 W = World()->Width,
                   u32 H = World()->Height);

    // Appends a tag and room for a body of Size bytes; returns the body (any address).
    void *Reserve(RenderCommandType Kind, u32 Size);

    // Returns the body, where the renderer writes back the corners it moved.
    void *Rectangle(V2 P, V2 Dim, V4 Color, f32 Angle = 0, LoadedTexture *Texture = nullptr, V2 MinUV = V2{0, 0},
                    V2 MaxUV = V2{1, 1});
    void Outline(V2 P, V2 Dim, V4 Color, LoadedTexture *Texture = nullptr);
    void Camera(const Mat4 &View);
    void Text(LoadedFont *Font, V2 P, f32 Scale, V4 Color, const std::string &Chars);
    void LoadTexture(LoadedTexture *Texture, const char *FileName, u32 Linear = 0);
    void Upload(LoadedTexture *Texture, void *Pixels, u32 W, u32 H);
    void LoadFont(LoadedFont *Font, const char *FileName, f32 PixelHeight);
    void Triangles(TexturedVertex *Vertices, u32 Count, V4 Color);
    void Line(V2 A, V2 B, V4 Color);

    Picture Render();
};

Mat4 CameraView(f32 X, f32 Y, f32 Distance);

// Counts the platform allocations made through the renderer's copy of the table.
u64 PlatformAllocationCount();
