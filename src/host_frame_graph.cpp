// host_frame_graph.cpp - the debug overlay's graph of the last two seconds of
// frame times: what a single figure of the last frame hides (a hitch every second,
// a slow drift) shows as a bar standing out from the row.
#include "host.h"

#include <stdio.h>
#include <string.h>

// In the picture's top-right corner, as low as the overlay's four lines reach
// (16 pixels each from the top) so that a long line runs above it, and clear of
// the playback marker.
#define GraphTopBelowPictureTop 76.0f
#define GraphRightMargin 4.0f
#define GraphBarPixels 2.0f
#define GraphHeightPixels 50.0f
// The graph's height stands for two frame times: the target line in the middle.
#define GraphFullSeconds (2.0f * TargetFrameSeconds)
#define GraphTextLinePixels 16.0f

static const V4 GraphBackColor = {0.0f, 0.0f, 0.0f, 0.4f};
static const V4 GraphOnTimeColor = {0.3f, 0.9f, 0.4f, 1.0f};
static const V4 GraphLateColor = {1.0f, 0.3f, 0.2f, 1.0f};
static const V4 GraphTargetColor = {1.0f, 1.0f, 1.0f, 1.0f};
static const V4 GraphTextColor = {1.0f, 1.0f, 1.0f, 1.0f};

void RecordFrameTime(FrameTimeGraph *Graph, f32 Seconds)
{
    Graph->Seconds[Graph->Next] = Seconds;
    Graph->Next = (Graph->Next + 1) % FrameTimeGraphCapacity;
    if (Graph->Count < FrameTimeGraphCapacity)
    {
        ++Graph->Count;
    }
}

// The I-th value held, oldest first.
static f32 HeldFrameTime(const FrameTimeGraph *Graph, u32 Index)
{
    u32 Oldest = Graph->Count < FrameTimeGraphCapacity ? 0 : Graph->Next;
    return Graph->Seconds[(Oldest + Index) % FrameTimeGraphCapacity];
}

FrameTimeSummary SummariseFrameTimes(const FrameTimeGraph *Graph)
{
    FrameTimeSummary Summary = {};
    u32 Count = Graph->Count;
    if (!Count)
    {
        return Summary;
    }
    // An insertion sort of a copy: 120 values, no allocation.
    f32 Sorted[FrameTimeGraphCapacity];
    for (u32 Index = 0; Index < Count; ++Index)
    {
        f32 Value = HeldFrameTime(Graph, Index);
        u32 At = Index;
        for (; At > 0 && Sorted[At - 1] > Value; --At)
        {
            Sorted[At] = Sorted[At - 1];
        }
        Sorted[At] = Value;
    }
    Summary.Min = Sorted[0];
    Summary.Max = Sorted[Count - 1];
    Summary.Median = Count % 2 ? Sorted[Count / 2] : 0.5f * (Sorted[Count / 2 - 1] + Sorted[Count / 2]);
    return Summary;
}

// The six corners of a bar standing on Bottom.
static void WriteBar(TexturedVertex *V, f32 Left, f32 Bottom, f32 Width, f32 Height)
{
    f32 Right = Left + Width, Top = Bottom + Height;
    V[0] = {{Left, Bottom}, {0, 0}};
    V[1] = {{Left, Top}, {0, 1}};
    V[2] = {{Right, Top}, {1, 1}};
    V[3] = {{Left, Bottom}, {0, 0}};
    V[4] = {{Right, Top}, {1, 1}};
    V[5] = {{Right, Bottom}, {1, 0}};
}

static bool AppendBars(RenderCommands *Commands, u8 *Limit, TexturedVertex *Vertices, u32 VertexCount, V4 Color)
{
    if (!VertexCount)
    {
        return true;
    }
    void *Body = AppendHostCommand(Commands, Limit, RenderCommand_Triangles, sizeof(RenderCommandTriangles));
    if (!Body)
    {
        return false;
    }
    WriteTrianglesBody(Body, VertexCount, Vertices, 0, Color);
    Commands->TriangleVertexCount += VertexCount;
    return true;
}

// A rectangle by its bottom-left corner.
static bool AppendRectangle(RenderCommands *Commands, u8 *Limit, f32 Left, f32 Bottom, f32 Width, f32 Height, V4 Color)
{
    return AppendHostBox(Commands, Limit, V2{Left + 0.5f * Width, Bottom + 0.5f * Height}, V2{Width, Height}, Color);
}

void AppendFrameTimeGraph(FrameTimeGraph *Graph, RenderCommands *Commands)
{
    if (!(Commands->FocalLength > 0) || !Commands->WindowHeight)
    {
        return; // no picture of the game's to draw on
    }
    u8 *Limit = Commands->PushBufferBase + Commands->PushBufferSize;
    // Pixels from the picture's bottom-left corner, as the overlay's lines.
    f32 Top = (f32)Commands->WindowHeight - GraphTopBelowPictureTop;
    f32 Bottom = Top - GraphHeightPixels;
    f32 Width = FrameTimeGraphCapacity * GraphBarPixels;
    f32 GraphLeft = (f32)Commands->WindowWidth - GraphRightMargin - Width;
    if (!AppendPixelCamera(Commands, Limit, -0.5f * (f32)Commands->WindowWidth, -0.5f * (f32)Commands->WindowHeight) ||
        !AppendRectangle(Commands, Limit, GraphLeft, Bottom, Width, GraphHeightPixels, GraphBackColor))
    {
        return;
    }

    // On-time bars from the front of the vertex array, late ones from the back.
    u32 OnTime = 0, Late = 0;
    for (u32 Index = 0; Index < Graph->Count; ++Index)
    {
        f32 Seconds = HeldFrameTime(Graph, Index);
        f32 Share = Seconds / GraphFullSeconds;
        f32 Height = GraphHeightPixels * (Share < 0 ? 0 : Share > 1 ? 1 : Share);
        bool IsLate = Seconds > FrameTimeLateSeconds;
        u32 Slot = IsLate ? FrameTimeGraphCapacity - 1 - Late++ : OnTime++;
        WriteBar(Graph->Vertices + 6 * Slot, GraphLeft + Index * GraphBarPixels, Bottom, GraphBarPixels, Height);
    }
    TexturedVertex *LateVertices = Graph->Vertices + 6 * (FrameTimeGraphCapacity - Late);
    if (!AppendBars(Commands, Limit, Graph->Vertices, 6 * OnTime, GraphOnTimeColor) ||
        !AppendBars(Commands, Limit, LateVertices, 6 * Late, GraphLateColor) ||
        !AppendRectangle(Commands, Limit, GraphLeft, Bottom + 0.5f * GraphHeightPixels, Width, 1.0f, GraphTargetColor))
    {
        return;
    }

    // The figures under the graph, in the overlay's font once it is loaded.
    if (!Commands->Fonts[2].TextureId || !Graph->Count)
    {
        return;
    }
    FrameTimeSummary Summary = SummariseFrameTimes(Graph);
    const f32 Figures[3] = {Summary.Min, Summary.Median, Summary.Max};
    const char *Names[3] = {"min", "median", "max"};
    for (u32 Line = 0; Line < 3; ++Line)
    {
        char Text[64];
        snprintf(Text, sizeof(Text), "%s %.2f ms", Names[Line], (double)Figures[Line] * 1000.0);
        V2 P = {GraphLeft, Bottom - GraphTextLinePixels * (f32)(Line + 1)};
        AppendHostText(Commands, Limit, Commands->Fonts + 2, Text, (u16)strlen(Text), P, 1.0f, GraphTextColor);
    }
}
