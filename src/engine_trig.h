// engine_trig.h - the game's own sine, cosine and two-argument arc tangent.
//
// The platforms' maths libraries round these differently, so a game recorded on
// one would play out otherwise on another. These use only f32 +, -, *, / and
// integer operations, each exactly rounded by IEEE rules, so every machine with
// f32 evaluation (no excess precision) and no contraction into fused multiply-adds
// gets the same bits. Values are carried as unevaluated pairs Hi + Lo (error-free
// sums and products) so that the result is the correctly rounded one all but
// extremely rarely; the tests measure it against double precision.
#pragma once

#include "game_interface.h"
#include <float.h>
#include <string.h>

static_assert(FLT_EVAL_METHOD == 0, "f32 arithmetic must be evaluated in f32 (no x87 excess precision)");

//
// Pairs: a value Hi + Lo with |Lo| at most half an ulp of Hi
//

struct F32Pair
{
    f32 Hi, Lo;
};

// A + B exactly, for any A and B.
inline F32Pair TwoSum(f32 A, f32 B)
{
    f32 S = A + B;
    f32 BPart = S - A;
    f32 E = (A - (S - BPart)) + (B - BPart);
    return F32Pair{S, E};
}

// A + B exactly, for |A| >= |B|.
inline F32Pair FastTwoSum(f32 A, f32 B)
{
    f32 S = A + B;
    return F32Pair{S, B - (S - A)};
}

// A as two halves of 12 significant bits, whose products are exact.
inline F32Pair SplitHalves(f32 A)
{
    f32 C = 4097.0f * A;
    f32 Hi = C - (C - A);
    return F32Pair{Hi, A - Hi};
}

// A * B exactly (no fused multiply-add: the halves' products are exact).
inline F32Pair TwoProduct(f32 A, f32 B)
{
    f32 P = A * B;
    F32Pair SA = SplitHalves(A);
    F32Pair SB = SplitHalves(B);
    f32 E = ((SA.Hi * SB.Hi - P) + SA.Hi * SB.Lo + SA.Lo * SB.Hi) + SA.Lo * SB.Lo;
    return F32Pair{P, E};
}

// Sums and products of pairs, good to about 2^-46 relative as long as an addition
// does not cancel most of its operands (no caller here lets it).
inline F32Pair AddPairs(F32Pair A, F32Pair B)
{
    F32Pair S = TwoSum(A.Hi, B.Hi);
    return FastTwoSum(S.Hi, S.Lo + (A.Lo + B.Lo));
}

inline F32Pair MulPairs(F32Pair A, F32Pair B)
{
    F32Pair P = TwoProduct(A.Hi, B.Hi);
    return FastTwoSum(P.Hi, P.Lo + (A.Hi * B.Lo + A.Lo * B.Hi));
}

inline F32Pair MulPairByF32(F32Pair A, f32 B)
{
    F32Pair P = TwoProduct(A.Hi, B);
    return FastTwoSum(P.Hi, P.Lo + A.Lo * B);
}

inline F32Pair DividePairs(F32Pair N, F32Pair D)
{
    f32 Q = N.Hi / D.Hi;
    F32Pair P = TwoProduct(Q, D.Hi);
    f32 Remainder = (((N.Hi - P.Hi) - P.Lo) + N.Lo) - Q * D.Lo;
    return FastTwoSum(Q, Remainder / D.Hi);
}

inline F32Pair NegatePair(F32Pair A) { return F32Pair{-A.Hi, -A.Lo}; }

//
// Bits
//

inline u32 F32Bits(f32 Value)
{
    u32 Bits;
    memcpy(&Bits, &Value, sizeof(Bits));
    return Bits;
}

inline f32 F32FromBits(u32 Bits)
{
    f32 Value;
    memcpy(&Value, &Bits, sizeof(Value));
    return Value;
}

// 2^Exponent for a normal result (-126 <= Exponent <= 127).
inline f32 PowerOfTwo(i32 Exponent) { return F32FromBits((u32)(Exponent + 127) << 23); }

// Value * 2^Exponent, exact while the result is normal.
inline f32 ScaleByPowerOfTwo(f32 Value, i32 Exponent)
{
    for (; Exponent > 100; Exponent -= 100)
    {
        Value *= 0x1p100f;
    }
    for (; Exponent < -100; Exponent += 100)
    {
        Value *= 0x1p-100f;
    }
    return Value * PowerOfTwo(Exponent);
}

