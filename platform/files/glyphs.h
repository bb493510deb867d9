// SPDX-License-Identifier: GPL-2.0-or-later
// The game's letters: an 8 x 8 grid for each, which the font sheet and the
// window's overlay draw doubled, shaded from white at the top to ice blue.
#pragma once

#include <array>
#include <cstdint>

namespace glyphs {

// 'X' is ink, '.' paper; rows from the top.
using Grid = std::array<const char*, 8>;

constexpr int first_code = 32;  // space
constexpr int last_code = 122;  // z

// Codes 32 to 122 in order, then the key-name letters Ä, Å and Ö.
extern const std::array<Grid, last_code - first_code + 1 + 3> grids;

// The grid of an ASCII character; nullptr for a code outside 32 to 122.
const Grid* of(char c);

constexpr int doubled_size = 16;
using Doubled = std::array<std::array<bool, doubled_size>, doubled_size>;

// The glyph doubled: each grid square becomes four pixels, and a corner
// pixel follows its two neighbours where they agree, which rounds the
// diagonals (the EPX rule).
Doubled doubled(const Grid& g);

struct Rgb {
    uint8_t r, g, b;
};

// The letters' face runs from the first colour at the top to the second at
// the bottom; their drop shadow is the third.
constexpr Rgb face_top{255, 255, 255};
constexpr Rgb face_bottom{150, 190, 255};
constexpr Rgb shadow{24, 30, 72};

}  // namespace glyphs
