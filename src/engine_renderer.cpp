// engine_renderer.cpp - korvel's side of the render command buffer: appending
// commands and handing out texture slots.
#include "engine_renderer.h"
#include "engine_platform.h"
#include <string.h>

// True when Bytes more can be written at the cursor. A missing buffer or a cursor outside it
// counts as no room, so callers get an ordinary refusal.
static bool PushBufferHasRoom(RenderCommands *Commands, u64 Bytes)
{
    u8 *Base = Commands->PushBufferBase;
    u8 *At = Commands->PushBufferAt;
    if (!Base || At < Base || (u64)(At - Base) > Commands->PushBufferSize)
    {
        return false;
    }
    // The test above keeps the used part within PushBufferSize, so this subtraction cannot wrap.
    // With 100 bytes and 90 used, 10 fit and 11 do not.
    return Bytes <= Commands->PushBufferSize - (u64)(At - Base);
}

void *PushCommand_(RenderCommands *Commands, RenderCommandType Kind, u32 BodySize)
{
    TIMED_BLOCK(DebugRecords, DebugBlock_PushCommand_);
    // 4ull makes the sum 64-bit, so a huge BodySize cannot wrap to a small one and pass.
    if (!PushBufferHasRoom(Commands, 4ull + BodySize))
    {
        LogRefusal(GameRefusal_PushBufferFull);
        return 0;
    }
    u8 *At = Commands->PushBufferAt;
    u32 Tag = Kind;
    memcpy(At, &Tag, sizeof(Tag));
    // The cursor moves before the body is filled, so a caller that gets a body must write it, or
    // the walk reads stale bytes.
    Commands->PushBufferAt = At + 4 + BodySize;
    return At + 4;
}

void *PushRectangle(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color, LoadedTexture *Texture)
{
    void *Body = PushCommand_(Commands, RenderCommand_Rectangle, sizeof(RenderCommandRectangle));
    if (Body)
    {
        WriteRectangleBody(Body, P, Dim, Angle, Texture, *Color, V2{0, 0}, V2{1, 1});
    }
    return Body;
}

void PushRectangleOutline(RenderCommands *Commands, V2 P, V2 Dim, f32 Angle, V4 *Color)
{
    void *Body = PushCommand_(Commands, RenderCommand_RectangleOutline, sizeof(RenderCommandRectangleOutline));
    if (Body)
    {
        WriteOutlineBody(Body, P, Dim, Angle, 0, *Color);
    }
}

void PushTriangles(RenderCommands *Commands, u32 VertexCount, TexturedVertex *Vertices, LoadedTexture *Texture,
                   V4 *Color)
{
    void *Body = PushCommand_(Commands, RenderCommand_Triangles, sizeof(RenderCommandTriangles));
    if (Body)
    {
        WriteTrianglesBody(Body, VertexCount, Vertices, Texture, *Color);
        // Counts only vertices whose command was accepted. The body holds just the Vertices
        // pointer, so the array must outlive the walk of the buffer.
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
        // Without the cut, the cast to u16 below would turn 65536 characters into 0.
        Length = 0xFFFF;
    }
    // Tag, body and characters are checked as one sum, so the push below cannot fail and its
    // result needs no null test.
    if (!PushBufferHasRoom(Commands, 4 + sizeof(RenderCommandText) + Length))
    {
        LogRefusal(GameRefusal_PushBufferFull);
        return;
    }
    void *Body = PushCommand_(Commands, RenderCommand_Text, sizeof(RenderCommandText));
    // A null Font falls back to the last of the three font slots.
    WriteTextBody(Body, Font ? Font : Commands->Fonts + 2, P, Scale, *Color, (u16)Length);
    // PushCommand_ left the cursor just past the body, where TextCharacters looks for the text.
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
    void *Body = PushCommand_(Commands, RenderCommand_LoadTexture, sizeof(RenderCommandLoadTexture));
    if (Body)
    {
        WriteLoadTextureBody(Body, Texture, Linear, FileName);
    }
}

void PushLoadFont(RenderCommands *Commands, LoadedFont *Font, const char *FileName, f32 PixelHeight, u8 OversampleX,
                  u8 OversampleY)
{
    // Unlike PushText, a null Font has no fallback here, since the load needs a slot to fill.
    if (!Font)
    {
        LogRefusal(GameRefusal_NullAssetSlot);
        return;
    }
    void *Body = PushCommand_(Commands, RenderCommand_LoadFont, sizeof(RenderCommandLoadFont));
    if (Body)
    {
        WriteLoadFontBody(Body, Font, FileName, PixelHeight, OversampleX, OversampleY);
    }
}

void PushSetCamera(RenderCommands *Commands, Mat4 *View)
{
    void *Body = PushCommand_(Commands, RenderCommand_SetCamera, sizeof(RenderCommandSetCamera));
    if (Body)
    {
        WriteSetCameraBody(Body, *View);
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
        // Incrementing first skips slot 0: a count of 0 gives slot 1, and 14 gives slot 15, the
        // last. After that the result is null, which PushLoadTexture refuses and logs.
        ++Commands->TextureCount;
        return Commands->Textures + Commands->TextureCount;
    }
    return 0;
}
