// engine_debug_overlay.cpp - the debug overlay: the previous frame's time, the
// transient memory in use, the player's chunk and the entity bookkeeping, and the
// mouse, one line each in the window's top-left corner.
#include "korvel.h"

#include <stdio.h>

V2 DebugTextP;

// printf's %i of a position; a value past the integer range shows as its limit.
static i32 TruncatedI32(f32 Value)
{
    if (!(Value > -2147483648.0f))
    {
        return Value != Value ? 0 : INT32_MIN;
    }
    if (Value >= 2147483648.0f)
    {
        return INT32_MAX;
    }
    return (i32)Value;
}

void DebugTextLine(RenderCommands *Commands, const char *Text, V2 MouseP)
{
    DebugTextP.y -= 16.0f;
    V2 P = DebugTextP;
    bool UnderMouse = MouseP.x >= P.x && MouseP.x <= P.x + 1000.0f && MouseP.y >= P.y + 1.0f && MouseP.y <= P.y + 16.0f;
    V4 Color = UnderMouse ? V4{0.8f, 0.5f, 0.5f, 1.0f} : V4{1.0f, 1.0f, 1.0f, 1.0f};
    PushText(Commands, Text, P, 1.0f, 0, &Color);
}

void DebugOverlay(GameMemory *Memory, RenderCommands *Commands, V2 MouseP, V2 WorldMouseP)
{
    if (!Memory->DebugStorage)
    {
        return;
    }
    DebugState *Debug = (DebugState *)Memory->DebugStorage;
    GameState *State = (GameState *)Memory->PermanentStorage;
    TransientState *Transient = (TransientState *)Memory->TransientStorage;

    // Pixels with the origin at the bottom-left corner, y up: MouseP's frame.
    f32 Width = (f32)Commands->WindowWidth;
    f32 Height = (f32)Commands->WindowHeight;
    Mat4 Camera = {{
        1, 0, 0, -Width * 0.5f,
        0, 1, 0, -Height * 0.5f,
        0, 0, 1, Commands->FocalLength,
        0, 0, 0, 1,
    }};
    PushSetCamera(Commands, &Camera);
    DebugTextP = V2{0, Height};

    char Text[256];
    f64 Seconds = (f64)Debug->FrameStats.ElapsedSeconds;
    snprintf(Text, sizeof(Text), "Last Frame: %.02fms/f, %.02ff/s, %ucy\n", Seconds * 1000.0, 1.0 / Seconds,
             (u32)Debug->FrameStats.ElapsedCycles);
    DebugTextLine(Commands, Text, MouseP);

    snprintf(Text, sizeof(Text), "Tran Memory Used: %u\n", (u32)Transient->Arena.Used);
    DebugTextLine(Commands, Text, MouseP);

    WorldChunk *Chunk = Transient->CurrentChunk;
    if (Chunk)
    {
        Entity *Player = State->Entities + State->ControlledEntityIndex;
        snprintf(Text, sizeof(Text),
                 "ChunkIndex: %i, ChunkPos: %i, PlayerPos: %i, CollisionVolumes: %u, FreeEntityCount: %u\n",
                 Chunk->ChunkIndex, TruncatedI32(Chunk->ChunkPos.x), TruncatedI32(Player->P.x),
                 State->CollisionVolumeCount, State->FreeEntityCount);
        DebugTextLine(Commands, Text, MouseP);
    }

    snprintf(Text, sizeof(Text), "WindowMouseP: %i, %i, WorldMouseP: %0.2f, %0.2f\n", TruncatedI32(MouseP.x),
             TruncatedI32(MouseP.y), (f64)WorldMouseP.x, (f64)WorldMouseP.y);
    DebugTextLine(Commands, Text, MouseP);
}
