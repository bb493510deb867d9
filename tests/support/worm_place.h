// SPDX-License-Identifier: GPL-2.0-or-later
// Puts a worm into the play area for a test of a frame or two.
#pragma once

#include "shared/state.h"

namespace kivo_test {

// Worm `worm` in the match at (x, y) heading `angle`, its head's history all
// there, as a round's start leaves it.
inline playertype& place_worm(int worm, int x, int y, double angle)
{
    playertype& p = player[worm];
    p.in_game = p.alive = 1;
    p.xpos = x + 0.5;
    p.ypos = y + 0.5;
    p.angle = angle;
    p.lastx = p.lastx_2 = p.lastx_3 = p.lastx_4 = x;
    p.lasty = p.lasty_2 = p.lasty_3 = p.lasty_4 = y;
    return p;
}

}  // namespace kivo_test
