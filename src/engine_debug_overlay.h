// engine_debug_overlay.h - frame statistics over the picture, drawn only when the
// host backs the debug block.
#pragma once

#include "game_interface.h"

struct RenderCommands;

// The pen: where the next overlay line goes (pixels from the bottom-left corner).
extern V2 DebugTextP;

// The overlay's four lines (three without a current chunk) in the top-left
// corner; nothing at all when GameMemory has no debug block.
void DebugOverlay(GameMemory *Memory, RenderCommands *Commands, V2 MouseP, V2 WorldMouseP);

// One line at the pen, pink while MouseP lies over it; moves the pen down.
void DebugTextLine(RenderCommands *Commands, const char *Text, V2 MouseP);
