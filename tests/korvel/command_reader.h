// command_reader.h - a frame's render commands read back through the host's walk
// and written out as one line each, with every value the renderer reads (floats
// to nine digits, so equal lines mean equal values). Tests compare these lines
// with the lines they expect, which reads like the painting order it checks.
#pragma once

#include "korvel_fixture.h"
#include <stdio.h>
#include <string>
#include <vector>

// Turns a render command list into comparable text. Read walks the push buffer and hands each
// command's body to Line, which copies out the typed command and calls the matching formatter; a
// test can build its expected line with the same formatters, so a change of wording reaches both
// sides at once. Textures and fonts are named by their index in the arrays of Commands, so
// Commands must point at the list under test before a formatter that names a slot is called.
inline std::string NumberText(f32 Value)
{
    char Text[32];
    // Nine significant digits tell any two different finite floats apart: 0.1f gives 0.100000001.
    // Text is compared, not numbers, so -0.0f gives "-0" and does not match "0", while two NaNs
    // can match.
    snprintf(Text, sizeof(Text), "%.9g", (double)Value);
    return Text;
}
inline std::string V2Text(V2 V) { return "(" + NumberText(V.x) + ", " + NumberText(V.y) + ")"; }
inline std::string V4Text(V4 V)
{
    return "(" + NumberText(V.r) + ", " + NumberText(V.g) + ", " + NumberText(V.b) + ", " + NumberText(V.a) + ")";
}

struct CommandLines
{
    RenderCommands *Commands;

    std::string Slot(const LoadedTexture *Texture) const
    {
        if (!Texture)
        {
            return "no texture";
        }
        // Pointer subtraction gives the index, so Texture must point into Commands->Textures;
        // &Textures[3] gives "texture 3" wherever the list was allocated.
        return "texture " + std::to_string(Texture - Commands->Textures);
    }
    std::string FontSlot(const LoadedFont *Font) const { return "font " + std::to_string(Font - Commands->Fonts); }

    std::string Camera(const Mat4 &View) const
    {
        std::string Line = "SetCamera";
        for (int Row = 0; Row < 4; ++Row)
        {
            Line += Row ? " |" : "";
            for (int Col = 0; Col < 4; ++Col)
            {
                // Elements are read row by row: row 1, column 3 is E[7].
                Line += " " + NumberText(View.E[4 * Row + Col]);
            }
        }
        return Line;
    }
    std::string Camera(f32 X, f32 Y, f32 Z) const
    {
        // An unrotated, unscaled view with the offsets in the last column, E[3], E[7] and E[11].
        // Camera(2, 3, -5) gives "SetCamera 1 0 0 2 | 0 1 0 3 | 0 0 1 -5 | 0 0 0 1".
        Mat4 View = {{1, 0, 0, X, 0, 1, 0, Y, 0, 0, 1, Z, 0, 0, 0, 1}};
        return Camera(View);
    }
    std::string Rectangle(V2 P, V2 Dim, f32 Angle, const LoadedTexture *Texture, V4 Color, V2 MinUV = {0, 0},
                          V2 MaxUV = {1, 1}) const
    {
        return "Rectangle P " + V2Text(P) + " Dim " + V2Text(Dim) + " Angle " + NumberText(Angle) + " " +
               Slot(Texture) + " Color " + V4Text(Color) + " UV " + V2Text(MinUV) + " " + V2Text(MaxUV);
    }
    std::string Outline(V2 P, V2 Dim, f32 Angle, V4 Color) const
    {
        return "RectangleOutline P " + V2Text(P) + " Dim " + V2Text(Dim) + " Angle " + NumberText(Angle) +
               " no texture Color " + V4Text(Color);
    }
    std::string Triangles(u32 VertexCount, const TexturedVertex *Vertices, const LoadedTexture *Texture,
                          V4 Color) const
    {
        char Address[32];
        // The address stands for the vertices, whose contents are not printed: an expected line
        // matches only if it is given the very array the command points to.
        snprintf(Address, sizeof(Address), "%p", (const void *)Vertices);
        return "Triangles " + std::to_string(VertexCount) + " at " + Address + " " + Slot(Texture) + " Color " +
               V4Text(Color);
    }
    std::string LoadTexture(const LoadedTexture *Texture, u32 Linear, const char *File) const
    {
        return "LoadTexture " + Slot(Texture) + " linear " + std::to_string(Linear) + " " + File;
    }
    std::string LoadFont(const LoadedFont *Font, const char *File, f32 PixelHeight, u32 OversampleX,
                         u32 OversampleY) const
    {
        return "LoadFont " + FontSlot(Font) + " " + File + " " + NumberText(PixelHeight) + " px oversample " +
               std::to_string(OversampleX) + "x" + std::to_string(OversampleY);
    }
    std::string Text(const LoadedFont *Font, V2 P, f32 Scale, V4 Color, const std::string &Characters) const
    {
        return "Text " + FontSlot(Font) + " P " + V2Text(P) + " Scale " + NumberText(Scale) + " Color " +
               V4Text(Color) + " \"" + Characters + "\"";
    }

