// host_replay_format.cpp - the replay file's records: reading a file (every
// length checked against its size before use, every value against its limit,
// the checksums compared), and a step's input turned into a frame record and
// back. Nothing here calls the system, so the fuzz target plays through it.
#include "host_replay.h"

#include <string.h>

// Checks a replay held in memory record by record, and converts between a step's GameInput and its
// frame record. ParseReplay walks the records behind the header with RecordSize and RecordRefusal,
// carries a running checksum, and fills a view whose pointers lead into the caller's bytes, so
// those must outlive it. NextReplayRecord then steps through that view without checking sizes
// again, so it needs a parse that returned null. KeepInputRecordable fills the input part of a
// record; InputFromFrameRecord and MixFrameAudio turn a record back into input and sound.
static u32 RecordSize(u32 Kind)
{
    switch (Kind)
    {
    case ReplayRecord_Frame: return sizeof(ReplayFrameRecord);
    case ReplayRecord_Hash: return sizeof(ReplayHashRecord);
    case ReplayRecord_End: return sizeof(ReplayEndRecord);
    case ReplayRecord_Reload: return sizeof(ReplayReloadRecord);
    }
    return 0;
}

// Null means the mix can be recorded. Zero frames passes whatever the rate and channels are, since
// nothing is mixed; FrameRecordRefusal adds the stricter rule for files.
const char *AudioRecordRefusal(i32 Frames, i32 Rate, i32 Channels)
{
    if (Frames == 0)
    {
        return 0;
    }
    // The signs are tested first, so the casts below them see no negative number, and the product
    // is taken in 64 bits so it cannot wrap. With 8 channels, 8192 frames make 65536 samples and
    // pass; 8193 make 65544 and are refused.
    if (Frames < 0 || Channels <= 0 || (u32)Channels > ReplayMaxChannels ||
        (u64)Frames * (u64)Channels > ReplayMaxAudioSamples)
    {
        return "an audio mix beyond the 8 channels and 65536 samples of a step";
    }
    if (Rate < (i32)ReplayMinAudioRate || (u32)Rate > ReplayMaxAudioRate)
    {
        return "an audio rate outside 8000 to 768000 frames a second";
    }
    return 0;
}

static bool ButtonsAreSound(const ReplayButton *Buttons, u32 Count)
{
    for (u32 Index = 0; Index < Count; ++Index)
    {
        if (Buttons[Index].TransitionCount > ReplayMaxTransitions || Buttons[Index].IsDown > 1)
        {
            return false;
        }
    }
    return true;
}

const char *FrameRecordRefusal(const ReplayFrameRecord *Frame)
{
    // Limits are inclusive: a side of exactly ReplayMaxWindowSize passes, as KeepInputRecordable
    // clamps to that same value.
    if (Frame->WindowWidth > ReplayMaxWindowSize || Frame->WindowHeight > ReplayMaxWindowSize)
    {
        return "damaged: a window larger than 32768 pixels";
    }
    if (Frame->MouseX < -ReplayMaxMouseDistance || Frame->MouseX > ReplayMaxMouseDistance ||
        Frame->MouseY < -ReplayMaxMouseDistance || Frame->MouseY > ReplayMaxMouseDistance)
    {
        return "damaged: a mouse position out of range";
    }
    if (!ButtonsAreSound(Frame->Keys, GameKeyCount) || !ButtonsAreSound(Frame->MouseButtons, GameMouseButtonCount))
    {
        return "damaged: a key or button out of range";
    }
    // Without audio frames the rate and channels must be zero too, which is how LoopFrameEnd
    // writes a silent step. With them, the unsigned limits come before the casts: a value above
    // the i32 range is refused here instead of turning negative in AudioRecordRefusal.
    bool AudioSound = Frame->AudioFrames == 0
                          ? Frame->AudioRate == 0 && Frame->AudioChannels == 0
                          : Frame->AudioFrames <= ReplayMaxAudioSamples && Frame->AudioRate <= ReplayMaxAudioRate &&
                                Frame->AudioChannels <= ReplayMaxChannels &&
                                !AudioRecordRefusal((i32)Frame->AudioFrames, (i32)Frame->AudioRate,
                                                    (i32)Frame->AudioChannels);
    if (!AudioSound)
    {
        return "damaged: an audio mix out of range";
    }
    return 0;
}

