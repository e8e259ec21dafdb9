// The game's own sine, cosine and arc tangent: the fixed bits of the golden
// table, and sweeps against double precision showing that every result is the
// f32 nearest the true value (within a hair of half an ulp).
#include "trig_golden.h"
#include <gtest/gtest.h>
#include <math.h>
#include <random>

// Distance from Got to the true value Exact, in ulps of the f32 nearest Exact.
static double UlpError(f32 Got, double Exact)
{
    f32 Nearest = (f32)Exact;
    int Exponent;
    frexpf(fabsf(Nearest), &Exponent);
    double Ulp = ldexp(1, (Exponent - 24 < -149 ? -149 : Exponent - 24));
    if (fabsf(Nearest) == ldexpf(1, Exponent - 1) && fabs(Exact) < fabsf(Nearest) && Exponent - 1 > -126)
    {
        Ulp /= 2; // just below a power of two the ulp is half as big (not among the subnormals)
    }
    return fabs((double)Got - Exact) / Ulp;
}

// The largest error a result may have: half an ulp from rounding, and a hair
// from carrying the value in pairs of f32.
static const double MaxUlpError = 0.5 + 1.0 / 1024;

struct ErrorTally
{
    double Worst = 0;
    u32 WorstBits[2] = {};
    u32 Count = 0;

    void Add(f32 Got, double Exact, u32 Bits, u32 OtherBits = 0)
    {
        double Error = UlpError(Got, Exact);
        if (Error > Worst)
        {
            Worst = Error;
            WorstBits[0] = Bits;
            WorstBits[1] = OtherBits;
        }
        ++Count;
    }
};

TEST(GameTrig, GivesTheGoldenBits)
{
    EXPECT_EQ(CheckTrigGoldens(stderr), 0u) << "of " << (u32)TrigGoldenCount << " golden results";
}

// Every 4099th f32 from 0 to 8 (well past the turns a body makes between two
// frames), then every exponent up to the largest with random significands,
// each angle with both signs.
TEST(GameTrig, SineAndCosineAreTheNearestF32)
{
    ErrorTally Sin, Cos;
    auto Check = [&](u32 Bits) {
        f32 Angle = F32FromBits(Bits);
        f32 S, C, NS, NC;
        SineCosine(Angle, &S, &C);
        SineCosine(-Angle, &NS, &NC);
        ASSERT_EQ(F32Bits(NS), F32Bits(-S)) << "sine is odd at " << Angle;
        ASSERT_EQ(F32Bits(NC), F32Bits(C)) << "cosine is even at " << Angle;
        Sin.Add(S, sin((double)Angle), Bits);
        Cos.Add(C, cos((double)Angle), Bits);
    };
    for (u32 Bits = 0; Bits <= F32Bits(8.0f); Bits += 4099)
    {
        Check(Bits);
    }
    std::mt19937 Rng(5);
    for (u32 Exponent = 0; Exponent < 255; ++Exponent)
    {
        for (int K = 0; K < 200; ++K)
        {
            Check((Exponent << 23) | (Rng() & 0x7FFFFF));
        }
    }
    EXPECT_LE(Sin.Worst, MaxUlpError) << "sine at bits 0x" << std::hex << Sin.WorstBits[0];
    EXPECT_LE(Cos.Worst, MaxUlpError) << "cosine at bits 0x" << std::hex << Cos.WorstBits[0];
    EXPECT_GT(Sin.Count, 300000u);
    RecordProperty("worst_sine_ulps_x1000", (int)(Sin.Worst * 1000));
    RecordProperty("worst_cosine_ulps_x1000", (int)(Cos.Worst * 1000));
}

// Unit directions around the circle (what the game's aim passes), then pairs of
// any magnitudes, in all four quadrants.
TEST(GameTrig, ArcTangentIsTheNearestF32)
{
    ErrorTally Atan;
    auto Check = [&](f32 Y, f32 X) {
        f32 Angle = ArcTangent2(Y, X);
        ASSERT_EQ(F32Bits(ArcTangent2(-Y, X)), F32Bits(-Angle)) << "odd in y at " << Y << ", " << X;
        ASSERT_TRUE(Angle >= -3.14159274f && Angle <= 3.14159274f) << Y << ", " << X;
        Atan.Add(Angle, atan2((double)Y, (double)X), F32Bits(Y), F32Bits(X));
    };
    for (int Step = 0; Step < 200000; ++Step)
    {
        double Turn = Step * (2 * M_PI / 200000);
        Check((f32)sin(Turn), (f32)cos(Turn));
    }
    std::mt19937 Rng(9);
    for (int Pair = 0; Pair < 200000; ++Pair)
    {
        // Any exponents, or (every other pair) exponents within 4 of each other.
        i32 ExponentY = (i32)(Rng() % 255);
        i32 ExponentX = Pair % 2 ? ExponentY + (i32)(Rng() % 9) - 4 : (i32)(Rng() % 255);
        ExponentX = ExponentX < 0 ? 0 : ExponentX > 254 ? 254 : ExponentX;
        f32 Y = F32FromBits((Rng() & 0x80000000u) | ((u32)ExponentY << 23) | (Rng() & 0x7FFFFF));
        f32 X = F32FromBits((Rng() & 0x80000000u) | ((u32)ExponentX << 23) | (Rng() & 0x7FFFFF));
        Check(Y, X);
    }
    EXPECT_LE(Atan.Worst, MaxUlpError) << "at bits 0x" << std::hex << Atan.WorstBits[0] << ", 0x"
                                       << Atan.WorstBits[1];
    RecordProperty("worst_arc_tangent_ulps_x1000", (int)(Atan.Worst * 1000));
}