    // The commands pushed since the host reset the cursor, one line each; the
    // cursor is left where the game left it.
    std::vector<std::string> Read() const
    {
        std::vector<std::string> Lines;
        u8 *At = Commands->PushBufferAt;
        u8 *End = Commands->PushBufferEnd;
        // The end is pulled in to the game's cursor, so the walk covers only what was pushed. At
        // has to be saved before the next line rewinds the cursor.
        Commands->PushBufferEnd = At;
        Commands->PushBufferAt = Commands->PushBufferBase;
        u32 Kind;
        while (NextRenderCommandTag(Commands, &Kind))
        {
            u8 *Body = (u8 *)NextRenderCommand(Commands, Kind);
            if (!Body)
            {
                // A tag without a readable body ends the walk, but leaves a last line, so the list
                // does not look like a shorter, complete one.
                Lines.push_back("unreadable command " + std::to_string(Kind));
                break;
            }
            Lines.push_back(Line(Kind, Body));
        }
        // Both fields are put back after a break too, so a second Read finds the same commands.
        Commands->PushBufferAt = At;
        Commands->PushBufferEnd = End;
        return Lines;
    }

    std::string Line(u32 Kind, u8 *Body) const
    {
        switch (Kind)
        {
        case RenderCommand_SetCamera: {
            RenderCommandSetCamera C = ReadBody<RenderCommandSetCamera>(Body);
            return Camera(C.View);
        }
        case RenderCommand_Rectangle: {
            RenderCommandRectangle C = ReadBody<RenderCommandRectangle>(Body);
            return Rectangle(C.P, C.Dim, C.Angle, C.Texture, C.Color, C.MinUV, C.MaxUV);
        }
        case RenderCommand_RectangleOutline: {
            RenderCommandRectangleOutline C = ReadBody<RenderCommandRectangleOutline>(Body);
            std::string Line = Outline(C.P, C.Dim, C.Angle, C.Color);
            // Outline always says "no texture", so a command that does carry one gets a suffix
            // that keeps it from matching.
            return C.Texture ? Line + " (texture not null)" : Line;
        }
        case RenderCommand_Triangles: {
            RenderCommandTriangles C = ReadBody<RenderCommandTriangles>(Body);
            return Triangles(C.VertexCount, C.Vertices, C.Texture, C.Color);
        }
        case RenderCommand_LoadTexture: {
            RenderCommandLoadTexture C = ReadBody<RenderCommandLoadTexture>(Body);
            return LoadTexture(C.Texture, C.Linear, C.FileName);
        }
        case RenderCommand_LoadFont: {
            RenderCommandLoadFont C = ReadBody<RenderCommandLoadFont>(Body);
            return LoadFont(C.Font, C.FileName, C.PixelHeight, C.OversampleX, C.OversampleY);
        }
        case RenderCommand_Text: {
            RenderCommandText C = ReadBody<RenderCommandText>(Body);
            // The characters are found from Body, not from the copy C, and their length comes from
            // CharCount rather than a terminator.
            return Text(C.Font, C.P, C.Scale, C.Color, std::string(TextCharacters(Body), C.CharCount));
        }
        }
        // A kind without a case above still yields a line, so it shows up in the comparison
        // instead of vanishing.
        return "kind " + std::to_string(Kind);
    }
};
