// SPDX-License-Identifier: GPL-2.0-or-later
// Little-endian fields and the plain 44-byte header of a mono PCM RIFF WAVE
// file: "RIFF", the 16-byte "fmt " chunk, then "data" at offset 36.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace riff {

constexpr uint32_t header_bytes = 44;

inline uint32_t get16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

inline uint32_t get32(const uint8_t* p)
{
    return get16(p) | get16(p + 2) << 16;
}

inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

inline std::array<uint8_t, header_bytes> mono_pcm_header(uint32_t rate, uint32_t bits, uint32_t data_bytes)
{
    std::array<uint8_t, header_bytes> h{};
    const uint32_t block = bits / 8;
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], 36 + data_bytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], 1);  // mono
    put32(&h[24], rate);
    put32(&h[28], rate * block);
    put16(&h[32], block);
    put16(&h[34], bits);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], data_bytes);
    return h;
}

}  // namespace riff
