// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms see of the play area: which pixels stop a worm,
// which are gaps, on which pixels a head can stand without touching one, and
// the heads each worm has drawn this round. It is read from the screen whole
// at the start of a round and then mended every frame around the heads that
// moved, the only places where the picture of the play area changes while a
// round runs.
#pragma once

#include <cstdint>

#include "shared/layout.h"
#include "shared/state.h"

namespace computer {

constexpr int screen_w = 640, screen_h = 480;

// The maps of the screen are rows of bits, pixel x of a row in bit x % 64 of
// word x / 64: small enough to stay in the processor's caches while plans
// are played out on them, and made a word at a time.
constexpr int pixel_words = screen_w / 64;
using PixelBits = uint64_t[screen_h][pixel_words];

inline bool bit_at(const PixelBits& bits, int x, int y)
{
    return bits[y][x / 64] >> (x % 64) & 1;
}

// Where the pixel stops a worm: any colour but the empty and the gap colour.
extern PixelBits blocked;
// Where a head centred on the pixel would touch a blocked pixel; always set
// outside the play area.
extern PixelBits head_blocked;
// Where the pixel is painted in the gap colour.
extern PixelBits gap_pixel;

// The play area in cells of 4 x 4 pixels, for counting open space: a cell
// is open when a head fits at its centre pixel. The cells on the screen's
// edge are never open.
constexpr int cell = 4;
constexpr int cells_w = screen_w / cell, cells_h = screen_h / cell;
extern uint8_t open_cell[cells_h * cells_w];
inline int cell_at(int x, int y)
{
    return y / cell * cells_w + x / cell;
}
// The same, a row of cells in bits: cell x of a row is bit x % 64 of word x / 64.
constexpr int row_words = (cells_w + 63) / 64;
extern uint64_t open_row[cells_h][row_words];

inline bool head_fits(int x, int y)
{
    return x >= 0 && y >= 0 && x < screen_w && y < screen_h && !bit_at(head_blocked, x, y);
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

// Whether a head at (x, y) touches a pixel of a gap.
bool head_on_gap(int x, int y);

// The heads a worm has drawn this round, each with the frame that drew it,
// the newest last; the first is where it started.
struct Track {
    static constexpr int kept = 64;
    coord_type at[kept];
    int frame[kept];
    int count;  // heads drawn this round; the last `kept` of them are here

    const coord_type& back(int n) const { return at[(count - 1 - n) % kept]; }
    int frame_back(int n) const { return frame[(count - 1 - n) % kept]; }
};

extern Track track[max_players];
// The frames of the round so far: the frame being played, counted from 0.
extern int round_frame;

// Reads the whole play area.
void look_at_play_area();
// Reads the pixels of the box (inclusive corners) again and mends the heads
// around it.
void look_again(int x1, int y1, int x2, int y2);
// Keeps the sight up to date before the worms move: the whole play area when
// a round starts, else the pixels around every head that has moved since,
// and the worms' tracks. True when a round starts.
bool follow_worms();

}  // namespace computer
