// host_picture.h - the picture the host shows: the game's picture fitted into
// whatever window or screen there is (bars where the shapes differ), and what the
// host draws over it by itself (the playback marker, the frame-time graph).
#pragma once

#include "game_interface.h"
#include "engine_renderer.h"

//
// The picture's place in the window
//

// In window pixels from the window's bottom-left corner, as OpenGL's viewport.
struct PictureRect
{
    u32 X, Y;
    u32 Width, Height;
};

// The game's camera shows a fixed width, so its picture has the shape it was
// made for only at 16:9.
#define GamePictureAspectWidth 16u
#define GamePictureAspectHeight 9u

// A picture of PictureWidth x PictureHeight scaled to the largest size of its own
// shape that the window holds, centred (the extra pixel of an odd bar goes to the
// right or the top). One side fills the window; the other is the nearest whole
// number of pixels, never more than the window. A zero anywhere gives an empty
// rectangle.
PictureRect FitPicture(u32 PictureWidth, u32 PictureHeight, u32 WindowWidth, u32 WindowHeight);

// The game's 16:9 picture in a window: the size the game is given as its window.
// Exactly 16:9 whenever the side that fills the window is a multiple of 16
// (across) or 9 (down), within half a pixel of it otherwise.
PictureRect FitGamePicture(u32 WindowWidth, u32 WindowHeight);

// The colour of the bars, and of a window without a picture: a plain dark one
// that nothing in the game's picture has.
#define PictureBarColor (V4{0.05f, 0.05f, 0.06f, 1.0f})

//
// What the host draws over the game's picture
//

// Appends one command of the given kind after the closed list's end (the
// renderer's PushBufferEnd), below Limit, and returns its body for WriteBody;
// null when it does not fit.
void *AppendHostCommand(RenderCommands *Commands, u8 *Limit, RenderCommandType Kind, u32 BodySize);

// A camera whose units are the picture's pixels, y up, that draws the point
// (0, 0) OriginX pixels right of and OriginY above the picture's centre. False
// when it does not fit.
bool AppendPixelCamera(RenderCommands *Commands, u8 *Limit, f32 OriginX, f32 OriginY);

// A line of text with its baseline's left end at P, and a plain rectangle about
// its centre, in the camera's units. False when they do not fit.
bool AppendHostText(RenderCommands *Commands, u8 *Limit, LoadedFont *Font, const char *Text, u16 Length, V2 P,
                    f32 Scale, V4 Color);
bool AppendHostBox(RenderCommands *Commands, u8 *Limit, V2 Centre, V2 Dim, V4 Color);

// The font of the host's words (PAUSED, the playback marker): the game's largest
// loaded one, else the host's own once a pause before any frame loaded it; null
// while there is none.
LoadedFont *HostWordFont(RenderCommands *Commands);

// A short word on a dark box, small, near the picture's top edge: in its
// top-right corner or centred across it. Appended after the closed list's end,
// below Limit; nothing when it does not fit or there is no font or no picture.
enum MarkerPlace
{
    MarkerPlace_TopRight,
    MarkerPlace_TopCentre,
};
void AppendMarkerWord(RenderCommands *Commands, u8 *Limit, const char *Word, MarkerPlace Place);

// While a replay or the loop of a moment plays, a small marker naming it (Word:
// "REPLAY", "LOOP") in the picture's top-right corner. Appended to the frame's
// closed list after the game's commands; nothing when the list is full.
#define PlaybackMarkerReplay "REPLAY"
#define PlaybackMarkerLoop "LOOP"
void AppendPlaybackMarker(RenderCommands *Commands, const char *Word);

//
// The frame-time graph of the debug overlay
//

// The last two seconds of presented frames at 60 a second.
#define FrameTimeGraphCapacity 120u
// A frame counts as late past a tenth over its 1/60 s.
#define FrameTimeLateSeconds (1.1f * TargetFrameSeconds)

struct FrameTimeGraph
{
    f32 Seconds[FrameTimeGraphCapacity]; // a ring: the oldest at Next once full
    u32 Count;                           // values held, up to the capacity
    u32 Next;                            // where the next value goes
    // The bars' corners as the renderer reads them when it draws the list: on
    // time from the start, late from the end.
    TexturedVertex Vertices[FrameTimeGraphCapacity * 6];
};

struct FrameTimeSummary
{
    f32 Min, Median, Max; // seconds; all 0 without a value
};

// One presented frame's wall time; the oldest of two seconds gives way.
void RecordFrameTime(FrameTimeGraph *Graph, f32 Seconds);

// The median of an even count is the mean of the two middle values.
FrameTimeSummary SummariseFrameTimes(const FrameTimeGraph *Graph);

// In the picture's top-right corner, just below the height of the debug
// overlay's four lines:
// a bar for each frame, oldest on the left, in another colour when late, a line at
// 1/60 s, and under it the minimum, median and maximum in the overlay's font
// (slot 2; no text while it is not loaded). Appended to the frame's closed list
// after the game's commands.
void AppendFrameTimeGraph(FrameTimeGraph *Graph, RenderCommands *Commands);
