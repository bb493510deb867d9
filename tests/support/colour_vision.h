// SPDX-License-Identifier: GPL-2.0-or-later
// How far apart two colours look, for normal vision and for the three
// dichromacies: the simulation of Machado, Oliveira and Fernandes (2009, at
// full severity) on linear sRGB, and the CIEDE2000 colour difference in
// CIELAB (D65); and WCAG's contrast ratio between two colours.
#pragma once

#include <array>
#include <cstdint>

namespace kivo_test {

enum class Vision { normal, protanopia, deuteranopia, tritanopia };
constexpr Vision visions[] = {Vision::normal, Vision::protanopia, Vision::deuteranopia, Vision::tritanopia};
const char* vision_name(Vision v);

using Rgb8 = std::array<uint8_t, 3>;

struct Lab {
    double l, a, b;
};

// The colour as someone with that vision sees it, in CIELAB.
Lab seen(const Rgb8& c, Vision v);
double ciede2000(const Lab& x, const Lab& y);
// (L1 + 0.05) / (L2 + 0.05) of the relative luminances, the lighter above:
// 1 for equal colours, 21 for white on black.
double contrast_ratio(const Rgb8& x, const Rgb8& y);

}  // namespace kivo_test
