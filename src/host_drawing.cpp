// host_drawing.cpp - what the host draws by itself: the font of the game's debug
// overlay, the marker of a replay or a loop playing, and the picture shown while paused (the last frame's commands
// drawn again as the same fitted picture, dimmed, with the word PAUSED over it).
//
// All of it goes through the renderer as command lists like the game's, so the
// host needs no drawing code of its own.
#include "host.h"

#include <string.h>

// The commands the host appends after a list: for the word and for a notice, one
// camera, one rectangle and one short text each, with room to spare.
#define PausedMarkBytes 1024u

// The host's words come in the game's largest font. Paused before the game drew
// (or loaded) any, they come in the host's own: the overlay's font file at the
// size and sharpness of the game's larger font (its atlas holds every glyph then).
#define HostWordFontPixels 28.0f
static LoadedFont HostFont;

static const char PausedWord[] = "PAUSED";
static const V4 PausedDimColor = {0.0f, 0.0f, 0.0f, 0.5f};
static const V4 PausedWordColor = {1.0f, 1.0f, 1.0f, 1.0f};

// The playback marker: capitals this many pixels high, this far from the
// picture's top-right corner, on a box that keeps them readable on any sky.
#define MarkerCapitalPixels 14.0f
#define MarkerMarginPixels 10.0f
#define MarkerPaddingPixels 5.0f
static const V4 MarkerWordColor = {1.0f, 0.8f, 0.25f, 1.0f};
static const V4 MarkerBoxColor = {0.0f, 0.0f, 0.0f, 0.5f};

void *AppendHostCommand(RenderCommands *Commands, u8 *Limit, RenderCommandType Kind, u32 BodySize)
{
    u8 *End = Commands->PushBufferEnd;
    if (!End || End > Limit || (u64)(Limit - End) < 4ull + BodySize)
    {
        return 0;
    }
    u32 Tag = Kind;
    memcpy(End, &Tag, sizeof(Tag));
    Commands->PushBufferEnd = End + 4 + BodySize;
    return End + 4;
}

bool AppendPixelCamera(RenderCommands *Commands, u8 *Limit, f32 OriginX, f32 OriginY)
{
    void *Body = AppendHostCommand(Commands, Limit, RenderCommand_SetCamera, sizeof(RenderCommandSetCamera));
    if (!Body)
    {
        return false;
    }
    // With the renderer's projection this gives w = FocalLength, which cancels
    // the focal length it scales x and y by.
    Mat4 View = {{
        1, 0, 0, OriginX, //
        0, 1, 0, OriginY, //
        0, 0, 0, 0, //
        0, 0, 0, Commands->FocalLength, //
    }};
    WriteSetCameraBody(Body, View);
    return true;
}

