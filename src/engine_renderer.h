// engine_renderer.h - the render command buffer both deliverables share.
//
// korvel appends commands (a u32 tag, then the kind's body record) to the push
// buffer inside RenderCommands; the host's renderer walks them in push order.
// The bodies are plain records in their natural layout, but commands follow each
// other without alignment (Text carries its characters inline), so a body can lie
// at any address: it is only ever copied out of the buffer and back in whole
// (ReadBody, WriteBody), never reached through a pointer to its record.
#pragma once

#include "game_interface.h"
#include <string.h>
#include <stb/stb_truetype.h> // stbtt_packedchar, the glyph record the renderer fills

struct LoadedTexture
{
    LoadedTexture *Next; // link while the slot is on the free list
    u32 Width;
    u32 Height;
    u32 Id; // OpenGL texture name; 0 until first filled
};

enum
{
    FontGlyphCount = 94, // codes 33 '!' to 126 '~'
    TextureSlotCount = 16,
    FontSlotCount = 3,
};

struct LoadedFont
{
    stbtt_packedchar Glyphs[FontGlyphCount];
    u32 TextureId; // 512 x 512 single-channel atlas; 0 until loaded
};

#define RenderPushBufferSize 4194304u

struct RenderCommands
{
    u64 PushBufferSize;
    u8 *PushBufferBase;
    u8 *PushBufferAt;
    u8 *PushBufferEnd;

    u32 TextureCount;
    LoadedTexture *FirstFreeTexture;
    LoadedTexture Textures[TextureSlotCount]; // slot 0 is never handed out
    LoadedTexture *OverlayTexture;
    LoadedTexture *GradientTexture;
    LoadedTexture *ShapeTexture;
    LoadedFont Fonts[FontSlotCount];

    V2 CameraOffset;
    f32 CameraDistance;
    Mat4 View;
    Mat4 Projection;
    f32 TimeScale;
    f32 FocalLength;
    u32 WindowWidth;
    u32 WindowHeight;
    V4 ClearColor;
    u32 TriangleVertexCount;
};

enum RenderCommandType : u32
{
    RenderCommand_Triangles = 0,
    RenderCommand_Rectangle = 1,
    RenderCommand_RectangleOutline = 2,
    RenderCommand_Line = 3,
    RenderCommand_LoadTexture = 4,
    RenderCommand_UploadTexture = 5,
    RenderCommand_LoadFont = 6,
    RenderCommand_Text = 7,
    RenderCommand_SetCamera = 8,

    RenderCommand_Count = 9,
};

struct RenderCommandTriangles
{
    u32 VertexCount;
    TexturedVertex *Vertices;
    LoadedTexture *Texture; // null: plain colour
    V4 Color;
};

struct RenderCommandRectangle
{
    V2 P;
    V2 Dim;
    f32 Angle;
    LoadedTexture *Texture; // null: plain colour
    V4 Color;
    V2 MinUV; // left-bottom corner before rotation
    V2 MaxUV; // right-top corner before rotation
};

struct RenderCommandRectangleOutline
{
    V2 P;
    V2 Dim;
    f32 Angle;
    LoadedTexture *Texture; // never read; written as null
    V4 Color;
};

struct RenderCommandLine
{
    V2 A;
    V2 B;
    V4 Color;
};

struct RenderCommandLoadTexture
{
    LoadedTexture *Texture;
    u32 Linear;
    const char *FileName;
};

struct RenderCommandUploadTexture
{
    LoadedTexture *Texture;
    u8 Linear;
    void *Pixels; // Width * Height RGBA8, first row = texture row 0
    u32 Width;
    u32 Height;
};

struct RenderCommandLoadFont
{
    LoadedFont *Font;
    const char *FileName;
    f32 PixelHeight;
    u8 OversampleX;
    u8 OversampleY;
};

// Followed in the buffer by CharCount bytes of text, no terminator.
struct RenderCommandText
{
    LoadedFont *Font; // never null in the buffer
    V2 P;
    f32 Scale;
    V4 Color;
    u16 CharCount;
};