// A not-a-number kept as it is (made quiet); infinity gives the default one.
inline f32 QuietNaN(f32 Value)
{
    u32 Bits = F32Bits(Value);
    return (Bits & 0x7FFFFFFFu) > 0x7F800000u ? F32FromBits(Bits | 0x400000u) : F32FromBits(0x7FC00000u);
}

inline f32 WithSignOf(f32 Magnitude, f32 Sign)
{
    return F32FromBits((F32Bits(Magnitude) & 0x7FFFFFFFu) | (F32Bits(Sign) & 0x80000000u));
}

#define TrigHalfPi (F32Pair{0x1.921fb6p+0f, -0x1.777a5cp-25f})
#define TrigPi (F32Pair{0x1.921fb6p+1f, -0x1.777a5cp-24f})

//
// Sine and cosine
//

// The bits of 2/pi after the binary point, most significant first: enough for
// the largest f32 (2^127 needs bits up to about 127 + 128).
static const u32 TwoOverPiBits[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041,
    0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C,
};

// 32 bits of 2/pi starting at bit Index (1 is the first after the point); bits
// before the point are 0.
inline u32 TwoOverPiWord(i32 Index)
{
    if (Index <= -31)
    {
        return 0;
    }
    if (Index <= 0)
    {
        return TwoOverPiBits[0] >> (1 - Index);
    }
    u32 Word = (u32)(Index - 1) / 32;
    u32 Shift = (u32)(Index - 1) % 32;
    u32 Next = Word + 1 < ArrayCount(TwoOverPiBits) ? TwoOverPiBits[Word + 1] : 0;
    return Shift ? (TwoOverPiBits[Word] << Shift) | (Next >> (32 - Shift)) : TwoOverPiBits[Word];
}

struct ReducedAngle
{
    F32Pair R;    // the angle less Quadrant quarter turns, in [-pi/4, pi/4]
    u32 Quadrant; // modulo 4
};

// A finite, non-negative angle reduced by quarter turns, in integers: the angle
// is M * 2^E with a 24-bit M, and M times 128 bits of 2/pi from the right place
// gives the quarter turns modulo 4 and 126 bits of the fraction exactly. The
// closest any f32 comes to a multiple of pi/2 is about 2^-30 quarter turns, so
// 48 bits of the fraction remain after its leading zeros.
inline ReducedAngle ReduceAngle(f32 Angle)
{
    u32 Bits = F32Bits(Angle);
    i32 BiasedExponent = (i32)(Bits >> 23);
    u32 M = (Bits & 0x7FFFFFu) | (BiasedExponent ? 0x800000u : 0);
    i32 E = (BiasedExponent ? BiasedExponent : 1) - 150;

    // Bits of 2/pi from E - 1 on: those before give whole multiples of 4.
    u32 W[4];
    for (i32 K = 0; K < 4; ++K)
    {
        W[K] = TwoOverPiWord(E - 1 + 32 * K);
    }
    // P = M * W in five 32-bit words, P[0] the most significant; the quarter turns
    // are P * 2^-126: bits 126 and 127 the quadrant, bits 0 to 125 the fraction.
    u32 P[5];
    u64 Carry = 0;
    for (i32 K = 3; K >= 0; --K)
    {
        u64 Product = (u64)M * W[K] + Carry;
        P[K + 1] = (u32)Product;
        Carry = Product >> 32;
    }
    P[0] = (u32)Carry;
    u32 Quadrant = P[1] >> 30;

    // The fraction in four words (126 bits, then two zero bits).
    u32 F[4] = {(P[1] << 2) | (P[2] >> 30), (P[2] << 2) | (P[3] >> 30), (P[3] << 2) | (P[4] >> 30), P[4] << 2};
    bool Negative = (F[0] & 0x80000000u) != 0; // half a turn or more: the next quadrant, less
    if (Negative)
    {
        Quadrant += 1;
        u64 Borrow = 1; // F = ~F + 1
        for (i32 K = 3; K >= 0; --K)
        {
            u64 Sum = (u64)(u32)~F[K] + Borrow;
            F[K] = (u32)Sum;
            Borrow = Sum >> 32;
        }
    }

    // The leading 48 bits of the fraction as a pair. Fewer than 31 bits lead (the
    // closest any f32 comes to a multiple of pi/2), and the bound keeps the loop
    // finite on a whole number of quarter turns, which only 0 is.
    u64 Fraction = ((u64)F[0] << 32) | F[1];
    u32 Next = F[2];
    i32 Lead = 0;
    while (!(Fraction >> 63) && Lead < 40)
    {
        Fraction = (Fraction << 1) | (Next >> 31);
        Next <<= 1;
        ++Lead;
    }
    // The leading bit of Fraction is worth 2^-(Lead + 1) quarter turns.
    i32 Exponent = -(Lead + 24);
    F32Pair Turns = {(f32)(u32)(Fraction >> 40) * PowerOfTwo(Exponent),
                     (f32)(u32)((Fraction >> 16) & 0xFFFFFFu) * PowerOfTwo(Exponent - 24)};
    ReducedAngle Result = {MulPairs(Turns, TrigHalfPi), Quadrant & 3};
    if (Negative)
    {
        Result.R = NegatePair(Result.R);
    }
    return Result;
}

