// SPDX-License-Identifier: GPL-2.0-or-later
// A computer worm's choice of turn. Plans for the frames ahead (a turn held
// for a while, then another held to the end) are played out on the sight of
// the play area exactly as the game would move the worm and test its head;
// a plan ends where the worm would crash or run into the foreseen trail of
// another worm. Of the plans that last the whole look-ahead, the one that
// ends with the most open space reachable wins.
#pragma once

#include "forecast.h"

namespace computer {

// A turn: the change of the heading in steps of the game's turning rate.
enum Turn { turn_right = -1, turn_none = 0, turn_left = 1 };

// A plan: `first` held for `switch_at` frames, then `second` to the end.
struct Plan {
    int first = turn_none;
    int switch_at = horizon;
    int second = turn_none;
};

// The same plan one frame on.
Plan next_frame(const Plan& plan);

// The plan for worm `worm` from this frame on. `plan` is the one chosen in
// the frame before, which is tried again and kept before the others when
// they are no better than going straight.
Plan choose_plan(int worm, const GapForecast& f, const Plan& plan);

}  // namespace computer