struct RenderCommandSetCamera
{
    Mat4 View;
};

//
// Both sides: a body in the buffer, read and written as unaligned data
//

// A copy of the body at At, which may lie at any address.
template <typename Body> inline Body ReadBody(const void *At)
{
    Body Record;
    memcpy(&Record, At, sizeof(Record));
    return Record;
}

// Stores Record whole, padding included, at At, which may lie at any address.
template <typename Body> inline void WriteBody(void *At, const Body &Record)
{
    memcpy(At, &Record, sizeof(Record));
}

// Each kind's body written whole at At (any address) from its fields, the bytes
// between fields zero: the buffer's bytes then depend only on the fields, never
// on what the stack or the buffer held. Every side that writes a command uses
// these; a Text's characters go right after its body.
template <typename Body> inline void ClearBody(Body *Record) { memset((void *)Record, 0, sizeof(*Record)); }

inline void WriteTrianglesBody(void *At, u32 VertexCount, TexturedVertex *Vertices, LoadedTexture *Texture, V4 Color)
{
    RenderCommandTriangles Body;
    ClearBody(&Body);
    Body.VertexCount = VertexCount;
    Body.Vertices = Vertices;
    Body.Texture = Texture;
    Body.Color = Color;
    WriteBody(At, Body);
}

inline void WriteRectangleBody(void *At, V2 P, V2 Dim, f32 Angle, LoadedTexture *Texture, V4 Color, V2 MinUV,
                               V2 MaxUV)
{
    RenderCommandRectangle Body;
    ClearBody(&Body);
    Body.P = P;
    Body.Dim = Dim;
    Body.Angle = Angle;
    Body.Texture = Texture;
    Body.Color = Color;
    Body.MinUV = MinUV;
    Body.MaxUV = MaxUV;
    WriteBody(At, Body);
}

inline void WriteOutlineBody(void *At, V2 P, V2 Dim, f32 Angle, LoadedTexture *Texture, V4 Color)
{
    RenderCommandRectangleOutline Body;
    ClearBody(&Body);
    Body.P = P;
    Body.Dim = Dim;
    Body.Angle = Angle;
    Body.Texture = Texture;
    Body.Color = Color;
    WriteBody(At, Body);
}

inline void WriteLineBody(void *At, V2 A, V2 B, V4 Color)
{
    RenderCommandLine Body = {A, B, Color}; // no padding
    WriteBody(At, Body);
}

inline void WriteLoadTextureBody(void *At, LoadedTexture *Texture, u32 Linear, const char *FileName)
{
    RenderCommandLoadTexture Body;
    ClearBody(&Body);
    Body.Texture = Texture;
    Body.Linear = Linear;
    Body.FileName = FileName;
    WriteBody(At, Body);
}

inline void WriteUploadTextureBody(void *At, LoadedTexture *Texture, u8 Linear, void *Pixels, u32 Width, u32 Height)
{
    RenderCommandUploadTexture Body;
    ClearBody(&Body);
    Body.Texture = Texture;
    Body.Linear = Linear;
    Body.Pixels = Pixels;
    Body.Width = Width;
    Body.Height = Height;
    WriteBody(At, Body);
}

inline void WriteLoadFontBody(void *At, LoadedFont *Font, const char *FileName, f32 PixelHeight, u8 OversampleX,
                              u8 OversampleY)
{
    RenderCommandLoadFont Body;
    ClearBody(&Body);
    Body.Font = Font;
    Body.FileName = FileName;
    Body.PixelHeight = PixelHeight;
    Body.OversampleX = OversampleX;
    Body.OversampleY = OversampleY;
    WriteBody(At, Body);
}

inline void WriteTextBody(void *At, LoadedFont *Font, V2 P, f32 Scale, V4 Color, u16 CharCount)
{
    RenderCommandText Body;
    ClearBody(&Body);
    Body.Font = Font;
    Body.P = P;
    Body.Scale = Scale;
    Body.Color = Color;
    Body.CharCount = CharCount;
    WriteBody(At, Body);
}

