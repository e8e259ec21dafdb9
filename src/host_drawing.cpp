// host_drawing.cpp - what the host draws by itself: the font of the game's debug
// overlay, and the picture shown while paused (the last frame's commands drawn
// again, fitted to the window, dimmed, with the word PAUSED over them).
//
// Both go through the renderer as command lists like the game's, so the host
// needs no drawing code of its own.
#include "host.h"

#include <string.h>

// The commands the host appends after a list: one camera, one rectangle and one
// short text, with room to spare.
#define PausedMarkBytes 1024u

static const char PausedWord[] = "PAUSED";
static const V4 PausedDimColor = {0.0f, 0.0f, 0.0f, 0.5f};
static const V4 PausedWordColor = {1.0f, 1.0f, 1.0f, 1.0f};

// Appends one command after the list's end, below Limit; null when it does not fit.
static void *AppendCommand(RenderCommands *Commands, u8 *Limit, RenderCommandType Kind, u32 BodySize)
{
    u8 *End = Commands->PushBufferEnd;
    if ((u64)(Limit - End) < 4ull + BodySize)
    {
        return 0;
    }
    u32 Tag = Kind;
    memcpy(End, &Tag, sizeof(Tag));
    Commands->PushBufferEnd = End + 4 + BodySize;
    return End + 4;
}

