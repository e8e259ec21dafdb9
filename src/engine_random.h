// engine_random.h - the game's one random series (PCG32, XSH-RR output).
//
// Every random quantity of the game is a scale and offset of RandomUnit. The series
// and the per-entity RandomOffsets live in the library's module data.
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

// Seeds the series from s and fills RandomOffsets (2064 draws of RandomUnit * 4 - 2).
void SeedRandomSeries(u64 Seed);
u32 NextRandom();
// 0.00, 0.01, ... 0.99: the remainder of NextRandom by 100, over 100.
f32 RandomUnit();
// RandomUnit * Scale, clamped to [Min, Max], truncated toward zero.
u32 RandomBetween(u32 Min, u32 Max, u32 Scale);
