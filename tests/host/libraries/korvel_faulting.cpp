// korvel_faulting.cpp - the real game, which faults in the 100th frame a process
// runs: it crashes (KORVEL_FAULT_CRASHES) or never returns (KORVEL_FAULT_HANGS).
// Its first frame, the one a library's trial runs, is the real one. For the
// headless tool: a fault in a later frame of a replay is a refusal with its
// reason, never the tool's own end.
#define GameUpdateAndRender KorvelGameUpdateAndRender
#include "korvel.cpp"
#undef GameUpdateAndRender

#include <signal.h>

KORVEL_EXPORT GAME_UPDATE_AND_RENDER(GameUpdateAndRender)
{
    static u32 Frames;
    if (++Frames == 100)
    {
#if defined(KORVEL_FAULT_CRASHES)
        raise(SIGSEGV);
#else
        for (volatile u32 Forever = 1; Forever;)
        {
        }
#endif
    }
    KorvelGameUpdateAndRender(Memory, Input, Commands);
}
