// SPDX-License-Identifier: GPL-2.0-or-later
// The gap timer's lengths as the settings choose them: the game's timer runs
// on them and the computer worms foresee the gaps by them.
#pragma once

#include "state.h"

// The frames of a gap before the three-step cycle varies it.
inline int base_gap_length()
{
    switch (game_settings.hole_size) {
    case 0: return 15;
    case 2: return 40;
    default: return 20;
    }
}

// The frames of trail between two gaps.
inline int solid_stretch()
{
    switch (game_settings.hole_spacing) {
    case 0: return 200;
    case 2: return 120;
    default: return 150;
    }
}