// A record that is out of place or beyond its limits: null when it is sound.
static const char *RecordRefusal(u32 Kind, const u8 *Body, u32 Frames)
{
    if (Kind == ReplayRecord_Frame)
    {
        ReplayFrameRecord Frame;
        memcpy(&Frame, Body, sizeof(Frame));
        // Frames counts the frame records already passed. At the largest u32 one more would wrap
        // the count to 0, so the frame is refused before it is added.
        return Frames == 0xFFFFFFFFu ? "damaged: too many frames" : FrameRecordRefusal(&Frame);
    }
    if (Kind == ReplayRecord_Hash)
    {
        ReplayHashRecord Hash;
        memcpy(&Hash, Body, sizeof(Hash));
        // A hash record belongs right after the frame whose number it carries, at a multiple of
        // ReplayHashInterval; zero needs its own test because 0 % ReplayHashInterval is 0 as well.
        return Hash.Frame != Frames || Frames == 0 || Frames % ReplayHashInterval != 0
                   ? "damaged: a hash record out of place"
                   : 0;
    }
    if (Kind == ReplayRecord_Reload)
    {
        ReplayReloadRecord Reload;
        memcpy(&Reload, Body, sizeof(Reload));
        return Reload.Frame != Frames || Frames == 0 ? "damaged: a reload record out of place" : 0;
    }
    // What is left is the end record: ParseReplay has already refused kinds to which RecordSize
    // gives no length.
    ReplayEndRecord End;
    memcpy(&End, Body, sizeof(End));
    return End.FrameCount != Frames || Frames == 0 ? "damaged: its frame count does not match its frames" : 0;
}

// Returns null when the replay can be played, otherwise the reason. A file without its end record
// still succeeds if it holds a whole frame, with CutShort set and FinalHash left 0, so callers
// must look at CutShort before relying on FinalHash. After a refusal the view may be partly
// filled.
const char *ParseReplay(const u8 *Data, u64 Size, ReplayView *View)
{
    memset(View, 0, sizeof(*View));
    ReplayFileHeader Header;
    if (!Data || Size < sizeof(Header.Magic) || memcmp(Data, ReplayMagic, sizeof(Header.Magic)) != 0)
    {
        return "not a replay file";
    }
    if (Size < sizeof(Header.Magic) + sizeof(Header.Version))
    {
        return "cut short in its header";
    }
    // The version is read by itself before the full header is asked for, so a file of another
    // version with a shorter header is reported by its version and not as cut short.
    memcpy(&Header.Version, Data + sizeof(Header.Magic), sizeof(Header.Version));
    if (Header.Version != ReplayVersion)
    {
        return Header.Version < ReplayVersion
                   ? "a replay of an older version of the file format (recorded by an earlier build; it no longer plays)"
                   : "a replay of a newer version of the file format than this build plays";
    }
    if (Size < sizeof(Header))
    {
        return "cut short in its header";
    }
    memcpy(&Header, Data, sizeof(Header));
    if (Header.HeaderSize != sizeof(Header))
    {
        return "damaged: its header is of another size";
    }
    u64 At = sizeof(Header);
    // The running checksum starts over the header and takes in each accepted record whole, so
    // every later hash or end record also vouches for the header.
    u64 Checksum = HashBytes(0, Data, At);
    View->Header = Header;
    View->Records = Data + At;

    u32 Frames = 0;
    u64 WholeEnd = At; // past the last whole record
    for (;;)
    {
        u32 Kind = 0;
        // At never passes Size, so the unsigned subtraction cannot wrap; comparing what remains
        // also avoids an overflow that At + Length could have.
        if (Size - At < sizeof(Kind))
        {
            break; // cut short between records, or within a record's kind
        }
        memcpy(&Kind, Data + At, sizeof(Kind));
        u32 Length = RecordSize(Kind);
        if (!Length)
        {
            return "damaged: a record of unknown kind";
        }
        if (Size - At < Length)
        {
            break; // cut short within a record: the recording was killed while writing it
        }
        // The whole record is present from here on, which RecordRefusal relies on when it copies a
        // full structure out of Body.
        const char *Refusal = RecordRefusal(Kind, Data + At, Frames);
        if (Refusal)
        {
            return Refusal;
        }
        if (Kind == ReplayRecord_Hash || Kind == ReplayRecord_End)
        {
            // The checksum is the record's last field: over the file before it.
            u64 Sum = Kind == ReplayRecord_End ? HashBytes(Checksum, Data + At, Length - sizeof(u64)) : Checksum;
            u64 Recorded;
            memcpy(&Recorded, Data + At + Length - sizeof(u64), sizeof(Recorded));
            if (Recorded != Sum)
            {
                return "damaged: its checksum does not match";
            }
        }
        if (Kind == ReplayRecord_End)
        {
            if (Size - At != Length)
            {
                return "damaged: bytes follow its end record";
            }
            ReplayEndRecord End;
            memcpy(&End, Data + At, sizeof(End));
            // End points at the end record itself, not past it, so NextReplayRecord stops before
            // it and its kind is not read as a step.
            View->End = Data + At;
            View->FrameCount = Frames;
            View->FinalHash = End.FinalHash;
            return 0;
        }
        // The comparison adds 1 for a frame record and 0 for hash and reload records, so Frames
        // stays the number that the next record must name.
        Frames += Kind == ReplayRecord_Frame;
        Checksum = HashBytes(Checksum, Data + At, Length);
        At += Length;
        WholeEnd = At;
    }
    if (Frames == 0)
    {
        return "cut short: it holds no whole frame (the recording ended at its start)";
    }
    View->End = Data + WholeEnd;
    View->FrameCount = Frames;
    View->CutShort = true;
    return 0;
}

