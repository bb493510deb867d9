// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms see of the play area.
#include "sight.h"

#include <algorithm>

#include "platform/dos/svgacc.h"
#include "shared/rules.h"

namespace computer {

PixelBits blocked;
PixelBits head_blocked;
PixelBits gap_pixel;
uint8_t open_cell[cells_h * cells_w];
uint64_t open_row[cells_h][row_words];
Track track[max_players];
int round_frame = 0;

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

// The bits first to last of a word.
uint64_t bits_from(int first, int last)
{
    return (~uint64_t{0} << first) & (~uint64_t{0} >> (63 - last));
}

void read_pixels(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, seen_left);
    y1 = std::max(y1, seen_top);
    x2 = std::min(x2, seen_right);
    y2 = std::min(y2, seen_bottom);
    auto* copy = reinterpret_cast<RasterBlock*>(copy_bytes);
    if (!blkget(x1, y1, x2, y2, copy)) return;
    const uint8_t* pixels = raster_pixels(copy);
    const int width = x2 - x1 + 1;
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* row = pixels + (y - y1) * width - x1;
        for (int w = x1 / 64; w <= x2 / 64; ++w) {
            const int first = std::max(x1, w * 64), last = std::min(x2, w * 64 + 63);
            uint64_t stop = 0, gap = 0;
            for (int x = last; x >= first; --x) {
                stop = stop << 1 | stops_worms(row[x]);
                gap = gap << 1 | (row[x] == gap_colour);
            }
            const uint64_t mask = bits_from(first - w * 64, last - w * 64);
            blocked[y][w] = (blocked[y][w] & ~mask) | stop << (first - w * 64);
            gap_pixel[y][w] = (gap_pixel[y][w] & ~mask) | gap << (first - w * 64);
        }
    }
}

// A word of the blocked pixels; all blocked beyond the screen's sides.
uint64_t blocked_word(int y, int w)
{
    return w < 0 || w >= pixel_words ? ~uint64_t{0} : blocked[y][w];
}

// The pixels of a word of a row on which a head would touch a blocked pixel:
// the head's arms reach two pixels to either side and up and down.
uint64_t touching_word(int y, int w)
{
    static_assert(head_width == 2, "the arms are shifted by one and two");
    const uint64_t c = blocked_word(y, w), l = blocked_word(y, w - 1), r = blocked_word(y, w + 1);
    const uint64_t across = c | c << 1 | l >> 63 | c << 2 | l >> 62 | c >> 1 | r << 63 | c >> 2 | r << 62;
    return across | blocked[y - 1][w] | blocked[y + 1][w] | blocked[y - 2][w] | blocked[y + 2][w];
}

void set_open(int cx, int cy, bool open)
{
    open_cell[cy * cells_w + cx] = open;
    const uint64_t bit = uint64_t{1} << (cx % 64);
    uint64_t& word = open_row[cy][cx / 64];
    word = open ? word | bit : word & ~bit;
}

void mend_heads(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, play_left);
    y1 = std::max(y1, play_top);
    x2 = std::min(x2, play_right);
    y2 = std::min(y2, play_bottom);
    for (int y = y1; y <= y2; ++y)
        for (int w = x1 / 64; w <= x2 / 64; ++w) {
            const uint64_t mask = bits_from(std::max(x1 - w * 64, 0), std::min(x2 - w * 64, 63));
            head_blocked[y][w] = (head_blocked[y][w] & ~mask) | (touching_word(y, w) & mask);
        }
    // The cells whose centres lie in the box.
    for (int cy = (y1 + cell / 2 - 1) / cell; cy * cell + cell / 2 <= y2; ++cy)
        for (int cx = (x1 + cell / 2 - 1) / cell; cx * cell + cell / 2 <= x2; ++cx)
            set_open(cx, cy, !bit_at(head_blocked, cx * cell + cell / 2, cy * cell + cell / 2));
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

bool head_on_gap(int x, int y)
{
    for (const coord_type& o : head_shape)
        if (bit_at(gap_pixel, x + o.x, y + o.y)) return true;
    return false;
}

bool head_allowed_near(int x, int y, const LastHeads& last)
{
    for (const coord_type& o : head_shape) {
        const int tx = x + o.x, ty = y + o.y;
        if (tx < 0 || ty < 0 || tx >= screen_w || ty >= screen_h) return false;
        if (!bit_at(blocked, tx, ty)) continue;
        bool own = false;
        for (const coord_type& c : last.at) own = own || in_head(tx, ty, c);
        if (!own) return false;
    }
    return true;
}

void look_at_play_area()
{
    std::fill(&blocked[0][0], &blocked[0][0] + screen_h * pixel_words, ~uint64_t{0});
    std::fill(&head_blocked[0][0], &head_blocked[0][0] + screen_h * pixel_words, ~uint64_t{0});
    std::fill(&gap_pixel[0][0], &gap_pixel[0][0] + screen_h * pixel_words, uint64_t{0});
    std::fill(open_cell, open_cell + cells_w * cells_h, 0);
    std::fill(&open_row[0][0], &open_row[0][0] + cells_h * row_words, 0);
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
    round_frame = starting ? 0 : round_frame + 1;
    for (int i = 0; i < max_players; ++i) {
        const playertype& p = player[i];
        if (!p.in_game) continue;
        const coord_type was = seen_head[i];
        seen_head[i] = coord_type{p.lastx, p.lasty};
        Track& t = track[i];
        if (starting) t.count = 0;
        if (starting || was.x != p.lastx || was.y != p.lasty) {
            t.at[t.count % Track::kept] = seen_head[i];
            // Drawn by the frame before; a start pixel by none.
            t.frame[t.count % Track::kept] = round_frame - 1;
            ++t.count;
        }
        if (starting || (was.x == p.lastx && was.y == p.lasty)) continue;
        // The head drawn at the new pixel, and the gap painted at the old one.
        look_again(std::min(was.x, p.lastx) - reach, std::min(was.y, p.lasty) - reach,
                   std::max(was.x, p.lastx) + reach, std::max(was.y, p.lasty) + reach);
    }
    return starting;
}

}  // namespace computer
