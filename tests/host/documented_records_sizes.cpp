// documented_records_sizes.cpp - prints the sizes of the project's own
// declarations of the records that cross, one "name size" line each, for
// test_documented_records.cpp, which declares them itself and so must not share
// a program with these headers.
#include "game_interface.h"
#include "engine_renderer.h"

#include <stdio.h>

int main()
{
    static const struct
    {
        const char *Name;
        size_t Size;
    } Sizes[] = {
        {"V2", sizeof(V2)},
        {"V4", sizeof(V4)},
        {"Mat4", sizeof(Mat4)},
        {"TexturedVertex", sizeof(TexturedVertex)},
        {"FileContents", sizeof(FileContents)},
        {"PlatformApi", sizeof(PlatformApi)},
        {"GameMemory", sizeof(GameMemory)},
        {"ButtonState", sizeof(ButtonState)},
        {"GameInput", sizeof(GameInput)},
        {"SoundOutputBuffer", sizeof(SoundOutputBuffer)},
        {"DebugFrameStats", sizeof(DebugFrameStats)},
        {"DebugRecord", sizeof(DebugRecord)},
        {"LoadedTexture", sizeof(LoadedTexture)},
        {"stbtt_packedchar", sizeof(stbtt_packedchar)},
        {"LoadedFont", sizeof(LoadedFont)},
        {"RenderCommands", sizeof(RenderCommands)},
        {"RenderCommandTriangles", sizeof(RenderCommandTriangles)},
        {"RenderCommandRectangle", sizeof(RenderCommandRectangle)},
        {"RenderCommandRectangleOutline", sizeof(RenderCommandRectangleOutline)},
        {"RenderCommandLine", sizeof(RenderCommandLine)},
        {"RenderCommandLoadTexture", sizeof(RenderCommandLoadTexture)},
        {"RenderCommandUploadTexture", sizeof(RenderCommandUploadTexture)},
        {"RenderCommandLoadFont", sizeof(RenderCommandLoadFont)},
        {"RenderCommandText", sizeof(RenderCommandText)},
        {"RenderCommandSetCamera", sizeof(RenderCommandSetCamera)},
    };
    for (const auto &Entry : Sizes)
    {
        printf("%s %zu\n", Entry.Name, Entry.Size);
    }
    return 0;
}
