// engine_renderer.cpp - korvel's side of the render command buffer: appending
// commands and handing out texture slots.
#include "engine_renderer.h"
#include "engine_platform.h"
#include <string.h>

static bool PushBufferHasRoom(RenderCommands *Commands, u64 Bytes)
{
    u8 *Base = Commands->PushBufferBase;
    u8 *At = Commands->PushBufferAt;
    if (!Base || At < Base || (u64)(At - Base) > Commands->PushBufferSize)
    {
        return false;
    }
    return Bytes <= Commands->PushBufferSize - (u64)(At - Base);
}

void *PushCommand_(RenderCommands *Commands, RenderCommandType Kind, u32 BodySize)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_PushCommand_);
    if (!PushBufferHasRoom(Commands, 4ull + BodySize))
    {
        LogRefusal(GameRefusal_PushBufferFull);
        return 0;
    }
    u8 *At = Commands->PushBufferAt;
    u32 Tag = Kind;
    memcpy(At, &Tag, sizeof(Tag));
    Commands->PushBufferAt = At + 4 + BodySize;
    return At + 4;
}

#define PushBody(Commands, Kind, Type) ((Type *)PushCommand_(Commands, Kind, sizeof(Type)))

RenderCommandRectangle *PushRectangle(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color,
                                      LoadedTexture *Texture)
{
    RenderCommandRectangle *Body = PushBody(Commands, RenderCommand_Rectangle, RenderCommandRectangle);
    if (Body)
    {
        Body->P = P;
        Body->Dim = Dim;
        Body->Angle = Angle;
        Body->Texture = Texture;
        Body->Color = *Color;
        Body->MinUV = V2{0, 0};
        Body->MaxUV = V2{1, 1};
    }
    return Body;
}

void PushRectangleOutline(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color)
{
    RenderCommandRectangleOutline *Body =
        PushBody(Commands, RenderCommand_RectangleOutline, RenderCommandRectangleOutline);
    if (Body)
    {
        Body->P = P;
        Body->Dim = Dim;
        Body->Angle = Angle;
        Body->Texture = 0;
        Body->Color = *Color;
    }
}

void PushTriangles(RenderCommands *Commands, u32 VertexCount, TexturedVertex *Vertices, LoadedTexture *Texture,
                   V4 *Color)
{
    RenderCommandTriangles *Body = PushBody(Commands, RenderCommand_Triangles, RenderCommandTriangles);
    if (Body)
    {
        Body->VertexCount = VertexCount;
        Body->Vertices = Vertices;
        Body->Texture = Texture;
        Body->Color = *Color;
        Commands->TriangleVertexCount += VertexCount;
    }
}

// The characters follow the body inline. A text too long for the u16 count is cut
// at 65535 characters; a text that would not fit is dropped whole.
void PushText(RenderCommands *Commands, const char *Text, V2 P, f32 Scale, LoadedFont *Font, V4 *Color)
{
    size_t Length = strlen(Text);
    if (Length > 0xFFFF)
    {
        Length = 0xFFFF;
    }
    if (!PushBufferHasRoom(Commands, 4 + sizeof(RenderCommandText) + Length))
    {
        LogRefusal(GameRefusal_PushBufferFull);
        return;
    }
    RenderCommandText *Body = PushBody(Commands, RenderCommand_Text, RenderCommandText);
    Body->Font = Font ? Font : Commands->Fonts + 2;
    Body->P = P;
    Body->Scale = Scale;
    Body->Color = *Color;
    Body->CharCount = (u16)Length;
    memcpy(Commands->PushBufferAt, Text, Length);
    Commands->PushBufferAt += Length;
}

void PushLoadTexture(RenderCommands *Commands, LoadedTexture *Texture, u32 Linear, const char *FileName)
{
    if (!Texture)
    {
        LogRefusal(GameRefusal_NullAssetSlot);
        return;
    }
    RenderCommandLoadTexture *Body = PushBody(Commands, RenderCommand_LoadTexture, RenderCommandLoadTexture);
    if (Body)
    {
        Body->Texture = Texture;
        Body->Linear = Linear;
        Body->FileName = FileName;
    }
}

void PushLoadFont(RenderCommands *Commands, LoadedFont *Font, const char *FileName, f32 PixelHeight, u8 OversampleX,
                  u8 OversampleY)
{
    if (!Font)
    {
        LogRefusal(GameRefusal_NullAssetSlot);
        return;
    }
    RenderCommandLoadFont *Body = PushBody(Commands, RenderCommand_LoadFont, RenderCommandLoadFont);
    if (Body)
    {
        Body->Font = Font;
        Body->FileName = FileName;
        Body->PixelHeight = PixelHeight;
        Body->OversampleX = OversampleX;
        Body->OversampleY = OversampleY;
    }
}

void PushSetCamera(RenderCommands *Commands, Mat4 *View)
{
    RenderCommandSetCamera *Body = PushBody(Commands, RenderCommand_SetCamera, RenderCommandSetCamera);
    if (Body)
    {
        Body->View = *View;
    }
}

// Slot 0 is never handed out; nothing puts slots back, but the free list is honoured.
LoadedTexture *AllocateTextureSlot(RenderCommands *Commands)
{
    LoadedTexture *Slot = Commands->FirstFreeTexture;
    if (Slot)
    {
        Commands->FirstFreeTexture = Slot->Next;
        Slot->Next = 0;
        return Slot;
    }
    if (Commands->TextureCount < TextureSlotCount - 1)
    {
        ++Commands->TextureCount;
        return Commands->Textures + Commands->TextureCount;
    }
    return 0;
}
