// frame_texts.h - the texts a frame pushed, read back from its command list the
// way the host's renderer walks it.
#pragma once

#include "korvel_fixture.h"
#include <string.h>
#include <string>
#include <vector>

struct FrameText
{
    std::string Text;
    V2 P;
    f32 Scale;
    LoadedFont *Font;
    V4 Color;
};

// Walks the commands pushed since the host reset the cursor; leaves the cursor
// where the game left it.
inline std::vector<FrameText> ReadFrameTexts(RenderCommands *Commands)
{
    std::vector<FrameText> Texts;
    RenderCommands Walk = *Commands;
    Walk.PushBufferEnd = Commands->PushBufferAt;
    Walk.PushBufferAt = Commands->PushBufferBase;
    u32 Kind;
    while (NextRenderCommandTag(&Walk, &Kind))
    {
        void *Body = NextRenderCommand(&Walk, Kind);
        if (Body && Kind == RenderCommand_Text)
        {
            RenderCommandText Text = ReadBody<RenderCommandText>(Body);
            Texts.push_back(
                FrameText{std::string(TextCharacters(Body), Text.CharCount), Text.P, Text.Scale, Text.Font, Text.Color});
        }
    }
    return Texts;
}
