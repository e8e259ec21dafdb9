// host_picture_fit.cpp - where the game's picture lies in the window. The game's
// camera shows a fixed width of the world, so only a 16:9 picture shows what it
// was made to show (the ground, the ship and the Pillar, nothing beyond the
// background); the host gives the game that picture as large as the window
// holds and fills the rest with bars.
#include "host_picture.h"

// Numerator / Denominator to the nearest whole number (a half rounds up), for any
// u32 operands without overflow.
static u32 RoundedQuotient(u64 Numerator, u64 Denominator)
{
    u64 Quotient = Numerator / Denominator;
    u64 Remainder = Numerator % Denominator;
    return (u32)(Quotient + (2 * Remainder >= Denominator ? 1 : 0));
}

PictureRect FitPicture(u32 PictureWidth, u32 PictureHeight, u32 WindowWidth, u32 WindowHeight)
{
    PictureRect Rect = {};
    if (!PictureWidth || !PictureHeight || !WindowWidth || !WindowHeight)
    {
        return Rect;
    }
    // Cross-multiplied: is the window narrower than the picture's shape?
    if ((u64)WindowWidth * PictureHeight <= (u64)WindowHeight * PictureWidth)
    {
        // The height is at most WindowHeight: the exact quotient is, and so is the
        // whole number next above it.
        Rect.Width = WindowWidth;
        Rect.Height = RoundedQuotient((u64)WindowWidth * PictureHeight, PictureWidth);
    }
    else
    {
        Rect.Height = WindowHeight;
        Rect.Width = RoundedQuotient((u64)WindowHeight * PictureWidth, PictureHeight);
    }
    Rect.X = (WindowWidth - Rect.Width) / 2;
    Rect.Y = (WindowHeight - Rect.Height) / 2;
    return Rect;
}

PictureRect FitGamePicture(u32 WindowWidth, u32 WindowHeight)
{
    return FitPicture(GamePictureAspectWidth, GamePictureAspectHeight, WindowWidth, WindowHeight);
}