// sin r for |r| <= pi/4 and Z = r^2: r + r^3 (-1/6 + r^2/120 - ...), the
// leading terms in pairs.
inline f32 SineOfReduced(F32Pair R, F32Pair Z)
{
    f32 Tail = 0x1.71de3ap-19f + Z.Hi * (-0x1.ae6456p-26f + Z.Hi * 0x1.612462p-33f);
    F32Pair W = AddPairs(F32Pair{-0x1.a01a02p-13f, 0x1.7f97fap-39f}, MulPairByF32(Z, Tail));
    W = AddPairs(F32Pair{0x1.111112p-7f, -0x1.dddddep-32f}, MulPairs(Z, W));
    W = AddPairs(F32Pair{-0x1.555556p-3f, 0x1.555556p-28f}, MulPairs(Z, W));
    return AddPairs(R, MulPairs(MulPairs(R, Z), W)).Hi; // Hi is the pair rounded
}

// cos r for |r| <= pi/4 from Z = r^2: 1 - r^2/2 + r^4 (1/24 - r^2/720 + ...),
// the leading terms in pairs.
inline f32 CosineOfReduced(F32Pair Z)
{
    f32 Tail = 0x1.a01a02p-16f + Z.Hi * (-0x1.27e4fcp-22f + Z.Hi * (0x1.1eed8ep-29f + Z.Hi * -0x1.93974ap-37f));
    F32Pair W = AddPairs(F32Pair{-0x1.6c16c2p-10f, 0x1.27d27ep-35f}, MulPairByF32(Z, Tail));
    W = AddPairs(F32Pair{0x1.555556p-5f, -0x1.555556p-30f}, MulPairs(Z, W));
    W = AddPairs(F32Pair{-0.5f, 0}, MulPairs(Z, W));
    return AddPairs(F32Pair{1, 0}, MulPairs(Z, W)).Hi;
}

// Below this, sin x rounds to x and cos x to 1 (x^2 / 2 < 2^-25).
#define TrigSmallAngle 0x1p-12f

// Both at once (one reduction). Not a number or infinite: both not a number,
// chosen in integers so that no compiler's folding changes its bits.
inline void SineCosine(f32 Angle, f32 *Sin, f32 *Cos)
{
    f32 Magnitude = F32FromBits(F32Bits(Angle) & 0x7FFFFFFFu);
    if (!(Magnitude <= FLT_MAX))
    {
        *Sin = *Cos = QuietNaN(Angle);
        return;
    }
    if (Magnitude < TrigSmallAngle)
    {
        *Sin = Angle;
        *Cos = 1.0f;
        return;
    }
    ReducedAngle Reduced = {{Magnitude, 0}, 0};
    if (Magnitude > 0x1.921fb6p-1f) // pi/4 rounded up
    {
        Reduced = ReduceAngle(Magnitude);
    }
    F32Pair Z = MulPairs(Reduced.R, Reduced.R);
    f32 S = SineOfReduced(Reduced.R, Z);
    f32 C = CosineOfReduced(Z);
    f32 SinOfMagnitude = Reduced.Quadrant == 0 ? S : Reduced.Quadrant == 1 ? C : Reduced.Quadrant == 2 ? -S : -C;
    *Cos = Reduced.Quadrant == 0 ? C : Reduced.Quadrant == 1 ? -S : Reduced.Quadrant == 2 ? -C : S;
    *Sin = Angle < 0 ? -SinOfMagnitude : SinOfMagnitude;
}

//
// Arc tangent
//

