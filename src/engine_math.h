// engine_math.h - the small vector maths of the game: V2 arithmetic in f32.
// Angles go through the game's own trig (engine_trig.h), never the platform's.
#pragma once

#include "game_interface.h"
#include "engine_trig.h"
#include <math.h>

inline V2 MakeV2(f32 X, f32 Y) { return V2{X, Y}; }

inline V2 operator+(V2 A, V2 B) { return V2{A.x + B.x, A.y + B.y}; }
inline V2 operator-(V2 A, V2 B) { return V2{A.x - B.x, A.y - B.y}; }
inline V2 operator-(V2 A) { return V2{-A.x, -A.y}; }
inline V2 operator*(V2 A, f32 S) { return V2{A.x * S, A.y * S}; }
inline V2 operator*(f32 S, V2 A) { return V2{S * A.x, S * A.y}; }
inline V2 &operator+=(V2 &A, V2 B) { A = A + B; return A; }
inline V2 &operator-=(V2 &A, V2 B) { A = A - B; return A; }
inline V2 &operator*=(V2 &A, f32 S) { A = A * S; return A; }

inline f32 Dot(V2 A, V2 B) { return A.x * B.x + A.y * B.y; }
inline f32 Cross(V2 A, V2 B) { return A.x * B.y - A.y * B.x; }
inline f32 LengthSq(V2 A) { return Dot(A, A); }
inline f32 Length(V2 A) { return sqrtf(LengthSq(A)); }

// Borders count as inside; a coordinate that is not a number lies outside.
inline bool InRectangle(V2 P, V2 Min, V2 Max) { return Min.x <= P.x && P.x <= Max.x && Min.y <= P.y && P.y <= Max.y; }
