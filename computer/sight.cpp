// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms see of the play area.
#include "sight.h"

#include <algorithm>

#include "platform/dos/svgacc.h"
#include "shared/rules.h"

namespace computer {

uint8_t blocked[screen_h][screen_w];
uint8_t head_blocked[screen_h][screen_w];
uint8_t open_cell[cells_h * cells_w];

namespace {

constexpr int reach = head_width;
// The pixels a head inside the play area can touch.
constexpr int seen_left = play_left - reach, seen_right = play_right + reach;
constexpr int seen_top = play_top - reach, seen_bottom = play_bottom + reach;

coord_type seen_head[max_players];

bool in_head(int x, int y, coord_type c)
{
    return in_head_shape(x - c.x, y - c.y);
}

bool stops_worms(int colour)
{
    return colour != empty_colour && colour != gap_colour;
}

// Room for a copy of everything a head in the play area can touch.
constexpr int seen_w = seen_right - seen_left + 1, seen_h = seen_bottom - seen_top + 1;
alignas(RasterBlock) uint8_t copy_bytes[sizeof(RasterBlock) + seen_w * seen_h];

void read_pixels(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, seen_left);
    y1 = std::max(y1, seen_top);
    x2 = std::min(x2, seen_right);
    y2 = std::min(y2, seen_bottom);
    auto* copy = reinterpret_cast<RasterBlock*>(copy_bytes);
    if (!blkget(x1, y1, x2, y2, copy)) return;
    const uint8_t* from = raster_pixels(copy);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) blocked[y][x] = stops_worms(*from++);
}

void mend_heads(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, play_left);
    y1 = std::max(y1, play_top);
    x2 = std::min(x2, play_right);
    y2 = std::min(y2, play_bottom);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            uint8_t touched = 0;
            // As fast as the nine reads written out: this runs over the whole
            // play area when a round starts.
#pragma GCC unroll 9
            for (const coord_type& o : head_shape) touched |= blocked[y + o.y][x + o.x];
            head_blocked[y][x] = touched;
        }
    // The cells whose centres lie in the box.
    for (int cy = (y1 + cell / 2 - 1) / cell; cy * cell + cell / 2 <= y2; ++cy)
        for (int cx = (x1 + cell / 2 - 1) / cell; cx * cell + cell / 2 <= x2; ++cx)
            open_cell[cy * cells_w + cx] = !head_blocked[cy * cell + cell / 2][cx * cell + cell / 2];
}

// At a round's start every worm in the match still stands on its start pixel
// with all four remembered heads there; once it has moved, never again.
bool round_starting()
{
    bool any = false;
    for (const playertype& p : player) {
        if (!p.in_game) continue;
        any = true;
        const bool unmoved = p.lastx == p.lastx_2 && p.lastx == p.lastx_3 && p.lastx == p.lastx_4 &&
                             p.lasty == p.lasty_2 && p.lasty == p.lasty_3 && p.lasty == p.lasty_4;
        if (!unmoved) return false;
    }
    return any;
}

// Whether every worm in the match is where the last call saw it.
bool all_seen_there()
{
    for (int i = 0; i < max_players; ++i)
        if (player[i].in_game && (seen_head[i].x != player[i].lastx || seen_head[i].y != player[i].lasty)) return false;
    return true;
}

}  // namespace

LastHeads last_heads(const playertype& p)
{
    return LastHeads{{{p.lastx, p.lasty}, {p.lastx_2, p.lasty_2}, {p.lastx_3, p.lasty_3}, {p.lastx_4, p.lasty_4}}};
}

bool head_allowed_near(int x, int y, const LastHeads& last)
{
    for (const coord_type& o : head_shape) {
        const int tx = x + o.x, ty = y + o.y;
        if (tx < 0 || ty < 0 || tx >= screen_w || ty >= screen_h) return false;
        if (!blocked[ty][tx]) continue;
        bool own = false;
        for (const coord_type& c : last.at) own = own || in_head(tx, ty, c);
        if (!own) return false;
    }
    return true;
}

void look_at_play_area()
{
    std::fill(&blocked[0][0], &blocked[0][0] + screen_w * screen_h, 1);
    std::fill(&head_blocked[0][0], &head_blocked[0][0] + screen_w * screen_h, 1);
    std::fill(open_cell, open_cell + cells_w * cells_h, 0);
    read_pixels(seen_left, seen_top, seen_right, seen_bottom);
    mend_heads(play_left, play_top, play_right, play_bottom);
}

void look_again(int x1, int y1, int x2, int y2)
{
    read_pixels(x1, y1, x2, y2);
    mend_heads(x1 - reach, y1 - reach, x2 + reach, y2 + reach);
}

bool follow_worms()
{
    // A worm whose first step stayed on its start pixel drew nothing, and the
    // play area looked at in the frame before is still the same.
    static bool looked_at_start = false;
    const bool starting = round_starting();
    if (starting && !(looked_at_start && all_seen_there())) look_at_play_area();
    looked_at_start = starting;
    for (int i = 0; i < max_players; ++i) {
        const playertype& p = player[i];
        if (!p.in_game) continue;
        const coord_type was = seen_head[i];
        seen_head[i] = coord_type{p.lastx, p.lasty};
        if (starting || (was.x == p.lastx && was.y == p.lasty)) continue;
        // The head drawn at the new pixel, and the gap painted at the old one.
        look_again(std::min(was.x, p.lastx) - reach, std::min(was.y, p.lasty) - reach,
                   std::max(was.x, p.lastx) + reach, std::max(was.y, p.lasty) + reach);
    }
    return starting;
}

}  // namespace computer
