// SPDX-License-Identifier: GPL-2.0-or-later
// Turns the indexed screen memory into 32-bit window pixels, enlarged to the
// 4:3 area of the window.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/vga.h"

namespace scaler {

// How the screen fills the window. fit: the largest 4:3 area, every screen
// pixel as wide as every other and sharp, a window pixel that an edge
// between two screen pixels crosses showing both of them in proportion;
// integer: the largest whole multiple of 640 x 480 that fits; nearest: the
// largest 4:3 area, each window pixel the screen pixel under its corner, so
// that some screen pixels are a window pixel wider than others.
enum class Scaling { fit, integer, nearest };

struct Rect {
    int x, y, w, h;
};

struct Layout {
    int src_w = 0, src_h = 0;
    Rect area{0, 0, 0, 0};  // where the screen shows inside the window
    std::vector<int> xmap;  // window column in the area -> screen column
    std::vector<int> ymap;  // window row in the area -> screen row
    // How much of each window column (row) shows the screen column (row)
    // after the mapped one, in 256ths; 0 where an edge does not cross it.
    std::vector<uint8_t> xnext;
    std::vector<uint8_t> ynext;
    bool blends = false;  // any window column or row crossed
};

// The largest 4:3 area that fits the window, centred; whole-number scales
// when the window is a multiple of the screen. With Scaling::integer the
// area is the largest whole multiple of 640 x 480 that fits (the fitted area
// when not even 640 x 480 does). Only an area larger than the screen blends.
Layout fit(int src_w, int src_h, int win_w, int win_h, Scaling scaling = Scaling::fit);

// The part of the area that shows any of the screen rectangle from (x1, y1)
// to (x2, y2) exclusive.
Rect area_of(const Layout& layout, int x1, int y1, int x2, int y2);

// Writes the part of the area that shows the screen rectangle [x1, x2) x
// [y1, y2) into the window pixels.
void convert(const vga::Display& d, const uint32_t lut[256], const Layout& layout, int x1, int y1, int x2,
             int y2, uint8_t* pixels, int pitch);

// Writes what shows the dirty tiles of `d`, a run of neighbouring tiles in a
// row at a time; the window rectangles written.
std::vector<Rect> convert_dirty(const vga::Display& d, const uint32_t lut[256], const Layout& layout,
                                uint8_t* pixels, int pitch);

}  // namespace scaler
