// engine_renderer_walk.cpp - the host's side of the render command buffer:
// creating the record and stepping through a frame's commands.
#include "engine_renderer.h"
#include <string.h>

// Walks a push buffer in which each command is a u32 tag followed by its body, a text's characters
// coming straight after its fixed part. A caller alternates NextRenderCommandTag and
// NextRenderCommand, which both advance the shared PushBufferAt towards PushBufferEnd. A cut-off
// command or unknown kind moves the cursor to the end, so the walk stops instead of reading on out
// of step.
RenderCommands AllocateRenderCommands(u32 PushBufferSize, PlatformAllocateMemory *AllocateMemory)
{
    RenderCommands Commands = {};
    Commands.PushBufferSize = PushBufferSize;
    Commands.PushBufferBase = (u8 *)AllocateMemory(PushBufferSize);
    Commands.TimeScale = 1.0f;
    return Commands;
}

// Gives the fixed part only; 0 marks an unknown kind, which NextRenderCommand refuses.
u32 RenderCommandBodySize(u32 Kind)
{
    switch (Kind)
    {
    case RenderCommand_Triangles: return sizeof(RenderCommandTriangles);
    case RenderCommand_Rectangle: return sizeof(RenderCommandRectangle);
    case RenderCommand_RectangleOutline: return sizeof(RenderCommandRectangleOutline);
    case RenderCommand_Line: return sizeof(RenderCommandLine);
    case RenderCommand_LoadTexture: return sizeof(RenderCommandLoadTexture);
    case RenderCommand_UploadTexture: return sizeof(RenderCommandUploadTexture);
    case RenderCommand_LoadFont: return sizeof(RenderCommandLoadFont);
    case RenderCommand_Text: return sizeof(RenderCommandText);
    case RenderCommand_SetCamera: return sizeof(RenderCommandSetCamera);
    }
    return 0;
}

static u64 BytesLeft(RenderCommands *Commands)
{
    // Tested before subtracting: a cursor past the end would give a negative difference, hence a
    // huge u64.
    if (Commands->PushBufferAt >= Commands->PushBufferEnd)
    {
        return 0;
    }
    return (u64)(Commands->PushBufferEnd - Commands->PushBufferAt);
}

bool NextRenderCommandTag(RenderCommands *Commands, u32 *Kind)
{
    if (BytesLeft(Commands) < sizeof(u32))
    {
        Commands->PushBufferAt = Commands->PushBufferEnd;
        return false;
    }
    // Copied bytewise because a preceding text can leave the tag at an unaligned address.
    memcpy(Kind, Commands->PushBufferAt, sizeof(u32));
    Commands->PushBufferAt += sizeof(u32);
    return true;
}

void *NextRenderCommand(RenderCommands *Commands, u32 Kind)
{
    u64 Size = RenderCommandBodySize(Kind);
    if (Size == 0 || Size > BytesLeft(Commands))
    {
        Commands->PushBufferAt = Commands->PushBufferEnd;
        return 0;
    }
    u8 *Body = Commands->PushBufferAt;
    if (Kind == RenderCommand_Text)
    {
        // CharCount is readable only now that the fixed part is known to fit. A count of 5 makes
        // the step sizeof(RenderCommandText) + 5, so the room is checked again.
        Size += ReadBody<RenderCommandText>(Body).CharCount;
        if (Size > BytesLeft(Commands))
        {
            Commands->PushBufferAt = Commands->PushBufferEnd;
            return 0;
        }
    }
    Commands->PushBufferAt += Size;
    return Body;
}

// Rewrites the body in place through a local copy, keeping its remaining fields; other kinds stay
// untouched.
void EmptyLoadCommand(void *Body, u32 Kind)
{
    switch (Kind)
    {
    case RenderCommand_LoadTexture: {
        RenderCommandLoadTexture Load = ReadBody<RenderCommandLoadTexture>(Body);
        Load.Texture = 0;
        Load.FileName = 0;
        WriteBody(Body, Load);
    } break;
    case RenderCommand_UploadTexture: {
        RenderCommandUploadTexture Upload = ReadBody<RenderCommandUploadTexture>(Body);
        Upload.Texture = 0;
        Upload.Pixels = 0;
        WriteBody(Body, Upload);
    } break;
    case RenderCommand_LoadFont: {
        RenderCommandLoadFont Load = ReadBody<RenderCommandLoadFont>(Body);
        Load.Font = 0;
        Load.FileName = 0;
        WriteBody(Body, Load);
    } break;
    }
}
