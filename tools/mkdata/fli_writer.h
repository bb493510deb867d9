// SPDX-License-Identifier: GPL-2.0-or-later
// Our FLI encoder: Autodesk's 320 x 200, 256-colour animation format.
#pragma once

#include <cstdint>
#include <vector>

#include "canvas.h"

namespace art {

constexpr int fli_width = 320;
constexpr int fli_height = 200;

// The FLI file of `frames` (each 320 x 200 with its own palette, whose 8-bit
// components become the format's 0-63), shown `speed` seventieths of a
// second apart. The first frame is a byte run, every later one the changes
// since the one before; palette changes go in colour chunks; the ring frame
// back to the first frame closes the loop, as the format has it.
std::vector<uint8_t> encode_fli(const std::vector<Canvas>& frames, int speed);

}  // namespace art
