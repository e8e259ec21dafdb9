// trig_check.cpp - the game's trig on the golden table, cross-built for Windows
// with the compiler and float flags of the Windows build and run under Wine
// (run_under_wine.sh): the Windows build computes the same bits as the Linux one.
#include "trig_golden.h"

int main()
{
    u32 Failed = CheckTrigGoldens(stdout);
    printf("trig golden table: %u of %u results as expected\n", (u32)TrigGoldenCount - Failed, (u32)TrigGoldenCount);
    return Failed ? 1 : 0;
}
