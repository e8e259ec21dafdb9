// engine_lanes.h - four f32 side by side (one SSE register), for the polygon
// test: one lane per face or vertex, so that a face search is a few steps and
// the choice of a face is a mask rather than a branch.
//
// Each lane rounds exactly as the scalar f32 expression written the same way,
// so lane code gives the scalar code's results bit for bit.
#pragma once

#include "game_interface.h"

typedef f32 F4 __attribute__((vector_size(16)));
// Lane masks, as comparisons of F4 give them: all ones where true.
typedef i32 I4 __attribute__((vector_size(16)));

inline F4 Splat(f32 X)
{
    return F4{X, X, X, X};
}

// Y < X ? Y : X in each lane, as the scalar Min: a NaN in either gives X.
inline F4 LaneMin(F4 X, F4 Y)
{
    return _mm_min_ps(Y, X);
}

// Y > X ? Y : X in each lane: a NaN in either gives X.
inline F4 LaneMax(F4 X, F4 Y)
{
    return _mm_max_ps(Y, X);
}

// The smallest and the greatest lane, in every lane. No lane may be a NaN.
inline F4 AllLanesMin(F4 X)
{
    X = LaneMin(X, _mm_shuffle_ps(X, X, _MM_SHUFFLE(2, 3, 0, 1)));
    return LaneMin(X, _mm_shuffle_ps(X, X, _MM_SHUFFLE(1, 0, 3, 2)));
}

inline F4 AllLanesMax(F4 X)
{
    X = LaneMax(X, _mm_shuffle_ps(X, X, _MM_SHUFFLE(2, 3, 0, 1)));
    return LaneMax(X, _mm_shuffle_ps(X, X, _MM_SHUFFLE(1, 0, 3, 2)));
}

// Bit i set where lane i of Mask is.
inline u32 LaneBits(I4 Mask)
{
    return (u32)_mm_movemask_ps((__m128)Mask);
}

// The lowest lane whose bit is set; 0 when none is.
inline u32 FirstLane(u32 Bits)
{
    return (u32)__builtin_ctz(Bits | 16) & 3;
}
