// engine_random.h - the game's one random series (PCG32, XSH-RR output).
//
// Every random quantity of the game is a scale and offset of RandomUnit. The series
// and the per-entity RandomOffsets live in the library's module data, with a carry
// in GameState for a newly loaded copy of the library (live reload).
#pragma once

#include "game_interface.h"

struct RandomSeries
{
    u64 State;
    u64 Increment;
};

enum
{
    RandomOffsetCount = 2064,
};

#define RandomIncrement 60083999ull
#define RandomMultiplier 0x5851F42D4C957F2Dull

extern RandomSeries GameRandom;
extern f32 RandomOffsets[RandomOffsetCount];
extern u64 GameRandomSeed; // the last seed, for the carry

// Module data starts at zero in every newly loaded copy of the library, while
// GameState goes on. What the series needs to go on lives in GameState: the seed
// (RandomOffsets are drawn from it again) and the series' state.
struct RandomCarry
{
    u64 Seed;
    RandomSeries Series; // Increment 0: never kept
};

// Spans one call into the library. On entry, a copy that finds the game set up but
// its own series never seeded takes the series back from Carry; on exit, however
// the call ends, the series is kept in Carry.
struct RandomSeriesScope
{
    RandomCarry *Carry;
    RandomSeriesScope(RandomCarry *CarryInState, bool GameIsSetUp);
    ~RandomSeriesScope();
};

// Seeds the series from s and fills RandomOffsets (2064 draws of RandomUnit * 4 - 2).
void SeedRandomSeries(u64 Seed);
u32 NextRandom();
// 0.00, 0.01, ... 0.99: the remainder of NextRandom by 100, over 100.
f32 RandomUnit();
// RandomUnit * Scale, clamped to [Min, Max], truncated toward zero.
u32 RandomBetween(u32 Min, u32 Max, u32 Scale);