static void AppendLoadFont(RenderCommands *Commands, LoadedFont *Font, f32 PixelHeight)
{
    void *Body = AppendHostCommand(Commands, Commands->PushBufferBase + Commands->PushBufferSize,
                                   RenderCommand_LoadFont, sizeof(RenderCommandLoadFont));
    if (Body)
    {
        WriteLoadFontBody(Body, Font, HostOverlayFontFile, PixelHeight, 2, 2);
    }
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
    AppendLoadFont(Commands, Commands->Fonts + 2, HostOverlayFontPixels);
    OpenGLRenderScene(Commands);
    Commands->PushBufferEnd = Commands->PushBufferBase;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

// Once, for a paused window that no frame of the game's has drawn in (no font of
// the game's is loaded then): a list of the one load, where there is no list of
// the game's to keep.
static void LoadHostWordFont(RenderCommands *Commands)
{
    static bool Tried;
    if (Tried)
    {
        return;
    }
    Tried = true;
    Commands->PushBufferAt = Commands->PushBufferBase;
    Commands->PushBufferEnd = Commands->PushBufferBase;
    AppendLoadFont(Commands, &HostFont, HostWordFontPixels);
    OpenGLRenderScene(Commands);
    Commands->PushBufferEnd = Commands->PushBufferBase;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

LoadedFont *HostWordFont(RenderCommands *Commands)
{
    // The largest the game loaded; else the host's own, if it was loaded.
    const u32 Slots[] = {1, 0, 2};
    for (u32 Slot : Slots)
    {
        if (Commands->Fonts[Slot].TextureId)
        {
            return Commands->Fonts + Slot;
        }
    }
    return HostFont.TextureId ? &HostFont : 0;
}

// A word's size in a font at scale 1: its advance and the height of its capitals.
static f32 WordWidth(const LoadedFont *Font, const char *Word, u16 Length)
{
    f32 Width = 0;
    for (u16 Index = 0; Index < Length; ++Index)
    {
        u8 Code = (u8)Word[Index];
        Width += Code >= 33 && Code <= 126 ? Font->Glyphs[Code - 33].xadvance : Font->Glyphs[0].xadvance;
    }
    return Width;
}

static f32 CapitalHeight(const LoadedFont *Font) { return -Font->Glyphs['H' - 33].yoff; }

bool AppendHostText(RenderCommands *Commands, u8 *Limit, LoadedFont *Font, const char *Word, u16 Length, V2 P,
                       f32 Scale, V4 Color)
{
    void *Body = AppendHostCommand(Commands, Limit, RenderCommand_Text, (u32)sizeof(RenderCommandText) + Length);
    if (!Body)
    {
        return false;
    }
    WriteTextBody(Body, Font, P, Scale, Color, Length);
    memcpy((u8 *)Body + sizeof(RenderCommandText), Word, Length);
    return true;
}

bool AppendHostBox(RenderCommands *Commands, u8 *Limit, V2 Centre, V2 Dim, V4 Color)
{
    void *Body = AppendHostCommand(Commands, Limit, RenderCommand_Rectangle, sizeof(RenderCommandRectangle));
    if (!Body)
    {
        return false;
    }
    WriteRectangleBody(Body, Centre, Dim, 0, 0, Color, V2{0, 0}, V2{1, 1});
    return true;
}

void AppendMarkerWord(RenderCommands *Commands, u8 *Limit, const char *Word, MarkerPlace Place)
{
    LoadedFont *Font = HostWordFont(Commands);
    size_t Length = Word ? strlen(Word) : 0;
    // Without a focal length the game has drawn no picture to mark.
    if (!Font || !Length || Length > 64 || !(CapitalHeight(Font) > 0) || !(Commands->FocalLength > 0))
    {
        return;
    }
    f32 Scale = MarkerCapitalPixels / CapitalHeight(Font);
    f32 Width = WordWidth(Font, Word, (u16)Length) * Scale;
    V2 BoxDim = {Width + 2 * MarkerPaddingPixels, MarkerCapitalPixels + 2 * MarkerPaddingPixels};
    // From the middle of the picture's top edge, y up.
    f32 Top = -MarkerMarginPixels;
    f32 HalfWidth = 0.5f * (f32)Commands->WindowWidth;
    f32 BoxCentreX = Place == MarkerPlace_TopRight ? HalfWidth - MarkerMarginPixels - 0.5f * BoxDim.x : 0.0f;
    V2 BoxCentre = {BoxCentreX, Top - 0.5f * BoxDim.y};
    V2 Baseline = {BoxCentreX - 0.5f * Width, Top - MarkerPaddingPixels - MarkerCapitalPixels};
    if (AppendPixelCamera(Commands, Limit, 0.0f, 0.5f * (f32)Commands->WindowHeight) &&
        AppendHostBox(Commands, Limit, BoxCentre, BoxDim, MarkerBoxColor))
    {
        AppendHostText(Commands, Limit, Font, Word, (u16)Length, Baseline, Scale, MarkerWordColor);
    }
}

void AppendPlaybackMarker(RenderCommands *Commands, const char *Word)
{
    AppendMarkerWord(Commands, Commands->PushBufferBase + Commands->PushBufferSize, Word, MarkerPlace_TopRight);
}

// The list to draw while paused: the last closed one, or none when no frame has
// closed one yet (the end is still null then).
static bool ListIsClosed(const RenderCommands *Commands)
{
    u8 *Base = Commands->PushBufferBase, *End = Commands->PushBufferEnd;
    return Base && End && End >= Base && (u64)(End - Base) <= Commands->PushBufferSize;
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
    bool Closed = ListIsClosed(Commands);
    Picture->GameEnd = Closed ? Commands->PushBufferEnd : Base;
    // A game picture needs a frame of the game: a list and the size it was drawn at.
    Picture->Empty = !Closed || !Commands->WindowWidth || !Commands->WindowHeight;
    Picture->TriangleVertexCount = 0;
    Commands->PushBufferEnd = Picture->GameEnd;
    Commands->PushBufferAt = Base;
    u32 Kind = 0;
    while (NextRenderCommandTag(Commands, &Kind))
    {
        void *Body = NextRenderCommand(Commands, Kind);
        if (!Body)
        {
            break;
        }
        if (Kind == RenderCommand_Triangles)
        {
            Picture->TriangleVertexCount += ReadBody<RenderCommandTriangles>(Body).VertexCount;
        }
        EmptyLoadCommand(Body, Kind);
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

// In the picture's pixels with the origin at its centre: the picture (Width x
// Height) dimmed, unless there is none, and the word in the middle.
static void AppendPausedMark(RenderCommands *Commands, u8 *Limit, f32 Width, f32 Height, bool Dim)
{
    if (!AppendPixelCamera(Commands, Limit, 0, 0))
    {
        return;
    }
    if (Dim && !AppendHostBox(Commands, Limit, V2{0, 0}, V2{Width + 2.0f, Height + 2.0f}, PausedDimColor))
    {
        return;
    }
    LoadedFont *Font = HostWordFont(Commands);
    if (!Font || !(CapitalHeight(Font) > 0))
    {
        return;
    }
    const u16 Length = (u16)(sizeof(PausedWord) - 1);
    f32 CapHeight = CapitalHeight(Font);
    f32 Scale = HostPausedWordPixels / CapHeight;
    V2 P = {-0.5f * WordWidth(Font, PausedWord, Length) * Scale, -0.5f * CapHeight * Scale};
    AppendHostText(Commands, Limit, Font, PausedWord, Length, P, Scale, PausedWordColor);
}

void DrawPausedPicture(PausedPicture *Picture, RenderCommands *Commands, u32 Width, u32 Height, const char *Notice)
{
    if (!Commands->PushBufferBase)
    {
        return;
    }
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
    // Without a frame of the game's, the picture it would have at this size is
    // all bar, and only the word shows.
    u32 GameWidth = Commands->WindowWidth, GameHeight = Commands->WindowHeight;
    V4 GameClearColor = Commands->ClearColor;
    f32 GameFocalLength = Commands->FocalLength;
    u8 *DrawnEnd = Picture->GameEnd;
    if (Picture->Empty)
    {
        if (!HostWordFont(Commands) && Picture->GameEnd == Base)
        {
            LoadHostWordFont(Commands); // there is no list of the game's to lose
        }
        PictureRect Fitted = FitGamePicture(Width, Height);
        Commands->WindowWidth = Fitted.Width;
        Commands->WindowHeight = Fitted.Height;
        Commands->ClearColor = PictureBarColor;
        DrawnEnd = Base;
    }
    Commands->PushBufferEnd = DrawnEnd;
    Commands->PushBufferAt = Base;
    Commands->TriangleVertexCount = Picture->Empty ? 0 : Picture->TriangleVertexCount;

    // The last frame's picture fitted to the window's present size, as a frame
    // of this size would be placed.
    OpenGLUpdateView(Commands, Width, Height);
    // Without a game nothing set the focal length; the mark needs one.
    if (!(Commands->FocalLength > 0))
    {
        Commands->FocalLength = 1.0f;
    }
    AppendPausedMark(Commands, Limit, (f32)Commands->WindowWidth, (f32)Commands->WindowHeight, !Picture->Empty);
    AppendMarkerWord(Commands, Limit, Notice, MarkerPlace_TopCentre);
    OpenGLRenderScene(Commands);
    BackendSwapBuffers();

    Commands->WindowWidth = GameWidth;
    Commands->WindowHeight = GameHeight;
    Commands->ClearColor = GameClearColor;
    Commands->FocalLength = GameFocalLength;
    Commands->PushBufferEnd = Picture->GameEnd;
    Commands->PushBufferAt = Base;
}
