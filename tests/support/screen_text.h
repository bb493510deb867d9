// SPDX-License-Identifier: GPL-2.0-or-later
// Checks text on pictures of the front-end screen against the font sheet
// that the asset tool draws.
#pragma once

#include <string>

#include "kivo_run.h"

namespace kivo_test {

// True when the picture shows `s` in the game's font with its top-left
// pixel at (x, y), in the glyphs' first `rows` rows (a menu row box covers
// the last).
bool shows_text(const Picture& picture, const std::string& s, int x, int y, int rows = 16);
// True when the picture shows `s` centred across the screen at row y.
bool shows_centred(const Picture& picture, const std::string& s, int y, int rows = 16);

// The font sheet cell of a character, as the front end cuts it.
int glyph_cell_x(unsigned char c);
int glyph_cell_y(unsigned char c);

}  // namespace kivo_test
