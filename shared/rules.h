// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of a frame that the game plays and the computer worms foresee:
// the gap timer that all worms share, a worm's turn and step, and its head.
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

// Degrees a frame that a held turn key turns a worm; headings are degrees,
// 0 to the right and 90 upwards.
constexpr double turn_rate = 2.0;
constexpr double radians_per_degree = 0.017453292519943295;

// The heading after a frame with the left or the right key held, kept within
// 0 and 360.
double turned_left(double angle);
double turned_right(double angle);

// One frame's step of `step` pixels from (x, y) along the heading whose
// cosine and sine are c and s; rows run downwards.
inline void step_along(double& x, double& y, double c, double s, float step)
{
    x = x + c * step;
    y = y - s * step;
}

// The pixel that an exact place lies on: the place rounded down. The cut
// towards 0, one lower where that rounded up, is std::floor for every place
// within int's range, and cheaper.
inline int pixel_of(double v)
{
    const int cut = static_cast<int>(v);
    return v < cut ? cut - 1 : cut;
}

// A worm's head: a plus sign whose arms reach head_width pixels from its
// centre. Its pixels in the order the game draws and tests them: the centre,
// then ring by ring outwards, each ring left, up, right and down.
constexpr int head_width = 2;
constexpr int head_size = 1 + 4 * head_width;
constexpr coord_type head_shape[head_size] = {{0, 0},  {-1, 0}, {0, -1}, {1, 0}, {0, 1},
                                              {-2, 0}, {0, -2}, {2, 0},  {0, 2}};

// The square around a head's centre, with the head's pixels marked.
struct head_grid_type {
    bool at[2 * head_width + 1][2 * head_width + 1];
};

constexpr head_grid_type make_head_grid()
{
    head_grid_type g{};
    for (const coord_type& c : head_shape) g.at[c.y + head_width][c.x + head_width] = true;
    return g;
}

constexpr head_grid_type head_grid = make_head_grid();

// Whether (dx, dy) from a head's centre is a pixel of the head.
constexpr bool in_head_shape(int dx, int dy)
{
    return dx >= -head_width && dx <= head_width && dy >= -head_width && dy <= head_width &&
           head_grid.at[dy + head_width][dx + head_width];
}