// atan(j/8) for j = 0 to 8, as pairs.
static const F32Pair ArcTangentEighths[9] = {
    {0, 0},
    {0x1.fd5baap-4f, -0x1.54f424p-30f},
    {0x1.f5b76p-3f, -0x1.b4dfc8p-29f},
    {0x1.6f6194p-2f, 0x1.e4defp-30f},
    {0x1.dac67p-2f, 0x1.586ed4p-28f},
    {0x1.1e00bap-1f, 0x1.7bdfd6p-26f},
    {0x1.4978fap-1f, 0x1.934f7p-28f},
    {0x1.700a7cp-1f, 0x1.5e118cp-27f},
    {0x1.921fb6p-1f, -0x1.777a5cp-26f},
};

// atan(Small / Large) for 0 < Small <= Large, both in [2^-30, 2): with c = j/8
// the eighth nearest the ratio, atan(c) + atan((Small - c Large) / (Large + c Small)),
// the second argument within 1/16 and its numerator exact.
inline F32Pair ArcTangentOfRatio(f32 Small, f32 Large)
{
    i32 J = (i32)(8.0f * (Small / Large) + 0.5f);
    F32Pair Numerator = {Small, 0};
    F32Pair Denominator = {Large, 0};
    if (J > 0)
    {
        f32 C = (f32)J * 0.125f;
        F32Pair CLarge = TwoProduct(C, Large);
        Numerator = TwoSum(Small - CLarge.Hi, -CLarge.Lo); // Small - CLarge.Hi is exact
        Denominator = AddPairs(Denominator, TwoProduct(C, Small));
    }
    F32Pair T = DividePairs(Numerator, Denominator);
    F32Pair U = MulPairs(T, T);
    // atan t = t + t u (-1/3 + u (1/5 - u/7 + u^2/9)), the tail in f32.
    f32 Tail = 0x1.99999ap-3f + U.Hi * (-0x1.24924ap-3f + U.Hi * 0x1.c71c72p-4f);
    F32Pair W = AddPairs(F32Pair{-0x1.555556p-2f, 0x1.555556p-27f}, MulPairByF32(U, Tail));
    F32Pair Result = AddPairs(T, MulPairs(MulPairs(T, U), W));
    return AddPairs(ArcTangentEighths[J], Result);
}

// The angle of (X, Y) in [-pi, pi], as the C library defines it at the axes, at
// both zeros and at the infinities.
inline f32 ArcTangent2(f32 Y, f32 X)
{
    if (Y != Y)
    {
        return QuietNaN(Y);
    }
    if (X != X)
    {
        return QuietNaN(X);
    }
    f32 AX = F32FromBits(F32Bits(X) & 0x7FFFFFFFu);
    f32 AY = F32FromBits(F32Bits(Y) & 0x7FFFFFFFu);
    bool XNegative = (F32Bits(X) & 0x80000000u) != 0;
    if (AY == 0)
    {
        return XNegative ? WithSignOf(TrigPi.Hi, Y) : Y;
    }
    if (AX == 0)
    {
        return WithSignOf(TrigHalfPi.Hi, Y);
    }
    if (AY > FLT_MAX)
    {
        f32 Angle = AX > FLT_MAX ? (XNegative ? 0x1.2d97c8p+1f : 0x1.921fb6p-1f) : TrigHalfPi.Hi;
        return WithSignOf(Angle, Y);
    }
    if (AX > FLT_MAX)
    {
        return WithSignOf(XNegative ? TrigPi.Hi : 0.0f, Y);
    }

    bool Swapped = AY > AX;
    f32 Small = Swapped ? AX : AY;
    f32 Large = Swapped ? AY : AX;
    F32Pair Angle;
    f32 Ratio = Small / Large;
    if (Ratio < 0x1p-30f)
    {
        Angle = F32Pair{Ratio, 0}; // atan t = t (1 - t^2/3): the correction is below 2^-60
    }
    else
    {
        // Both scaled by one power of two so that Large lies in [1, 2); Small,
        // at least 2^-30 of Large, stays normal.
        if (Large < FLT_MIN)
        {
            Small *= 0x1p64f, Large *= 0x1p64f;
        }
        i32 Exponent = (i32)(F32Bits(Large) >> 23) - 127;
        Small = ScaleByPowerOfTwo(Small, -Exponent);
        Large = ScaleByPowerOfTwo(Large, -Exponent);
        Angle = ArcTangentOfRatio(Small, Large);
    }
    if (Swapped)
    {
        Angle = AddPairs(TrigHalfPi, NegatePair(Angle));
    }
    if (XNegative)
    {
        Angle = AddPairs(TrigPi, NegatePair(Angle));
    }
    return WithSignOf(Angle.Hi, Y);
}