inline void WriteSetCameraBody(void *At, const Mat4 &View)
{
    RenderCommandSetCamera Body = {View}; // no padding
    WriteBody(At, Body);
}

// The characters that follow a Text body.
inline const char *TextCharacters(const void *TextBody) { return (const char *)TextBody + sizeof(RenderCommandText); }

//
// korvel side
//

// Writes the tag, advances the cursor past tag and body, returns the body (which
// the caller fills with WriteBody). Returns null, and pushes nothing, when the
// command would not fit in the push buffer.
void *PushCommand_(RenderCommands *Commands, RenderCommandType Kind, u32 BodySize);
// Returns the body, for a caller that changes fields (ReadBody, WriteBody).
void *PushRectangle(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color, LoadedTexture *Texture);
void PushRectangleOutline(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color);
void PushTriangles(RenderCommands *Commands, u32 VertexCount, TexturedVertex *Vertices, LoadedTexture *Texture,
                   V4 *Color);
void PushText(RenderCommands *Commands, const char *Text, V2 P, f32 Scale, LoadedFont *Font, V4 *Color);
void PushLoadTexture(RenderCommands *Commands, LoadedTexture *Texture, u32 Linear, const char *FileName);
void PushLoadFont(RenderCommands *Commands, LoadedFont *Font, const char *FileName, f32 PixelHeight, u8 OversampleX,
                  u8 OversampleY);
void PushSetCamera(RenderCommands *Commands, Mat4 *View);
LoadedTexture *AllocateTextureSlot(RenderCommands *Commands);

//
// Host side
//

// Every field zero except the push buffer (null when the allocation fails) and TimeScale 1.
RenderCommands AllocateRenderCommands(u32 PushBufferSize, PlatformAllocateMemory *AllocateMemory);

// Size of a kind's body record, or 0 for a tag outside the known kinds.
u32 RenderCommandBodySize(u32 Kind);

// Reads the tag at the cursor and advances past it; the walk ends when this returns false.
bool NextRenderCommandTag(RenderCommands *Commands, u32 *Kind);

// Returns the body at the cursor and advances past it (for Text, past its characters
// too). Returns null, and moves the cursor to PushBufferEnd, for an unknown kind or a
// body that would reach past PushBufferEnd, so a damaged list ends the walk.
void *NextRenderCommand(RenderCommands *Commands, u32 Kind);

// Turns a load or upload command, once carried out, into one that does nothing:
// it keeps its place in the list but names no slot, file or pixels any more.
// Other kinds are left as they are.
void EmptyLoadCommand(void *Body, u32 Kind);

//
// Layout checks
//

ASSERT_FIELD_ORDER(LoadedTexture, Next, Width);
ASSERT_FIELD_ORDER(LoadedTexture, Width, Height);
ASSERT_FIELD_ORDER(LoadedTexture, Height, Id);
ASSERT_ARRAY_SIZE(LoadedFont, Glyphs, 94);
ASSERT_FIELD_ORDER(LoadedFont, Glyphs, TextureId);
static_assert(sizeof(stbtt_packedchar) == 28, "stbtt_packedchar: four u16 and five f32");

