// SPDX-License-Identifier: GPL-2.0-or-later
// The front-end palette.
#include "front_palette.h"

#include "colours.h"
#include "platform/files/glyphs.h"

namespace art::front {
namespace {

// Fills the front end's 256 colours by palette index, with the letters' face and shadow converted
// from the glyph code's constants. The background entry has to be set before the sky ramp and the
// faint trails, which read it back.
Colour colour(glyphs::Rgb c)
{
    return Colour{c.r, c.g, c.b};
}

}  // namespace

std::array<Colour, 256> palette()
{
    std::array<Colour, 256> p{};
    p[background] = Colour{6, 8, 22};
    ramp(p, text_first, text_first + text_shades - 1, colour(glyphs::face_top), colour(glyphs::face_bottom));
    p[text_shadow] = colour(glyphs::shadow);
    p[row_box] = Colour{255, 200, 64};
    p[cursor] = Colour{252, 0, 0};
    p[chrome_dark] = Colour{58, 66, 104};
    p[chrome_mid] = Colour{124, 136, 176};
    p[chrome_light] = Colour{200, 210, 236};
    p[eye_white] = Colour{248, 250, 255};
    p[eye_black] = Colour{8, 8, 16};
    put_worm_bands(p);
    ramp(p, sky_first, sky_first + sky_shades - 1, p[background], Colour{30, 44, 110});
    // Entries run four to a worm, the worm's share rising from 0.12 to 0.36; the last, w = 5 and k
    // = 3, is 95, just below the cards.
    for (int w = 0; w < 6; ++w)
        for (int k = 0; k < 4; ++k)
            p[faint_first + 4 * w + k] = mix(p[background], worm_colour(w), 0.12 + 0.08 * k);
    ramp(p, card_first, card_first + card_shades - 1, Colour{10, 12, 32}, Colour{44, 52, 104});
    return p;
}

}  // namespace art::front
