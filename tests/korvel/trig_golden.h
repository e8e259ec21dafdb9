// trig_golden.h - the game's sine, cosine and arc tangent held to fixed bits.
//
// Each result is the f32 nearest the true value (found once in double
// precision), except not-a-number results, whose bits the game chooses itself.
// The unit tests and a console program cross-built for Windows (run under Wine)
// both check the table, so a platform, compiler or flag that computes one bit
// otherwise fails.
#pragma once

#include "engine_trig.h"
#include <stdio.h>

struct SineCosineGolden
{
    u32 Angle, Sin, Cos;
};

struct ArcTangentGolden
{
    u32 Y, X, Angle;
};

// Zeros, the small-angle cut (2^-12), the quarter turns as f32 has them, the
// closest an f32 comes to a multiple of pi/2 below 1000 (252.898) and at all
// (7.7e28), the largest values (where the Windows C library goes astray), the
// infinities and not-a-number; then arguments that tell apart a C library or a
// build that rounds otherwise.
static const SineCosineGolden SineCosineGoldens[] = {
    {0x00000000, 0x00000000, 0x3F800000}, // 0
    {0x80000000, 0x80000000, 0x3F800000}, // -0
    {0x00000001, 0x00000001, 0x3F800000}, // 1.40129846e-45
    {0x0DA24260, 0x0DA24260, 0x3F800000}, // 1e-30
    {0x397FFFFF, 0x397FFFFF, 0x3F800000}, // 0.00024414061
    {0x39800000, 0x39800000, 0x3F800000}, // 0.000244140625
    {0x3DCCCCCD, 0x3DCC7577, 0x3F7EB898}, // 0.100000001
    {0x3F000000, 0x3EF57744, 0x3F60A940}, // 0.5
    {0x3F490FDB, 0x3F3504F3, 0x3F3504F3}, // 0.785398185
    {0x3F800000, 0x3F576AA4, 0x3F0A5140}, // 1
    {0xBF800000, 0xBF576AA4, 0x3F0A5140}, // -1
    {0x3FC90FDB, 0x3F800000, 0xB33BBD2E}, // 1.57079637
    {0xBFC90FDB, 0xBF800000, 0xB33BBD2E}, // -1.57079637
    {0x3FD6A3B6, 0x3F7E8FA5, 0xBDD8D57A}, // 1.67687106
    {0x40000000, 0x3F68C7B7, 0xBED51133}, // 2
    {0x40490FDB, 0xB3BBBD2E, 0xBF800000}, // 3.14159274
    {0xC0490FDB, 0x33BBBD2E, 0xBF800000}, // -3.14159274
    {0x40400000, 0x3E1081C3, 0xBF7D7026}, // 3
    {0x40900000, 0xBF7A3F6A, 0xBE57DADB}, // 4.5
    {0x40C90FDB, 0x343BBD2E, 0x3F800000}, // 6.28318548
    {0x40E00000, 0x3F283046, 0x3F40FFBD}, // 7
    {0xC0E00000, 0xBF283046, 0x3F40FFBD}, // -7
    {0x41200000, 0xBF0B44F8, 0xBF56CD64}, // 10
    {0x42C80000, 0xBF01A12E, 0x3F5CC0EE}, // 100
    {0x437CE5F1, 0x3F800000, 0xB18FD1DE}, // 252.898209
    {0x461C4000, 0xBE9C797D, 0xBF73C074}, // 10000
    {0x49742400, 0xBEB33259, 0x3F6FCEFD}, // 1000000
    {0x4B7FFFFF, 0xBF72BF60, 0xBEA29962}, // 16777215
    {0x4B800000, 0xBF47917C, 0x3F2056B4}, // 16777216
    {0x501502F9, 0xBEF99A64, 0x3F5F84C5}, // 1e+10
    {0x6F79BE45, 0x3F800000, 0xB0DDEEA9}, // 7.72917892e+28
    {0x7F61B1E6, 0x3F5FF9C4, 0xBEF7F57C}, // 3.00000001e+38
    {0x7F7FFFFF, 0xBF0599B3, 0x3F5A5F96}, // 3.40282347e+38
    {0x7F800000, 0x7FC00000, 0x7FC00000}, // inf
    {0xFF800000, 0x7FC00000, 0x7FC00000}, // -inf
    {0x7FC00000, 0x7FC00000, 0x7FC00000}, // nan
    {0xFFC12345, 0xFFC12345, 0xFFC12345}, // -nan
    {0x7F800001, 0x7FC00001, 0x7FC00001}, // nan
    // Where the C library of Linux rounds otherwise.
    {0x3D01C3A8, 0x3D01BE19, 0x3F7FDF1D}, // 0.031680733
    {0x3D94B7BE, 0x3D94964B, 0x3F7F5349}, // 0.0726160854
    {0x3DB7EC07, 0x3DB7ACC3, 0x3F7EF7E7}, // 0.0898056552
    // Where these functions, compiled with contraction into fused multiply-adds,
    // round otherwise.
    {0x3D013ADF, 0x3D013562, 0x3F7FDF63}, // 0.0315502845
    {0x3F3B03C2, 0x3F2AD1A8, 0x3F3EACC0}, // 0.73052609
    {0x400D7507, 0x3F4D6AD4, 0xBF18C603}, // 2.21026778
    {0x40E64C4F, 0x3F4AAE92, 0x3F1C625F}, // 7.19681501
};

