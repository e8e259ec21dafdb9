// make_assets.cpp - writes the game's generated data: the five shot sounds and the
// three pictures, deterministically, so that data/ can be rebuilt from this file.
//
// Usage: make_assets <data directory>
//
// The sounds cover every WAV encoding the game accepts (16-bit and 24-bit PCM,
// 32-bit float; mono and stereo; three sample rates), so playing the game
// exercises the loader and the resampling mixer.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <stb/stb_image_write.h>

static uint32_t NoiseState = 0x1234567u;

static float Noise() // deterministic white noise in [-1, 1)
{
    NoiseState = NoiseState * 1664525u + 1013904223u;
    return (float)(NoiseState >> 8) / 8388608.0f - 1.0f;
}

struct Shot
{
    const char *Name;
    int Bits;     // 16, 24 or 32 (float)
    int Channels; // 1 or 2
    int Rate;
    float Seconds;
    float StartHz;
    float EndHz;
    float NoiseMix;
};

// A falling tone with a little noise under a fast-decaying envelope.
static std::vector<float> SynthesizeShot(const Shot &S)
{
    int Frames = (int)(S.Seconds * S.Rate);
    std::vector<float> Samples((size_t)Frames * S.Channels);
    double Phase = 0;
    for (int Frame = 0; Frame < Frames; ++Frame)
    {
        double T = (double)Frame / S.Rate;
        double Progress = T / S.Seconds;
        double Hz = S.StartHz * pow(S.EndHz / S.StartHz, Progress);
        Phase += 2.0 * M_PI * Hz / S.Rate;
        double Envelope = exp(-5.0 * Progress) * fmin(1.0, T * 400.0);
        double Tone = sin(Phase) > 0 ? 0.6 : -0.6; // square wave: a sharper shot
        double Value = Envelope * ((1.0 - S.NoiseMix) * Tone + S.NoiseMix * Noise()) * 0.7;
        for (int Channel = 0; Channel < S.Channels; ++Channel)
        {
            // Stereo files lean slightly to one side so both channels carry something different.
            double Pan = S.Channels == 2 ? (Channel == 0 ? 1.0 : 0.8) : 1.0;
            Samples[(size_t)Frame * S.Channels + Channel] = (float)(Value * Pan);
        }
    }
    return Samples;
}

static void Put16(std::string &Out, uint16_t V) { Out.push_back((char)(V & 0xFF)); Out.push_back((char)(V >> 8)); }
static void Put32(std::string &Out, uint32_t V) { Put16(Out, (uint16_t)(V & 0xFFFF)); Put16(Out, (uint16_t)(V >> 16)); }

static std::string EncodeWav(const Shot &S, const std::vector<float> &Samples)
{
    int BytesPerSample = S.Bits / 8;
    std::string Data;
    for (float Sample : Samples)
    {
        if (S.Bits == 16)
        {
            Put16(Data, (uint16_t)(int16_t)lrintf(Sample * 32767.0f));
        }
        else if (S.Bits == 24)
        {
            int32_t V = (int32_t)lrintf(Sample * 8388607.0f);
            Data.push_back((char)(V & 0xFF));
            Data.push_back((char)((V >> 8) & 0xFF));
            Data.push_back((char)((V >> 16) & 0xFF));
        }
        else
        {
            uint32_t Bits;
            memcpy(&Bits, &Sample, 4);
            Put32(Data, Bits);
        }
    }

    std::string Out = "RIFF";
    Put32(Out, (uint32_t)(4 + 8 + 16 + 8 + Data.size()));
    Out += "WAVEfmt ";
    Put32(Out, 16);
    Put16(Out, S.Bits == 32 ? 3 : 1);
    Put16(Out, (uint16_t)S.Channels);
    Put32(Out, (uint32_t)S.Rate);
    Put32(Out, (uint32_t)(S.Rate * S.Channels * BytesPerSample));
    Put16(Out, (uint16_t)(S.Channels * BytesPerSample));
    Put16(Out, (uint16_t)S.Bits);
    Out += "data";
    Put32(Out, (uint32_t)Data.size());
    Out += Data;
    return Out;
}