// Rewrites in place the checksums of hash and end records with the same chain ParseReplay
// computes, so that altered bytes get past the checksum comparison and reach the other checks. It
// stops quietly at an unknown kind or a partial record, leaving the rest as it was.
void ResumReplay(u8 *Data, u64 Size)
{
    u64 At = sizeof(ReplayFileHeader);
    if (Size < At)
    {
        return;
    }
    u64 Checksum = HashBytes(0, Data, At);
    // The step expression uses the Kind read in the body just run, so At moves by the size of the
    // record handled there; the initial 0 is not used for a step.
    for (u32 Kind = 0; Size - At >= sizeof(Kind); At += RecordSize(Kind))
    {
        memcpy(&Kind, Data + At, sizeof(Kind));
        u32 Length = RecordSize(Kind);
        if (!Length || Size - At < Length)
        {
            return;
        }
        if (Kind == ReplayRecord_Hash || Kind == ReplayRecord_End)
        {
            u64 Sum = Kind == ReplayRecord_End ? HashBytes(Checksum, Data + At, Length - sizeof(u64)) : Checksum;
            // The new sum is stored before the record is added to the chain below, since later
            // sums cover the stored bytes.
            memcpy(Data + At + Length - sizeof(u64), &Sum, sizeof(Sum));
        }
        Checksum = HashBytes(Checksum, Data + At, Length);
    }
}

// Returns the kind of the record at *At and moves *At past it, so a caller that needs the contents
// must keep the old pointer. At the view's end it returns ReplayRecord_End and leaves *At alone,
// whether or not the file had an end record.
u32 NextReplayRecord(const ReplayView *View, const u8 **At)
{
    u32 Kind = 0;
    if (*At >= View->End)
    {
        return ReplayRecord_End;
    }
    memcpy(&Kind, *At, sizeof(Kind));
    *At += RecordSize(Kind);
    return Kind;
}

// Sets keys, mouse buttons and mouse position and leaves the rest of Input as it was. The window
// size is not part of GameInput here; LoopFrameStart takes it from the record itself.
void InputFromFrameRecord(const ReplayFrameRecord *Frame, GameInput *Input)
{
    for (u32 Index = 0; Index < GameKeyCount; ++Index)
    {
        Input->Keys[Index].TransitionCount = Frame->Keys[Index].TransitionCount;
        Input->Keys[Index].IsDown = Frame->Keys[Index].IsDown;
    }
    for (u32 Index = 0; Index < GameMouseButtonCount; ++Index)
    {
        Input->MouseButtons[Index].TransitionCount = Frame->MouseButtons[Index].TransitionCount;
        Input->MouseButtons[Index].IsDown = Frame->MouseButtons[Index].IsDown;
    }
    Input->MouseP.x = (f32)Frame->MouseX;
    Input->MouseP.y = (f32)Frame->MouseY;
}