// (y, x): the axes and both zeros as the C library defines them, the diagonals,
// the infinities, not-a-number, the smallest and largest values, and unit
// directions such as the game's aim gives.
static const ArcTangentGolden ArcTangentGoldens[] = {
    {0x00000000, 0x00000000, 0x00000000}, // (0, 0)
    {0x80000000, 0x00000000, 0x80000000}, // (-0, 0)
    {0x00000000, 0x80000000, 0x40490FDB}, // (0, -0)
    {0x80000000, 0x80000000, 0xC0490FDB}, // (-0, -0)
    {0x3F800000, 0x00000000, 0x3FC90FDB}, // (1, 0)
    {0xBF800000, 0x00000000, 0xBFC90FDB}, // (-1, 0)
    {0x00000000, 0x3F800000, 0x00000000}, // (0, 1)
    {0x00000000, 0xBF800000, 0x40490FDB}, // (0, -1)
    {0x3F800000, 0x3F800000, 0x3F490FDB}, // (1, 1)
    {0xBF800000, 0xBF800000, 0xC016CBE4}, // (-1, -1)
    {0x3F800000, 0xBF800000, 0x4016CBE4}, // (1, -1)
    {0xBF800000, 0x3F800000, 0xBF490FDB}, // (-1, 1)
    {0x7F800000, 0x7F800000, 0x3F490FDB}, // (inf, inf)
    {0x7F800000, 0xFF800000, 0x4016CBE4}, // (inf, -inf)
    {0xFF800000, 0x7F800000, 0xBF490FDB}, // (-inf, inf)
    {0xFF800000, 0xFF800000, 0xC016CBE4}, // (-inf, -inf)
    {0x7F800000, 0x3F800000, 0x3FC90FDB}, // (inf, 1)
    {0x3F800000, 0x7F800000, 0x00000000}, // (1, inf)
    {0x3F800000, 0xFF800000, 0x40490FDB}, // (1, -inf)
    {0xBF800000, 0xFF800000, 0xC0490FDB}, // (-1, -inf)
    {0xFF800000, 0xC0A00000, 0xBFC90FDB}, // (-inf, -5)
    {0x7FC00000, 0x3F800000, 0x7FC00000}, // (nan, 1)
    {0x3F800000, 0x7FC00000, 0x7FC00000}, // (1, nan)
    {0x3F4CCCCD, 0x3F19999A, 0x3F6D6338}, // (0.800000012, 0.600000024)
    {0x3F19999A, 0x3F4CCCCD, 0x3F24BC7D}, // (0.600000024, 0.800000012)
    {0x0DA24260, 0x3F800000, 0x0DA24260}, // (1e-30, 1)
    {0x3F800000, 0x0DA24260, 0x3FC90FDB}, // (1, 1e-30)
    {0xF149F2CA, 0x8DA24260, 0xBFC90FDB}, // (-1.00000002e+30, -1e-30)
    {0x7F61B1E6, 0x7F61B1E6, 0x3F490FDB}, // (3.00000001e+38, 3.00000001e+38)
    {0xFF61B1E6, 0x006CE3EE, 0xBFC90FDB}, // (-3.00000001e+38, 9.99999935e-39)
    {0x00000001, 0x00000001, 0x3F490FDB}, // (1.40129846e-45, 1.40129846e-45)
    {0x00000001, 0x80000001, 0x4016CBE4}, // (1.40129846e-45, -1.40129846e-45)
    {0x3F3504F3, 0xBF3504F3, 0x4016CBE4}, // (0.707106769, -0.707106769)
    {0xBDCCCCCD, 0xBF7EB77F, 0xC042A6B6}, // (-0.100000001, -0.994987428)
    {0x3EC3EF15, 0x3F6C835E, 0x3EC90FDB}, // (0.382683426, 0.923879504)
    {0xBF6C835E, 0x3EC3EF15, 0xBF96CBE4}, // (-0.923879504, 0.382683426)
    {0x3DFDF3B6, 0x3F7DF3B6, 0x3DFEADD5}, // (0.123999998, 0.991999984)
    {0x3D800000, 0x3F800000, 0x3D7FAADE}, // (0.0625, 1)
    {0x3E400000, 0x3F800000, 0x3E3DCBDA}, // (0.1875, 1)
    {0x40A00000, 0xC0400000, 0x40071E29}, // (5, -3)
    {0xB892CCF7, 0x3F7FFF58, 0xB892CD57}, // (-7.00000019e-05, 0.999989986)
    // Where the C library of Linux rounds otherwise.
    {0x3D49CA78, 0x3F7FB06C, 0x3D49DF63}, // (0.0492653549, 0.998785734)
    {0x3DC9D095, 0x3F7EC107, 0x3DCA2491}, // (0.0985423699, 0.995132864)
    {0x3EB481AF, 0x3F6F9015, 0x3EB878CF}, // (0.352551907, 0.935792267)
    // Where these functions, compiled with contraction, round otherwise.
    {0x3C000F49, 0x3F00005B, 0x3C800C42}, // (0.00781614427, 0.500005424)
    {0x3D49FD88, 0x3F07AC98, 0x3DBE0498}, // (0.0493140519, 0.529977322)
    {0x3EEB7885, 0x3F11620F, 0x3F2E42B7}, // (0.459903866, 0.567902505)
};

