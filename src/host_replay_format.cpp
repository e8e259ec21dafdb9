// host_replay_format.cpp - reading a replay file: every length is checked
// against the file's size before it is used, the records are walked once in
// full, and the checksum is compared last, so a cut, damaged or foreign file is
// refused with a reason and never read past its end.
#include "host_replay.h"

#include <string.h>

static u32 RecordSize(u32 Kind)
{
    switch (Kind)
    {
    case ReplayRecord_Frame: return sizeof(ReplayFrameRecord);
    case ReplayRecord_Hash: return sizeof(ReplayHashRecord);
    case ReplayRecord_End: return sizeof(ReplayEndRecord);
    }
    return 0;
}

static bool FrameRecordIsSound(const ReplayFrameRecord *Frame)
{
    if (Frame->AudioFrames == 0)
    {
        return true;
    }
    return Frame->AudioFrames > 0 && Frame->AudioRate > 0 && Frame->AudioChannels > 0 &&
           Frame->AudioChannels <= ReplayMaxChannels &&
           (i64)Frame->AudioFrames * Frame->AudioChannels <= ReplayMaxAudioSamples;
}

const char *ParseReplay(const u8 *Data, u64 Size, ReplayView *View)
{
    memset(View, 0, sizeof(*View));
    ReplayFileHeader Header;
    if (!Data || Size < sizeof(Header.Magic) || memcmp(Data, ReplayMagic, sizeof(Header.Magic)) != 0)
    {
        return "not a replay file";
    }
    if (Size < sizeof(Header))
    {
        return "cut short in its header";
    }
    memcpy(&Header, Data, sizeof(Header));
    if (Header.Version != ReplayVersion || Header.HeaderSize != sizeof(Header))
    {
        return "a replay of another version of the file format";
    }
    if (Header.PermanentSize > GamePermanentStorageSize || Header.TransientSize > GameTransientStorageSize)
    {
        return "damaged: its snapshot is larger than the game's memory";
    }
    u64 At = sizeof(Header);
    if (Header.PermanentSize + Header.TransientSize > Size - At)
    {
        return "cut short in its snapshot";
    }
    u64 Checksum = HashBytes(0, Data, At);
    Checksum = HashBytes(Checksum, Data + At, Header.PermanentSize);
    View->Permanent = Data + At;
    At += Header.PermanentSize;
    Checksum = HashBytes(Checksum, Data + At, Header.TransientSize);
    View->Transient = Data + At;
    At += Header.TransientSize;
    View->Records = Data + At;

    u32 Frames = 0;
    for (;;)
    {
        u32 Kind = 0;
        if (Size - At < sizeof(Kind))
        {
            return "cut short: it has no end record (the recording did not finish)";
        }
        memcpy(&Kind, Data + At, sizeof(Kind));
        u32 Length = RecordSize(Kind);
        if (!Length)
        {
            return "damaged: a record of unknown kind";
        }
        if (Size - At < Length)
        {
            return "cut short in a record";
        }
        if (Kind == ReplayRecord_Frame)
        {
            ReplayFrameRecord Frame;
            memcpy(&Frame, Data + At, sizeof(Frame));
            if (!FrameRecordIsSound(&Frame) || Frames == 0xFFFFFFFFu)
            {
                return "damaged: a frame record out of range";
            }
            ++Frames;
        }
        else if (Kind == ReplayRecord_Hash)
        {
            ReplayHashRecord Hash;
            memcpy(&Hash, Data + At, sizeof(Hash));
            if (Hash.Frame != Frames || Frames % ReplayHashInterval != 0)
            {
                return "damaged: a hash record out of place";
            }
        }
        else
        {
            ReplayEndRecord End;
            memcpy(&End, Data + At, sizeof(End));
            if (End.FrameCount != Frames || Frames == 0)
            {
                return "damaged: its frame count does not match its frames";
            }
            if (Size - At != Length)
            {
                return "damaged: bytes follow its end record";
            }
            if (End.Checksum != HashBytes(Checksum, Data + At, Length - sizeof(End.Checksum)))
            {
                return "damaged: its checksum does not match";
            }
            View->Header = Header;
            View->End = Data + At;
            View->FrameCount = Frames;
            View->FinalHash = End.FinalHash;
            return 0;
        }
        Checksum = HashBytes(Checksum, Data + At, Length);
        At += Length;
    }
}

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
