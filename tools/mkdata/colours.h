// SPDX-License-Identifier: GPL-2.0-or-later
// The colours every picture of the game shares: the six worm bands in
// entries 16 to 39, the same in the front end and in the playfield.
#pragma once

#include "canvas.h"
#include "shared/layout.h"

namespace art {

// The four entries of a worm's band. The trail colour is the band's first
// entry (the third for the yellow worm), so both hold the worm's main colour.
enum Shade { shade_main = 0, shade_light = 1, shade_main2 = 2, shade_dark = 3 };

inline int band_entry(int worm, Shade shade)
{
    return band_of(worm) + shade;
}

// Red, blue, green, yellow, purple, cyan.
Colour worm_colour(int worm);
void put_worm_bands(std::array<Colour, 256>& palette);

Colour mix(Colour a, Colour b, double t);
Colour scale(Colour c, double f);

}  // namespace art
