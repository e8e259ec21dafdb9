// host_loop.cpp - the frame loop's pieces that do not depend on the platform:
// closing the command list, and the pacing arithmetic (f32 seconds, whole
// milliseconds of sleep, a spin for the rest).
#include "host.h"

PlatformApi Platform;
DebugRecord HostDebugRecords[HostDebugRecordCount];

void BeginCommandList(RenderCommands *Commands)
{
    Commands->PushBufferAt = Commands->PushBufferBase;
}

void EndCommandList(RenderCommands *Commands)
{
    u8 *End = Commands->PushBufferAt;
    if (End < Commands->PushBufferBase || End > Commands->PushBufferBase + Commands->PushBufferSize)
    {
        End = Commands->PushBufferBase;
    }
    Commands->PushBufferEnd = End;
    Commands->PushBufferAt = Commands->PushBufferBase;
}

f32 SecondsElapsed(i64 Start, i64 End, i64 Frequency)
{
    return (f32)(End - Start) / (f32)Frequency;
}

u32 FrameSleepMilliseconds(f32 Elapsed, bool SleepIsGranular)
{
    if (!SleepIsGranular || Elapsed >= TargetFrameSeconds)
    {
        return 0;
    }
    // The last millisecond is spun: a sleep may overshoot by about that much.
    u32 Milliseconds = (u32)((TargetFrameSeconds - Elapsed) * 1000.0f);
    return Milliseconds > 1 ? Milliseconds - 1 : 0;
}

void WaitForFrameEnd(i64 LastCounter, i64 Frequency, bool SleepIsGranular)
{
    f32 Elapsed = SecondsElapsed(LastCounter, BackendReadCounter(), Frequency);
    if (Elapsed >= TargetFrameSeconds)
    {
        return;
    }
    u32 SleepMilliseconds = FrameSleepMilliseconds(Elapsed, SleepIsGranular);
    if (SleepMilliseconds)
    {
        BackendSleepMilliseconds(SleepMilliseconds);
    }
    while (SecondsElapsed(LastCounter, BackendReadCounter(), Frequency) < TargetFrameSeconds)
    {
    }
}

bool DebugOverlayRequested(const char *Value)
{
    return Value && Value[0] && strcmp(Value, "0") != 0;
}
