// SPDX-License-Identifier: GPL-2.0-or-later
// The front-end palette, shared by the font sheet and the front-end picture.
#pragma once

#include "canvas.h"

namespace art::front {

constexpr uint8_t background = 0;  // message area and key-name band
constexpr uint8_t text_first = 1;  // 1 to 6: the face of the letters, top to bottom
constexpr int text_shades = 6;
constexpr uint8_t text_shadow = 7;
constexpr uint8_t row_box = 8;
constexpr uint8_t cursor = 10;  // pulsed by the game
constexpr uint8_t chrome_dark = 11;
constexpr uint8_t chrome_mid = 12;
constexpr uint8_t chrome_light = 13;
constexpr uint8_t eye_white = 14;
constexpr uint8_t eye_black = 15;
constexpr uint8_t sky_first = 40;  // 40 to 71: the backdrop, dark to light
constexpr int sky_shades = 32;
constexpr uint8_t faint_first = 72;  // 72 to 95: faint trails, four per worm colour
constexpr uint8_t card_first = 96;   // 96 to 103: the worm cards, dark to light
constexpr int card_shades = 8;

std::array<Colour, 256> palette();

}  // namespace art::front
