// fuzz_read_replay.cpp - ParseReplay on arbitrary bytes (a replay is whatever
// file the user names) must read only inside them and refuse with a reason; a
// file it accepts must be walkable: its snapshot and every record inside, the
// records ending at the end record, as many frames as it says.
#include "host_state_hash.cpp"
#include "host_replay_format.cpp"

#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    // An exact-size copy, so reading one byte past the file trips the address sanitizer.
    u8 *File = (u8 *)malloc(Size ? Size : 1);
    memcpy(File, Data, Size);
    ReplayView View;
    const char *Reason = ParseReplay(File, Size, &View);
    if (Reason && Reason[0] == 0)
    {
        abort(); // a refusal names its reason
    }
    if (!Reason)
    {
        const u8 *End = File + Size;
        if (View.Permanent + View.Header.PermanentSize > End || View.Transient + View.Header.TransientSize > End ||
            View.End + sizeof(ReplayEndRecord) != End)
        {
            abort();
        }
        u32 Frames = 0;
        const u8 *At = View.Records;
        for (u32 Kind; (Kind = NextReplayRecord(&View, &At)) != ReplayRecord_End;)
        {
            Frames += Kind == ReplayRecord_Frame;
            if (At > View.End || (Kind != ReplayRecord_Frame && Kind != ReplayRecord_Hash))
            {
                abort();
            }
        }
        if (Frames != View.FrameCount || At != View.End)
        {
            abort();
        }
    }
    free(File);
    return 0;
}
