// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of a frame that the game plays and the computer worms foresee:
// the gap timer that all worms share.
#pragma once

#include "state.h"

// The gap timer and the step length that it speeds up, as a frame's tick
// leaves them.
struct gap_timer_type {
    int inhole;
    int hcount;
    int lcount;
    int hole_size_cycle;
    int speed_hole_count;
    float play_vel;
};

// What a tick did besides counting down.
enum { tick_counted = 0, tick_gap_ended = 1, tick_sped_up = 2 };

// The timer of the game state, and back into it.
gap_timer_type gap_timer_now();
void set_gap_timer(const gap_timer_type& t);

// One frame's tick, with the gap lengths that game_settings chooses. Every
// seventh gap end speeds the worms up while their step is below 1.
int tick_gap_timer(gap_timer_type& t);
