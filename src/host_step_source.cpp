// host_step_source.cpp - one seam for where a step's input, window size and sound
// come from (see host_step_source.h). A replay file and the loop of a moment
// never play at once: the loop refuses to start while a replay records or plays.
#include "host_step_source.h"

void BeginSourceStep(StepSource *Source, u32 LoopKeyPresses, GameInput *Input, u32 *Width, u32 *Height,
                     GameMemory *Memory, RenderCommands *Commands, GameCode *Game)
{
    ReplayStepStart(&Source->Replay, Memory, Game, Input, Width, Height);
    LoopFrameStart(&Source->Loop, LoopKeyPresses, Source->Replay.Mode == ReplayMode_None, Input, Width, Height,
                   Memory, Commands, Game);
}

i32 FeedSourceAudio(StepSource *Source, AudioOutput *Output, GameMemory *Memory,
                    GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    if (Source->Replay.Mode == ReplayMode_Playing)
    {
        // Without a device (the headless tool) the recorded mix goes nowhere.
        return ReplayStepAudio(&Source->Replay, Output->Initialized ? Output : 0, Memory, GenerateAudioSamples);
    }
    if (Source->Loop.Stage == LoopStage_Playing)
    {
        return FeedLoopAudio(&Source->Loop, Output, Memory, GenerateAudioSamples);
    }
    return UpdateAudioOutput(Output, Memory, GenerateAudioSamples);
}

bool EndSourceStep(StepSource *Source, GameInput *Input, GameMemory *Memory, i32 AudioFrames,
                   const AudioOutput *Output)
{
    LoopFrameEnd(&Source->Loop, Input, Memory, AudioFrames, Output->SampleRate, Output->ChannelCount);
    return ReplayStepEnd(&Source->Replay, Memory, AudioFrames, Output->SampleRate, Output->ChannelCount);
}

const char *SourcePlaybackWord(const StepSource *Source)
{
    if (Source->Replay.Mode == ReplayMode_Playing)
    {
        return PlaybackMarkerReplay;
    }
    if (Source->Loop.Stage == LoopStage_Playing)
    {
        return PlaybackMarkerLoop;
    }
    return 0;
}
