// SPDX-License-Identifier: GPL-2.0-or-later
// The overlay's band: its text in the game's letters on a rounded, dark,
// translucent band near the top of the picture, drawn for the window's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace overlay {

struct Band {
    int x = 0, y = 0;           // its top-left corner, from the picture area's
    int width = 0, height = 0;  // 0 x 0 when there is nothing to show
    // Row by row, 0xAARRGGBB; the alpha says how much of the picture under
    // the pixel it covers.
    std::vector<uint32_t> argb;

    uint32_t at(int px, int py) const { return argb[static_cast<size_t>(py) * width + px]; }
};

// The band of `text` over a picture area of `area_w` x `area_h` window
// pixels: each pixel of the doubled glyphs is a square of the area's whole
// scale (at least one pixel), the lines wrap at their spaces to the area's
// width, and the lines that do not fit its height are left out.
Band render(const std::string& text, int area_w, int area_h);

}  // namespace overlay
