// host_loop.cpp - the frame loop's pieces that do not depend on the platform:
// closing the command list, the pacing arithmetic (f32 seconds, whole
// milliseconds of sleep, a spin for the rest) and the clock of game steps.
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

void StartStepClock(StepClock *Clock, i64 Now, i64 Frequency)
{
    Clock->StepTicks = (i64)((f64)TargetFrameSeconds * (f64)Frequency + 0.5);
    if (Clock->StepTicks < 1)
    {
        Clock->StepTicks = 1;
    }
    Clock->NextStep = Now;
}

u32 TakeDueSteps(StepClock *Clock, i64 Now)
{
    i64 Late = Now - Clock->NextStep;
    i64 Due = Late <= 0 ? 1 : 1 + Late / Clock->StepTicks;
    if (Due > (i64)HostMaxStepsPerPicture)
    {
        Clock->NextStep = Now + Clock->StepTicks;
        return HostMaxStepsPerPicture;
    }
    Clock->NextStep += Due * Clock->StepTicks;
    return (u32)Due;
}

void WaitUntilStepDue(const StepClock *Clock, i64 Frequency, bool SleepIsGranular)
{
    WaitForFrameEnd(Clock->NextStep - Clock->StepTicks, Frequency, SleepIsGranular);
}

bool DebugOverlayRequested(const char *Value)
{
    return Value && Value[0] && strcmp(Value, "0") != 0;
}