static bool WriteFile(const std::string &Path, const std::string &Bytes)
{
    FILE *File = fopen(Path.c_str(), "wb");
    if (!File)
    {
        fprintf(stderr, "make_assets: cannot write %s\n", Path.c_str());
        return false;
    }
    bool Ok = fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    return fclose(File) == 0 && Ok;
}

struct Image
{
    int Width, Height;
    std::vector<uint8_t> Pixels; // RGBA8, top row first

    Image(int W, int H) : Width(W), Height(H), Pixels((size_t)W * H * 4) {}
    void Set(int X, int Y, float R, float G, float B, float A)
    {
        uint8_t *P = &Pixels[((size_t)Y * Width + X) * 4];
        float C[4] = {R, G, B, A};
        for (int I = 0; I < 4; ++I)
        {
            P[I] = (uint8_t)lrintf(fminf(fmaxf(C[I], 0.0f), 1.0f) * 255.0f);
        }
    }
};

// The renderer puts a picture's first stored row at v = 0, the bottom of an
// upright rectangle, so the pictures below are stored bottom row first.
//
// The pictures are shaped for two things. The actors (a white ship, a grey-violet
// drone, grey enemies, red shots) must stand out against everything behind them:
// the sky is bright and the buildings are dark silhouettes, with no half-
// transparent mid-tones between. And a software renderer draws a stretch of
// alike texels with its colour alone and skips transparent ones, so the pictures
// are made of such stretches: the sky in bands, buildings of one value, a clear
// sky above them, a vignette of a few flat steps along the window's edges.

// Vertical gradient: the glow over the horizon in the first row (the bottom on
// screen), slightly deeper towards the last; in bands of 8 alike rows, each a
// step of one or two 8-bit levels.
static Image MakeGradient()
{
    Image Img(64, 256);
    const int BandRows = 8;
    for (int Y = 0; Y < Img.Height; ++Y)
    {
        float T = (float)(Y / BandRows) / (Img.Height / BandRows - 1);
        float L = 1.0f - 0.16f * T;
        for (int X = 0; X < Img.Width; ++X)
        {
            Img.Set(X, Y, L, L, L, 1.0f);
        }
    }
    return Img;
}

// Height (0..1 of the picture) of a row of blocky buildings across U in [0, 1):
// blocks of varying width and height, now and then a thin spire on top.
static float SkylineHeight(float U, uint32_t Seed, float Low, float High)
{
    uint32_t State = Seed;
    float Left = 0.0f;
    for (;;)
    {
        State = State * 1664525u + 1013904223u;
        float Width = 0.03f + 0.05f * (float)(State >> 8) / 16777216.0f;
        State = State * 1664525u + 1013904223u;
        float Height = Low + (High - Low) * (float)(State >> 8) / 16777216.0f;
        if (U < Left + Width || Left + Width >= 1.0f)
        {
            bool Spire = (State & 7u) == 0 && fabsf(U - (Left + Width * 0.5f)) < 0.004f;
            return Spire ? Height + 0.12f : Height;
        }
        Left += Width;
    }
}

