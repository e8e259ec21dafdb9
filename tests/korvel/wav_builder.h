// wav_builder.h - builds WAV files byte by byte for the loader's tests.
#pragma once

#include <initializer_list>
#include <stdint.h>
#include <string>

// Lowest byte first: 0x1234 in 2 bytes gives 34 12. Higher bytes are dropped, and Bytes must not
// pass 4, the width of Value.
inline std::string LittleEndian(uint32_t Value, int Bytes)
{
    std::string Out;
    for (int Index = 0; Index < Bytes; ++Index)
    {
        Out.push_back((char)((Value >> (8 * Index)) & 0xFF));
    }
    return Out;
}

inline std::string Bytes16(std::initializer_list<int> Samples)
{
    std::string Out;
    for (int Sample : Samples)
    {
        // The casts keep the low 16 bits in two's complement, so -1 is written FF FF.
        Out += LittleEndian((uint32_t)(uint16_t)(int16_t)Sample, 2);
    }
    return Out;
}

// Chunks in the order they are added, after the RIFF/WAVE header.
struct WavBuilder
{
    std::string Chunks;

    WavBuilder &Chunk(const char *Id, const std::string &Data)
    {
        // Id must hold at least four characters. Odd-sized Data gets no pad byte.
        Chunks += std::string(Id, 4) + LittleEndian((uint32_t)Data.size(), 4) + Data;
        return *this;
    }
    WavBuilder &Format(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint16_t Bits)
    {
        // 16-bit stereo gives 2 * 2 = 4 bytes a frame, so 48000 Hz gives 192000 bytes a second.
        uint16_t Align = (uint16_t)(Channels * (Bits / 8));
        return Chunk("fmt ", LittleEndian(Tag, 2) + LittleEndian(Channels, 2) + LittleEndian(Rate, 4) +
                                 LittleEndian(Rate * Align, 4) + LittleEndian(Align, 2) + LittleEndian(Bits, 2));
    }
    WavBuilder &Data(const std::string &Bytes) { return Chunk("data", Bytes); }
    // Adds no id or size, so malformed chunks can be built.
    WavBuilder &Raw(const std::string &Bytes)
    {
        Chunks += Bytes;
        return *this;
    }
    // The RIFF size counts "WAVE" and the chunks, not the 8 bytes before them.
    std::string File() const { return "RIFF" + LittleEndian((uint32_t)(4 + Chunks.size()), 4) + "WAVE" + Chunks; }
};
