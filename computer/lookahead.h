// SPDX-License-Identifier: GPL-2.0-or-later
// A computer worm's choice of turn. Plans for the frames ahead (a turn held
// for a while, then another held to the end) are played out on the sight of
// the play area exactly as the game would move the worm and test its head;
// a plan ends where the worm would crash or run into the foreseen trail of
// another worm. Of the plans that last the whole look-ahead, the one that
// ends with the most open space wins: reachable nearby, or for the master,
// over the whole play area and against the space left to the others.
#pragma once

#include "field.h"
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

// How a worm looks ahead: where it stands and heads as far as it can tell,
// the turns it has already set for the first frames, from which frame its
// plans start and how far they reach, and how it judges what it sees.
struct Outlook {
    const GapForecast* f = nullptr;
    Body body{};
    double angle = 0;           // the heading the body's turn steps count from
    const int* set = nullptr;   // the turns of frames 0 to from - 1
    int from = 0;
    int hold = 0;               // frames a turn is held at least
    int held_since = -horizon;  // the frame the turn set for frame from - 1 began in
    int until = horizon;
    int thought = 1200;         // frames its plans may play out, all told
    // The open space near a plan's end is counted in cells, up to a cap, as
    // far as a number of cells from the end (near_reach at most): space
    // beyond a narrow way out counts only when the way out is near.
    int area_cap = 700;
    int area_reach = 30;
    double step_scale = 1;      // the step as the worm judges it
    bool gaps_unseen = false;   // the gaps count as walls, but those it is drawing
    bool keeps_room = false;    // its plans keep a pixel of room to either side
    bool foresees = true;       // it sees where the other worms are going
    int style = 0;
    bool whole_field = false;   // the master's count of open space
    // The plan of the look before, one frame on: tried again, and kept before
    // the others when they are no better than going straight.
    Plan carried;
};

// The plan for worm `worm` from frame `o.from` on.
Plan choose_plan(int worm, const Outlook& o);

}  // namespace computer
