// SPDX-License-Identifier: GPL-2.0-or-later
// data.004, the title animation.
#pragma once

#include <vector>

#include "canvas.h"

namespace art {

constexpr int intro_speed = 2;  // seventieths of a second a frame

// Every frame of the animation, 320 x 200, each with its palette.
std::vector<Canvas> intro_frames();

}  // namespace art