void LoadDebugOverlayFont(GameMemory *Memory, RenderCommands *Commands)
{
    // The game draws its overlay lines with the third font slot and never loads
    // it; without a debug block there are no lines to show.
    if (!Memory->DebugStorage)
    {
        return;
    }
    Commands->PushBufferAt = Commands->PushBufferBase;
    Commands->PushBufferEnd = Commands->PushBufferBase;
    RenderCommandLoadFont *Load = (RenderCommandLoadFont *)AppendCommand(
        Commands, Commands->PushBufferBase + Commands->PushBufferSize, RenderCommand_LoadFont,
        sizeof(RenderCommandLoadFont));
    if (Load)
    {
        Load->Font = Commands->Fonts + 2;
        Load->FileName = HostOverlayFontFile;
        Load->PixelHeight = HostOverlayFontPixels;
        Load->OversampleX = 2;
        Load->OversampleY = 2;
        OpenGLRenderScene(Commands);
    }
    Commands->PushBufferEnd = Commands->PushBufferBase;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

// Readies the last frame's list for drawing again: its asset loads were done
// when it was first drawn (and the names they point to may belong to a library
// since replaced), so they are emptied; its triangle count is summed again (the
// renderer clears it); and a copy is kept at the top of the push buffer, because
// the renderer writes a rectangle's corrected texture corners back into the
// list and each redraw would otherwise move them again.
static void PreparePausedPicture(PausedPicture *Picture, RenderCommands *Commands)
{
    u8 *Base = Commands->PushBufferBase;
    Picture->GameEnd = Commands->PushBufferEnd;
    Picture->TriangleVertexCount = 0;
    Commands->PushBufferAt = Base;
    u32 Kind = 0;
    while (NextRenderCommandTag(Commands, &Kind))
    {
        void *Body = NextRenderCommand(Commands, Kind);
        if (!Body)
        {
            break;
        }
        switch (Kind)
        {
        case RenderCommand_Triangles: Picture->TriangleVertexCount += ((RenderCommandTriangles *)Body)->VertexCount; break;
        case RenderCommand_LoadTexture: ((RenderCommandLoadTexture *)Body)->Texture = 0; break;
        case RenderCommand_UploadTexture: ((RenderCommandUploadTexture *)Body)->Texture = 0; break;
        case RenderCommand_LoadFont: ((RenderCommandLoadFont *)Body)->Font = 0; break;
        }
    }
    Commands->PushBufferAt = Base;

    // A list too large for a copy beside it is drawn as it stands: each redraw
    // then moves those corners by half a texel.
    u64 Used = (u64)(Picture->GameEnd - Base);
    Picture->Copy = 0;
    if (2 * Used + PausedMarkBytes <= Commands->PushBufferSize)
    {
        Picture->Copy = Base + Commands->PushBufferSize - Used;
        memcpy(Picture->Copy, Base, Used);
    }
    Picture->Ready = true;
}

// The last frame uniformly scaled to fit the window, centred.
static f32 PausedPictureScale(u32 FrameWidth, u32 FrameHeight, u32 Width, u32 Height)
{
    if (!FrameWidth || !FrameHeight || !Width || !Height)
    {
        return 1.0f;
    }
    f32 X = (f32)Width / (f32)FrameWidth;
    f32 Y = (f32)Height / (f32)FrameHeight;
    return X < Y ? X : Y;
}

// The largest font the game has loaded, or null.
static LoadedFont *PausedWordFont(RenderCommands *Commands)
{
    const u32 Slots[] = {1, 0, 2};
    for (u32 Slot : Slots)
    {
        if (Commands->Fonts[Slot].TextureId)
        {
            return Commands->Fonts + Slot;
        }
    }
    return 0;
}

// In pixels of the last frame with the origin at the window's centre: the whole
// window (Width x Height of those pixels) dimmed, and the word in the middle.
static void AppendPausedMark(RenderCommands *Commands, u8 *Limit, f32 Width, f32 Height)
{
    // With the renderer's projection this gives w = FocalLength, which cancels
    // the focal length it scales x and y by.
    RenderCommandSetCamera *Camera =
        (RenderCommandSetCamera *)AppendCommand(Commands, Limit, RenderCommand_SetCamera, sizeof(RenderCommandSetCamera));
    if (!Camera)
    {
        return;
    }
    Mat4 View = {{
        1, 0, 0, 0, //
        0, 1, 0, 0, //
        0, 0, 0, 0, //
        0, 0, 0, Commands->FocalLength, //
    }};
    Camera->View = View;

    RenderCommandRectangle *Shade =
        (RenderCommandRectangle *)AppendCommand(Commands, Limit, RenderCommand_Rectangle, sizeof(RenderCommandRectangle));
    if (!Shade)
    {
        return;
    }
    Shade->P = V2{0, 0};
    Shade->Dim = V2{Width + 2.0f, Height + 2.0f};
    Shade->Angle = 0;
    Shade->Texture = 0;
    Shade->Color = PausedDimColor;
    Shade->MinUV = V2{0, 0};
    Shade->MaxUV = V2{1, 1};

    LoadedFont *Font = PausedWordFont(Commands);
    if (!Font)
    {
        return;
    }
    const u16 Length = (u16)(sizeof(PausedWord) - 1);
    f32 CapHeight = -Font->Glyphs['P' - 33].yoff;
    f32 TextWidth = 0;
    for (u16 Index = 0; Index < Length; ++Index)
    {
        TextWidth += Font->Glyphs[PausedWord[Index] - 33].xadvance;
    }
    if (!(CapHeight > 0))
    {
        return;
    }
    RenderCommandText *Text = (RenderCommandText *)AppendCommand(Commands, Limit, RenderCommand_Text,
                                                                 (u32)sizeof(RenderCommandText) + Length);
    if (!Text)
    {
        return;
    }
    f32 Scale = HostPausedWordPixels / CapHeight;
    Text->Font = Font;
    Text->P = V2{-0.5f * TextWidth * Scale, -0.5f * CapHeight * Scale};
    Text->Scale = Scale;
    Text->Color = PausedWordColor;
    Text->CharCount = Length;
    memcpy(Text + 1, PausedWord, Length);
}

void DrawPausedPicture(PausedPicture *Picture, RenderCommands *Commands, u32 Width, u32 Height)
{
    if (!Picture->Ready)
    {
        PreparePausedPicture(Picture, Commands);
    }
    u8 *Base = Commands->PushBufferBase;
    u8 *Limit = Picture->Copy ? Picture->Copy : Base + Commands->PushBufferSize;
    if (Picture->Copy)
    {
        memcpy(Base, Picture->Copy, (size_t)(Picture->GameEnd - Base));
    }
    Commands->PushBufferEnd = Picture->GameEnd;
    Commands->PushBufferAt = Base;
    Commands->TriangleVertexCount = Picture->TriangleVertexCount;

    // The game's projection for the new size, scaled so its last frame fits.
    OpenGLUpdateView(Commands, Width, Height);
    f32 Scale = PausedPictureScale(Commands->WindowWidth, Commands->WindowHeight, Width, Height);
    Commands->Projection.E[0] *= Scale;
    Commands->Projection.E[5] *= Scale;

    // Without a game nothing set the focal length; the mark needs one.
    f32 GameFocalLength = Commands->FocalLength;
    if (!(GameFocalLength > 0))
    {
        Commands->FocalLength = 1.0f;
    }
    AppendPausedMark(Commands, Limit, (f32)Width / Scale, (f32)Height / Scale);
    OpenGLRenderScene(Commands);
    BackendSwapBuffers();

    Commands->FocalLength = GameFocalLength;
    Commands->PushBufferEnd = Picture->GameEnd;
    Commands->PushBufferAt = Base;
}