// Runs every entry through the game's functions, on arguments read at run time,
// and prints each one that differs. Returns how many differ.
inline u32 CheckTrigGoldens(FILE *Out)
{
    u32 Failed = 0;
    for (const SineCosineGolden &G : SineCosineGoldens)
    {
        volatile u32 Angle = G.Angle; // no folding by the compiler: the code runs
        f32 S, C;
        SineCosine(F32FromBits(Angle), &S, &C);
        if (F32Bits(S) != G.Sin || F32Bits(C) != G.Cos)
        {
            fprintf(Out, "angle 0x%08X: sin 0x%08X cos 0x%08X, expected 0x%08X 0x%08X\n", G.Angle, F32Bits(S),
                    F32Bits(C), G.Sin, G.Cos);
            ++Failed;
        }
    }
    for (const ArcTangentGolden &G : ArcTangentGoldens)
    {
        volatile u32 Y = G.Y, X = G.X;
        f32 Angle = ArcTangent2(F32FromBits(Y), F32FromBits(X));
        if (F32Bits(Angle) != G.Angle)
        {
            fprintf(Out, "atan2(0x%08X, 0x%08X): 0x%08X, expected 0x%08X\n", G.Y, G.X, F32Bits(Angle), G.Angle);
            ++Failed;
        }
    }
    return Failed;
}

enum
{
    TrigGoldenCount = ArrayCount(SineCosineGoldens) + ArrayCount(ArcTangentGoldens),
};
