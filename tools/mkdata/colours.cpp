// SPDX-License-Identifier: GPL-2.0-or-later
// The worm colours every picture shares.
#include "colours.h"

#include <algorithm>
#include <cmath>

namespace art {

// Chosen so that every two stay at least 18 apart (CIEDE2000) for normal
// vision and under protanopia, deuteranopia and tritanopia as Machado,
// Oliveira and Fernandes simulate them, and every trail stands out from the
// near-black field by a contrast of at least 3.2 : 1 (WCAG's measure): the
// red deep, the blue an azure light enough to be seen, the green soft and
// darker than the yellow, the purple a light violet, the cyan light.
// Each component is a value the 6-bit colour registers show unchanged.
Colour worm_colour(int worm)
{
    static constexpr Colour colours[6] = {
        {203, 12, 20},    // red
        {12, 97, 178},    // blue
        {56, 170, 113},   // green
        {231, 215, 36},   // yellow
        {215, 113, 255},  // purple
        {24, 239, 235},   // cyan
    };
    return colours[worm];
}

Colour mix(Colour a, Colour b, double t)
{
    auto m = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::lround(p + (q - p) * t)); };
    return Colour{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

Colour scale(Colour c, double f)
{
    auto s = [f](uint8_t v) { return static_cast<uint8_t>(std::clamp(std::lround(v * f), 0L, 255L)); };
    return Colour{s(c.r), s(c.g), s(c.b)};
}

void put_worm_bands(std::array<Colour, 256>& palette)
{
    for (int w = 0; w < 6; ++w) {
        const Colour main = worm_colour(w);
        palette[band_entry(w, shade_main)] = main;
        palette[band_entry(w, shade_light)] = mix(main, Colour{255, 255, 255}, 0.5);
        palette[band_entry(w, shade_main2)] = main;
        palette[band_entry(w, shade_dark)] = scale(main, 0.42);
    }
}

}  // namespace art
