// test_host_steps.cpp - the clock of game steps: how many steps a picture runs
// after a late picture, and that game time keeps to real time up to the bound.
#include "host.h"

#include <gtest/gtest.h>

// A counter of 60000 ticks a second: one step is 1000 ticks.
static const i64 Frequency = 60000;

TEST(HostStepClock, RunsTheStepsThatFellDueUpToTheBound)
{
    const struct
    {
        i64 Now;      // the reading when the picture's steps start; the first step is due at 0
        u32 Steps;    // steps run
        i64 NextStep; // when the next one is due
    } Cases[] = {
        {-5, 1, 1000},   // woken a little early: the step that is due
        {0, 1, 1000},    // on time
        {999, 1, 1000},  // late, but not by a whole step
        {1000, 2, 2000}, // a whole step late: that one too
        {2500, 3, 3000},
        {3999, 4, 4000}, // the most a picture runs
        {4000, 4, 5000}, // beyond the bound: the rest is given up, the schedule starts again
        {60000, 4, 61000},
    };
    for (const auto &Case : Cases)
    {
        StepClock Clock;
        StartStepClock(&Clock, 0, Frequency);
        ASSERT_EQ(Clock.StepTicks, 1000);
        EXPECT_EQ(TakeDueSteps(&Clock, Case.Now), Case.Steps) << "at " << Case.Now;
        EXPECT_EQ(Clock.NextStep, Case.NextStep) << "at " << Case.Now;
    }
}

// Ten seconds where every picture takes the same time to make: the loop waits
// for the next step when it is early, and runs the steps due when it is late.
struct SteadyRun
{
    u32 Pictures;
    u32 Steps;
    u32 MostInOnePicture;
};

static SteadyRun RunTenSeconds(i64 PictureTicks)
{
    SteadyRun Run = {};
    StepClock Clock;
    StartStepClock(&Clock, 0, Frequency);
    for (i64 Now = 0; Now < 10 * Frequency;)
    {
        u32 Due = TakeDueSteps(&Clock, Now);
        ++Run.Pictures;
        Run.Steps += Due;
        Run.MostInOnePicture = Due > Run.MostInOnePicture ? Due : Run.MostInOnePicture;
        Now += PictureTicks;
        if (Now < Clock.NextStep)
        {
            Now = Clock.NextStep; // the wait
        }
    }
    return Run;
}

TEST(HostStepClock, GameTimeKeepsToRealTimeWhenPicturesAreSlowAndSlowsOnlyPastTheBound)
{
    const struct
    {
        i64 PictureTicks;
        u32 MostInOnePicture;
    } InRealTime[] = {
        {500, 1},  // a picture in half a step: one step each, paced
        {1000, 1}, // exactly a step
        {1500, 2}, // 40 pictures a second
        {2400, 3}, // 25 pictures a second
        {4000, 4}, // 15 pictures a second: the bound
    };
    for (const auto &Case : InRealTime)
    {
        SteadyRun Run = RunTenSeconds(Case.PictureTicks);
        // 600 steps fell due; at most the last picture's are still owed.
        EXPECT_LE(Run.Steps, 600u) << Case.PictureTicks;
        EXPECT_GE(Run.Steps, 600u - HostMaxStepsPerPicture) << Case.PictureTicks;
        EXPECT_EQ(Run.MostInOnePicture, Case.MostInOnePicture) << Case.PictureTicks;
    }

    // 10 pictures a second: four steps each after the first, so 40 steps of game
    // time a second where 60 fell due.
    SteadyRun Slow = RunTenSeconds(6000);
    EXPECT_EQ(Slow.Pictures, 100u);
    EXPECT_EQ(Slow.Steps, 1 + 99 * HostMaxStepsPerPicture);
}
