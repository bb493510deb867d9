// SPDX-License-Identifier: GPL-2.0-or-later
// Small FLI files built byte by byte, for the player's tests and the fuzz
// targets' seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fli_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void put_word(Bytes& b, unsigned v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
}

inline void put_dword(Bytes& b, size_t v)
{
    put_word(b, unsigned(v & 0xFFFF));
    put_word(b, unsigned(v >> 16));
}

// A chunk of the given type; its size field says `size`, or the truth.
inline Bytes chunk(unsigned type, const Bytes& body, size_t size = 0)
{
    Bytes c;
    put_dword(c, size ? size : 6 + body.size());
    put_word(c, type);
    return c + body;
}

inline Bytes frame(const std::vector<Bytes>& chunks, unsigned magic = 0xF1FA)
{
    Bytes body;
    for (const Bytes& c : chunks) body = body + c;
    Bytes f;
    put_dword(f, 16 + body.size());
    put_word(f, magic);
    put_word(f, unsigned(chunks.size()));
    f.resize(16, 0);
    return f + body;
}

// The 128-byte file header.
inline Bytes header(size_t frames, unsigned speed = 5, unsigned w = 320, unsigned h = 200, unsigned magic = 0xAF11)
{
    Bytes b;
    put_dword(b, 0);
    put_word(b, magic);
    put_word(b, unsigned(frames));
    put_word(b, w);
    put_word(b, h);
    put_word(b, 8);
    put_word(b, 0);
    put_word(b, speed);
    b.resize(128, 0);
    return b;
}

inline Bytes flic(const std::vector<Bytes>& frames, unsigned speed = 5)
{
    Bytes file = header(frames.size(), speed);
    for (const Bytes& f : frames) file = file + f;
    return file;
}

}  // namespace fli_bytes
