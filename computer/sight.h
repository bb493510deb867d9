// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms see of the play area: which pixels stop a worm,
// and on which pixels a head can stand without touching one. It is read
// from the screen whole at the start of a round and then mended every frame
// around the heads that moved, the only places where the picture of the play
// area changes while a round runs.
#pragma once

#include <cstdint>

#include "shared/layout.h"
#include "shared/state.h"

namespace computer {

constexpr int screen_w = 640, screen_h = 480;

// 1 where the pixel stops a worm: any colour but the empty and the gap colour.
extern uint8_t blocked[screen_h][screen_w];
// 1 where a head centred on the pixel would touch a blocked pixel; always 1
// outside the play area.
extern uint8_t head_blocked[screen_h][screen_w];

// The play area in cells of 4 x 4 pixels, for counting open space: a cell
// is open when a head fits at its centre pixel. The cells on the screen's
// edge are never open.
constexpr int cell = 4;
constexpr int cells_w = screen_w / cell, cells_h = screen_h / cell;
extern uint8_t open_cell[cells_h * cells_w];

inline bool head_fits(int x, int y)
{
    return x >= 0 && y >= 0 && x < screen_w && y < screen_h && !head_blocked[y][x];
}

// A worm's four last heads, newest first: the game lets its new head onto
// their pixels whatever lies there.
struct LastHeads {
    coord_type at[4];

    void push(int x, int y)
    {
        at[3] = at[2];
        at[2] = at[1];
        at[1] = at[0];
        at[0] = coord_type{x, y};
    }
};

LastHeads last_heads(const playertype& p);

// The game's head test: a head at (x, y) touches nothing that stops it,
// outside its last heads.
bool head_allowed_near(int x, int y, const LastHeads& last);
inline bool head_allowed(int x, int y, const LastHeads& last)
{
    return head_fits(x, y) || head_allowed_near(x, y, last);
}

// Reads the whole play area.
void look_at_play_area();
// Reads the pixels of the box (inclusive corners) again and mends the heads
// around it.
void look_again(int x1, int y1, int x2, int y2);
// Keeps the sight up to date before the worms move: the whole play area when
// a round starts, else the pixels around every head that has moved since.
// True when a round starts.
bool follow_worms();

}  // namespace computer
