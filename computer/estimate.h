// SPDX-License-Identifier: GPL-2.0-or-later
// What a player can tell of a worm's way from the heads it has drawn: where
// it is, where it heads and how it turns. The levels below the master steer
// by these, never by the worm's exact place and heading.
#pragma once

#include "sight.h"

namespace computer {

struct Estimate {
    bool known;    // false until the worm has come far enough to tell
    double x, y;   // the middle of its head's pixel
    double angle;  // degrees, as the game's headings
    int turn;      // the turn it seems to hold: 1 left, 0 none, -1 right
};

// Another worm, from the turn of its way between its older and its newer
// heads.
Estimate estimate_worm(int worm);

// The turns a worm held in the frames of the round so far, by frame number,
// as its own player knows them.
struct TurnsHeld {
    static constexpr int kept = 256;
    int in_frame[kept];

    int at(int frame) const { return in_frame[frame % kept]; }
    int& at(int frame) { return in_frame[frame % kept]; }
};

// The computer's own worm, whose turns it knows: its heading now from the
// way its heads went and the turns it held since.
Estimate estimate_own(int worm, const TurnsHeld& held);

}  // namespace computer