// Layered skyline: walls at both sides (the plain side pieces of a layer continue
// them), between them a low city of blocks with a few towers rising out of it;
// clear sky above. Each layer tints it, so its shades come out as darker layers in
// front. The city stays below the band where the enemies hover, so they are seen
// against the sky; the city's body is light enough to tell the layers apart and
// dark enough for the ship, the drone and the shots in front of it; what rises
// into the enemies' band (the roofs, the towers, the walls) is in silhouette. In
// every layer the city covers the ground line's band, where the ship and the drone
// fly, and the height over the Pillar's top that the drone reaches when it is
// pushed up there.
// The walls stand full height over the outer 0.095 of the picture: in the front
// layer that hides the lighter side pieces of the layer behind, which are as light
// as an enemy, all the way up to the front layer's top. Edges run straight up and
// across (a sloped one would be a staircase of pieces).
static Image MakeShape()
{
    Image Img(512, 256);
    const float Body = 0.36f, Silhouette = 0.15f, Roofline = 0.31f;
    for (int X = 0; X < Img.Width; ++X)
    {
        float U = (X + 0.5f) / Img.Width;
        float Wall = fminf(U, 1.0f - U) < 0.095f ? 1.0f : 0.0f;
        float City = fmaxf(SkylineHeight(U, 7u, 0.41f, 0.46f), SkylineHeight(U, 91u, 0.43f, 0.5f));
        float Tower = SkylineHeight(U, 23u, 0.0f, 1.0f) > 0.8f ? SkylineHeight(U, 57u, 0.55f, 0.7f) : 0.0f;
        float Top = fmaxf(fmaxf(City, Tower), Wall);
        for (int Y = 0; Y < Img.Height; ++Y)
        {
            float V = (Y + 0.5f) / Img.Height; // 0 at the first stored row: the bottom
            float Shade = V < Roofline ? Body : Silhouette;
            Img.Set(X, Y, Shade, Shade, Shade, V < Top ? 1.0f : 0.0f);
        }
    }
    return Img;
}

// The overlay over the whole window: a faint darkening in a few flat steps along
// its edges, clear elsewhere. Alphas are even, so that half of each (the game
// draws the overlay at half strength) is a whole 8-bit step.
static Image MakeOverlay()
{
    Image Img(256, 256);
    const int StepTexels = 4, Steps = 4;
    for (int Y = 0; Y < Img.Height; ++Y)
    {
        for (int X = 0; X < Img.Width; ++X)
        {
            int Edge = std::min(std::min(X, Img.Width - 1 - X), std::min(Y, Img.Height - 1 - Y));
            int Step = Steps - Edge / StepTexels; // Steps at the edge, 0 inwards
            int Alpha = Step > 0 ? 12 * Step : 0;
            Img.Set(X, Y, 0.05f, 0.04f, 0.03f, (float)Alpha / 255.0f);
        }
    }
    return Img;
}

static bool WritePng(const std::string &Path, const Image &Img)
{
    if (!stbi_write_png(Path.c_str(), Img.Width, Img.Height, 4, Img.Pixels.data(), Img.Width * 4))
    {
        fprintf(stderr, "make_assets: cannot write %s\n", Path.c_str());
        return false;
    }
    return true;
}

int main(int ArgCount, char **Args)
{
    if (ArgCount != 2)
    {
        fprintf(stderr, "usage: make_assets <data directory>\n");
        return 2;
    }
    std::string Root = Args[1];
    for (const char *Dir : {"", "/sound", "/textures"})
    {
        mkdir((Root + Dir).c_str(), 0755);
    }

    static const Shot Shots[] = {
        {"shoot01.wav", 16, 1, 44100, 0.16f, 1400.0f, 260.0f, 0.15f},
        {"shoot02.wav", 16, 2, 48000, 0.18f, 1100.0f, 220.0f, 0.20f},
        {"shoot03.wav", 24, 1, 22050, 0.14f, 1700.0f, 300.0f, 0.10f},
        {"shoot04.wav", 24, 2, 44100, 0.20f, 900.0f, 180.0f, 0.25f},
        {"shoot05.wav", 32, 1, 48000, 0.15f, 1250.0f, 240.0f, 0.18f},
    };

    bool Ok = true;
    for (const Shot &S : Shots)
    {
        Ok &= WriteFile(Root + "/sound/" + S.Name, EncodeWav(S, SynthesizeShot(S)));
    }
    Ok &= WritePng(Root + "/textures/gradient0.png", MakeGradient());
    Ok &= WritePng(Root + "/textures/shape0.png", MakeShape());
    Ok &= WritePng(Root + "/textures/texture0.png", MakeOverlay());
    return Ok ? 0 : 1;
}