// Within the limit, the count's evenness kept (it says whether the key ended
// where it started).
static void KeepButtonRecordable(ButtonState *Button, ReplayButton *Record)
{
    i32 Count = Button->TransitionCount < 0 ? 0 : Button->TransitionCount;
    if (Count > (i32)ReplayMaxTransitions)
    {
        // An odd excess gives the limit less one, an even excess the limit: one over becomes limit
        // - 1, two over becomes the limit.
        Count = (i32)ReplayMaxTransitions - ((Count - (i32)ReplayMaxTransitions) & 1);
    }
    // The clamped values go back into the live button too, so the step being recorded sees what
    // its playback will see.
    Button->TransitionCount = Count;
    Button->IsDown = Button->IsDown ? 1 : 0;
    Record->TransitionCount = (u8)Count;
    Record->IsDown = Button->IsDown;
}

static i32 WholePixels(f32 Value)
{
    // Limits are applied before the cast, because converting a float outside the integer's range
    // is undefined. NaN fails the comparison and ends at the lower limit.
    if (!(Value >= -(f32)ReplayMaxMouseDistance)) // NaN too
    {
        return Value > 0 ? ReplayMaxMouseDistance : -ReplayMaxMouseDistance;
    }
    if (Value > (f32)ReplayMaxMouseDistance)
    {
        return ReplayMaxMouseDistance;
    }
    // The cast drops the fraction, so adding half away from zero rounds: 2.5 becomes 3, -2.5
    // becomes -3 and -0.4 becomes 0.
    return (i32)(Value < 0 ? Value - 0.5f : Value + 0.5f);
}

// Must run before the game's step: it changes Input, Width and Height to what the record can hold,
// so recording and playback feed the game equal values. A mouse at 12.6 is played live as 13. Kind
// and the audio fields are left for the caller, as LoopFrameEnd does once the step's audio is
// known.
void KeepInputRecordable(GameInput *Input, u32 *Width, u32 *Height, ReplayFrameRecord *Frame)
{
    for (u32 Index = 0; Index < GameKeyCount; ++Index)
    {
        KeepButtonRecordable(&Input->Keys[Index], &Frame->Keys[Index]);
    }
    for (u32 Index = 0; Index < GameMouseButtonCount; ++Index)
    {
        KeepButtonRecordable(&Input->MouseButtons[Index], &Frame->MouseButtons[Index]);
    }
    Frame->MouseX = WholePixels(Input->MouseP.x);
    Frame->MouseY = WholePixels(Input->MouseP.y);
    Input->MouseP.x = (f32)Frame->MouseX;
    Input->MouseP.y = (f32)Frame->MouseY;
    *Width = *Width > ReplayMaxWindowSize ? ReplayMaxWindowSize : *Width;
    *Height = *Height > ReplayMaxWindowSize ? ReplayMaxWindowSize : *Height;
    Frame->WindowWidth = *Width;
    Frame->WindowHeight = *Height;
}

// Returns the number of samples mixed into Scratch, or 0 when nothing was. Scratch needs room for
// ReplayMaxAudioSamples floats, the most the check lets through.
u32 MixFrameAudio(const ReplayFrameRecord *Frame, f32 *Scratch, GameMemory *Memory,
                  GameGenerateAudioSamplesFn *GenerateAudioSamples)
{
    if (Frame->AudioFrames == 0 || !GenerateAudioSamples ||
        AudioRecordRefusal((i32)Frame->AudioFrames, (i32)Frame->AudioRate, (i32)Frame->AudioChannels))
    {
        return 0;
    }
    u32 SampleCount = Frame->AudioFrames * Frame->AudioChannels;
    // Clears what an earlier mix left, so samples the game does not write are silent. For 800
    // frames of 2 channels that is 1600 floats.
    memset(Scratch, 0, SampleCount * sizeof(f32));
    SoundOutputBuffer Buffer;
    Buffer.SamplesPerSecond = (i32)Frame->AudioRate;
    Buffer.ChannelCount = (i32)Frame->AudioChannels;
    Buffer.FrameCount = (i32)Frame->AudioFrames;
    Buffer.Samples = Scratch;
    GenerateAudioSamples(Memory, &Buffer);
    return SampleCount;
}
