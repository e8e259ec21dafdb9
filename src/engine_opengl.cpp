// engine_opengl.cpp - the host's OpenGL renderer: the projection for the window
// size and the execution of a frame's render commands.
//
// Not built yet: the two entry points below are where the frame loop calls the
// renderer, and the renderer work fills them in (with their timed blocks in
// HostDebugRecords). Until then nothing is drawn.
#include "host.h"

// Viewport and projection for the client size; called before the game's update.
void OpenGLUpdateView(RenderCommands *Commands, u32 Width, u32 Height)
{
    (void)Commands;
    (void)Width;
    (void)Height;
}

// Executes [PushBufferBase, PushBufferEnd) in push order; called before presenting.
void OpenGLRenderScene(RenderCommands *Commands)
{
    (void)Commands;
}
