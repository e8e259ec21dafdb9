// The random series: PCG32 XSH-RR as the game seeds and draws it.
#include "korvel_fixture.h"
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

// The formula written out independently: one step from a given state.
static u32 ReferenceOutput(u64 Old)
{
    u32 X = (u32)(((Old >> 18) ^ Old) >> 27);
    u32 Rot = (u32)(Old >> 59);
    return (X >> Rot) | (X << ((-Rot) & 31));
}

TEST(RandomSeries, SeedingMatchesTheClosedForm)
{
    const u64 Seed = 0x7ffd12345678ull;
    SeedRandomSeries(Seed);
    // After seeding the state is (s + inc) * mult + inc, then 2064 draws for the offsets.
    u64 State = (Seed + 60083999ull) * 0x5851F42D4C957F2Dull + 60083999ull;
    for (u32 Draw = 0; Draw < 2064; ++Draw)
    {
        f32 Expected = (f32)(ReferenceOutput(State) % 100u) / 100.0f * 4.0f - 2.0f;
        ASSERT_EQ(RandomOffsets[Draw], Expected) << "offset " << Draw;
        State = State * 0x5851F42D4C957F2Dull + 60083999ull;
    }
    // The first draw of play is the 2065th output.
    EXPECT_EQ(NextRandom(), ReferenceOutput(State));
    EXPECT_EQ(GameRandom.Increment, 60083999ull);
}

TEST(RandomSeries, FixedSeedGivesFixedValues)
{
    // Worked out with 64-bit integer arithmetic outside this code base, for seed 42.
    SeedRandomSeries(42);
    EXPECT_EQ(RandomOffsets[0], 71 / 100.0f * 4.0f - 2.0f);
    EXPECT_EQ(RandomOffsets[1], 19 / 100.0f * 4.0f - 2.0f);
    EXPECT_EQ(RandomOffsets[2], 40 / 100.0f * 4.0f - 2.0f);
    EXPECT_EQ(NextRandom(), 685567357u);
    EXPECT_EQ(NextRandom(), 4036709967u);
    EXPECT_EQ(NextRandom(), 546540605u);

    // The same seed again: the same offsets and the same draws.
    SeedRandomSeries(42);
    EXPECT_EQ(RandomOffsets[0], 71 / 100.0f * 4.0f - 2.0f);
    EXPECT_EQ(NextRandom(), 685567357u);
}

TEST(RandomSeries, UnitTakesOnlyHundredthsBelowOne)
{
    SeedRandomSeries(7);
    bool Seen[100] = {};
    for (int Draw = 0; Draw < 20000; ++Draw)
    {
        f32 U = RandomUnit();
        ASSERT_GE(U, 0.0f);
        ASSERT_LT(U, 1.0f);
        int Hundredths = (int)lrintf(U * 100.0f);
        ASSERT_EQ(U, (f32)Hundredths / 100.0f);
        Seen[Hundredths] = true;
    }
    for (int H = 0; H < 100; ++H)
    {
        EXPECT_TRUE(Seen[H]) << H;
    }
    for (f32 Offset : RandomOffsets)
    {
        int Steps = (int)lrintf((Offset + 2.0f) / 0.04f);
        ASSERT_GE(Steps, 0);
        ASSERT_LE(Steps, 99) << "offsets lie in {-2.00, ..., 1.96}";
    }
}

TEST(RandomSeries, BetweenPicksOneOfFiveAndClamps)
{
    SeedRandomSeries(99);
    int Counts[6] = {};
    for (int Draw = 0; Draw < 10000; ++Draw)
    {
        u32 K = RandomBetween(0, 5, 5);
        ASSERT_LT(K, 5u);
        ++Counts[K];
    }
    for (int K = 0; K < 5; ++K)
    {
        EXPECT_GT(Counts[K], 1500) << "each of 0..4 takes 20 of the 100 unit values";
    }
    for (int Draw = 0; Draw < 200; ++Draw)
    {
        u32 K = RandomBetween(30, 60, 100);
        ASSERT_GE(K, 30u);
        ASSERT_LE(K, 60u);
    }
}

// What a newly loaded copy of the library finds: module data all zero.
static void ForgetModuleSeries()
{
    GameRandom = RandomSeries{};
    memset(RandomOffsets, 0, sizeof(RandomOffsets));
    GameRandomSeed = 0;
}

TEST(RandomSeries, AFreshCopyOfTheLibraryTakesTheSeriesBackFromTheCarry)
{
    RandomCarry Carry = {};
    SeedRandomSeries(1234);
    std::vector<f32> Offsets(RandomOffsets, RandomOffsets + RandomOffsetCount);
    {
        RandomSeriesScope Scope(&Carry, true);
        NextRandom();
        NextRandom();
    }
    EXPECT_EQ(Carry.Seed, 1234u);
    EXPECT_EQ(Carry.Series.State, GameRandom.State) << "kept on the way out";

    // The draws the old copy would make next.
    RandomSeries Kept = GameRandom;
    u32 Expected[3] = {NextRandom(), NextRandom(), NextRandom()};
    GameRandom = Kept;

    ForgetModuleSeries();
    {
        RandomSeriesScope Scope(&Carry, true);
        EXPECT_EQ(std::vector<f32>(RandomOffsets, RandomOffsets + RandomOffsetCount), Offsets);
        for (u32 Draw : Expected)
        {
            EXPECT_EQ(NextRandom(), Draw);
        }
    }

    // Before the game is set up, seeding is the first-frame set-up's job.
    ForgetModuleSeries();
    {
        RandomSeriesScope Scope(&Carry, false);
        EXPECT_EQ(GameRandom.Increment, 0u);
    }
}

TEST(RandomSeries, FramesOfAReloadedLibraryGoOnWithTheSameSeriesAndOffsets)
{
    GameFrameFixture Game;
    Game.Frame();
    Game.Frame();
    std::vector<f32> Offsets(RandomOffsets, RandomOffsets + RandomOffsetCount);
    RandomSeries Before = GameRandom;
    ASSERT_NE(Before.Increment, 0u);

    ForgetModuleSeries();
    Game.Frame();

    EXPECT_EQ(std::vector<f32>(RandomOffsets, RandomOffsets + RandomOffsetCount), Offsets);
    EXPECT_EQ(GameRandom.Increment, Before.Increment);
    // The series went on from where it stood: its state is the old one stepped
    // by however many draws the frame made, not a new start.
    RandomSeries Walk = Before;
    bool Reached = false;
    for (int Step = 0; Step < 100000 && !Reached; ++Step)
    {
        Reached = Walk.State == GameRandom.State;
        Walk.State = Walk.State * RandomMultiplier + (Walk.Increment | 1);
    }
    EXPECT_TRUE(Reached);
}