ASSERT_FIELD_ORDER(RenderCommands, PushBufferSize, PushBufferBase);
ASSERT_FIELD_ORDER(RenderCommands, PushBufferBase, PushBufferAt);
ASSERT_FIELD_ORDER(RenderCommands, PushBufferAt, PushBufferEnd);
ASSERT_FIELD_ORDER(RenderCommands, PushBufferEnd, TextureCount);
ASSERT_FIELD_ORDER(RenderCommands, TextureCount, FirstFreeTexture);
ASSERT_FIELD_ORDER(RenderCommands, FirstFreeTexture, Textures);
ASSERT_ARRAY_SIZE(RenderCommands, Textures, 16);
ASSERT_FIELD_ORDER(RenderCommands, Textures, OverlayTexture);
ASSERT_FIELD_ORDER(RenderCommands, OverlayTexture, GradientTexture);
ASSERT_FIELD_ORDER(RenderCommands, GradientTexture, ShapeTexture);
ASSERT_FIELD_ORDER(RenderCommands, ShapeTexture, Fonts);
ASSERT_ARRAY_SIZE(RenderCommands, Fonts, 3);
ASSERT_FIELD_ORDER(RenderCommands, Fonts, CameraOffset);
ASSERT_FIELD_ORDER(RenderCommands, CameraOffset, CameraDistance);
ASSERT_FIELD_ORDER(RenderCommands, CameraDistance, View);
ASSERT_FIELD_ORDER(RenderCommands, View, Projection);
ASSERT_FIELD_ORDER(RenderCommands, Projection, TimeScale);
ASSERT_FIELD_ORDER(RenderCommands, TimeScale, FocalLength);
ASSERT_FIELD_ORDER(RenderCommands, FocalLength, WindowWidth);
ASSERT_FIELD_ORDER(RenderCommands, WindowWidth, WindowHeight);
ASSERT_FIELD_ORDER(RenderCommands, WindowHeight, ClearColor);
ASSERT_FIELD_ORDER(RenderCommands, ClearColor, TriangleVertexCount);
static_assert(sizeof(RenderCommandType) == 4, "the tag is a u32");

ASSERT_FIELD_ORDER(RenderCommandTriangles, VertexCount, Vertices);
ASSERT_FIELD_ORDER(RenderCommandTriangles, Vertices, Texture);
ASSERT_FIELD_ORDER(RenderCommandTriangles, Texture, Color);
ASSERT_FIELD_ORDER(RenderCommandRectangle, P, Dim);
ASSERT_FIELD_ORDER(RenderCommandRectangle, Dim, Angle);
ASSERT_FIELD_ORDER(RenderCommandRectangle, Angle, Texture);
ASSERT_FIELD_ORDER(RenderCommandRectangle, Texture, Color);
ASSERT_FIELD_ORDER(RenderCommandRectangle, Color, MinUV);
ASSERT_FIELD_ORDER(RenderCommandRectangle, MinUV, MaxUV);
static_assert(sizeof(RenderCommandRectangleOutline) == offsetof(RenderCommandRectangle, MinUV),
              "an outline is a rectangle without texture coordinates");
ASSERT_FIELD_ORDER(RenderCommandLine, A, B);
ASSERT_FIELD_ORDER(RenderCommandLine, B, Color);
ASSERT_FIELD_ORDER(RenderCommandLoadTexture, Texture, Linear);
ASSERT_FIELD_ORDER(RenderCommandLoadTexture, Linear, FileName);
static_assert(sizeof(RenderCommandLoadTexture::Linear) == 4, "LoadTexture.Linear is u32");
ASSERT_FIELD_ORDER(RenderCommandUploadTexture, Texture, Linear);
ASSERT_FIELD_ORDER(RenderCommandUploadTexture, Linear, Pixels);
ASSERT_FIELD_ORDER(RenderCommandUploadTexture, Pixels, Width);
ASSERT_FIELD_ORDER(RenderCommandUploadTexture, Width, Height);
static_assert(sizeof(RenderCommandUploadTexture::Linear) == 1, "UploadTexture.Linear is u8");
ASSERT_FIELD_ORDER(RenderCommandLoadFont, Font, FileName);
ASSERT_FIELD_ORDER(RenderCommandLoadFont, FileName, PixelHeight);
ASSERT_FIELD_ORDER(RenderCommandLoadFont, PixelHeight, OversampleX);
ASSERT_FIELD_ORDER(RenderCommandLoadFont, OversampleX, OversampleY);
ASSERT_FIELD_ORDER(RenderCommandText, Font, P);
ASSERT_FIELD_ORDER(RenderCommandText, P, Scale);
ASSERT_FIELD_ORDER(RenderCommandText, Scale, Color);
ASSERT_FIELD_ORDER(RenderCommandText, Color, CharCount);
static_assert(sizeof(RenderCommandText::CharCount) == 2, "Text.CharCount is u16");
static_assert(sizeof(RenderCommandSetCamera) == 64, "SetCamera carries one Mat4");
static_assert(sizeof(RenderCommandLine) == 32, "a Line has no padding to clear");
