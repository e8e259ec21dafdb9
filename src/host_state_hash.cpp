// host_state_hash.cpp - the hash that tells two game states apart, and the
// checksum of a replay file: four multiply-xor lanes over 64-bit words, so a
// few megabytes take well under a millisecond.
#include "host_replay.h"

#include <string.h>

static const u64 HashPrime = 0x9E3779B97F4A7C15ull;

static u64 MixWord(u64 Lane, u64 Word)
{
    Lane = (Lane ^ Word) * HashPrime;
    return Lane ^ (Lane >> 29);
}

u64 HashBytes(u64 Hash, const void *Data, u64 Size)
{
    const u8 *At = (const u8 *)Data;
    u64 Lanes[4] = {Hash, Hash ^ 0x1234567ull, Hash ^ 0x89ABCDEFull, ~Hash};
    while (Size >= 32)
    {
        u64 Words[4];
        memcpy(Words, At, sizeof(Words));
        for (u32 Lane = 0; Lane < 4; ++Lane)
        {
            Lanes[Lane] = MixWord(Lanes[Lane], Words[Lane]);
        }
        At += 32;
        Size -= 32;
    }
    u64 Result = MixWord(MixWord(MixWord(Lanes[0], Lanes[1]), Lanes[2]), Lanes[3]);
    while (Size > 0)
    {
        u64 Word = 0;
        u64 Count = Size < 8 ? Size : 8;
        memcpy(&Word, At, Count);
        Result = MixWord(Result, Word ^ (Count << 56));
        At += Count;
        Size -= Count;
    }
    return Result;
}

u64 TrimTrailingZeros(const u8 *Block, u64 Size)
{
    while (Size >= 8)
    {
        u64 Word;
        memcpy(&Word, Block + Size - 8, 8);
        if (Word)
        {
            break;
        }
        Size -= 8;
    }
    while (Size > 0 && Block[Size - 1] == 0)
    {
        --Size;
    }
    return Size;
}

u64 HashGameBlocks(const u8 *Permanent, u64 PermanentUsed, const u8 *Transient, u64 TransientUsed)
{
    u64 Hash = HashBytes(PermanentUsed, Permanent, PermanentUsed);
    return HashBytes(Hash ^ TransientUsed, Transient, TransientUsed);
}
