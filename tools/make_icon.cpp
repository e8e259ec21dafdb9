// make_icon.cpp - draws the desktop icon of the Linux download: the game's opening
// picture in small (the Pillar with its outline and energy bar against the dusk
// sky and the dark city, the drone on top, the ship at its foot), in flat shapes.
//
// Usage: make_icon <png path>
#include <stdint.h>
#include <stdio.h>

#include <stb/stb_image_write.h>

static const int Size = 64;
static uint8_t Pixels[Size * Size * 4];

struct Colour
{
    uint8_t R, G, B;
};

// A rectangle in pixels from the top-left corner, [Left, Right) x [Top, Bottom).
static void Fill(int Left, int Top, int Right, int Bottom, Colour C)
{
    for (int Y = Top; Y < Bottom; ++Y)
    {
        for (int X = Left; X < Right; ++X)
        {
            uint8_t *P = &Pixels[(Y * Size + X) * 4];
            P[0] = C.R;
            P[1] = C.G;
            P[2] = C.B;
            P[3] = 255;
        }
    }
}

int main(int ArgCount, char **Args)
{
    if (ArgCount != 2)
    {
        fprintf(stderr, "usage: make_icon <png path>\n");
        return 2;
    }
    const Colour Sky = {218, 185, 108}, City = {24, 22, 12}, Ground = {32, 31, 38};
    const Colour Pillar = {34, 34, 34}, Outline = {90, 220, 230}, Energy = {64, 232, 64};
    const Colour Drone = {160, 158, 180}, Ship = {255, 255, 255};

    Fill(0, 0, Size, Size, Sky);
    // The city: blocks of their own heights, as dark as the picture's silhouettes.
    static const int Blocks[][2] = {{0, 10}, {7, 26}, {12, 20}, {18, 33}, {24, 28}, {30, 38},
                                    {36, 30}, {42, 24}, {47, 34}, {53, 14}, {58, 22}};
    for (int I = 0; I < 11; ++I)
    {
        int Right = I + 1 < 11 ? Blocks[I + 1][0] : Size;
        Fill(Blocks[I][0], Blocks[I][1], Right, 54, City);
    }
    Fill(0, 54, Size, Size, Ground);
    // The Pillar standing on the ground line, outlined, its energy bar above it.
    Fill(23, 25, 41, 54, Outline);
    Fill(24, 26, 40, 54, Pillar);
    Fill(21, 20, 43, 23, Energy);
    Fill(25, 27, 29, 31, Drone);
    Fill(29, 48, 35, 54, Ship);

    if (!stbi_write_png(Args[1], Size, Size, 4, Pixels, Size * 4))
    {
        fprintf(stderr, "make_icon: cannot write %s\n", Args[1]);
        return 1;
    }
    return 0;
}
