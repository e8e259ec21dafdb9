// engine_random.cpp - PCG32 with the XSH-RR output, and the per-entity offsets.
#include "engine_random.h"

RandomSeries GameRandom;
f32 RandomOffsets[RandomOffsetCount];
u64 GameRandomSeed;

static u32 RotateRight32(u32 Value, u32 Shift)
{
    return (Value >> Shift) | (Value << ((32 - Shift) & 31));
}

u32 NextRandom()
{
    u64 Old = GameRandom.State;
    GameRandom.State = Old * RandomMultiplier + (GameRandom.Increment | 1);
    u32 XorShifted = (u32)(((Old >> 45) ^ (Old >> 27)));
    return RotateRight32(XorShifted, (u32)(Old >> 59));
}

f32 RandomUnit()
{
    return (f32)(NextRandom() % 100u) / 100.0f;
}

u32 RandomBetween(u32 Min, u32 Max, u32 Scale)
{
    f32 X = RandomUnit() * (f32)Scale;
    if ((f32)Min > X)
    {
        return Min;
    }
    if (X > (f32)Max)
    {
        return Max;
    }
    return (u32)X;
}

// The standard PCG32 seeding: state 0, one step, add the seed, one more step.
void SeedRandomSeries(u64 Seed)
{
    GameRandomSeed = Seed;
    GameRandom.Increment = RandomIncrement;
    GameRandom.State = 0;
    NextRandom();
    GameRandom.State += Seed;
    NextRandom();

    for (u32 Index = 0; Index < RandomOffsetCount; ++Index)
    {
        RandomOffsets[Index] = RandomUnit() * 4.0f - 2.0f;
    }
}

// Seeding sets Increment, so a zero one is a copy of the library that has not.
RandomSeriesScope::RandomSeriesScope(RandomCarry *CarryInState, bool GameIsSetUp) : Carry(CarryInState)
{
    if (GameIsSetUp && GameRandom.Increment == 0)
    {
        SeedRandomSeries(Carry->Seed);
        if (Carry->Series.Increment)
        {
            GameRandom = Carry->Series;
        }
    }
}

RandomSeriesScope::~RandomSeriesScope()
{
    Carry->Seed = GameRandomSeed;
    Carry->Series = GameRandom;
}
