// SPDX-License-Identifier: GPL-2.0-or-later
// SEGMENT: the seven-segment score digits.
#include "segment.h"

#include "platform/dos/svgacc.h"
#include "screen.h"

int digit[10][7];

namespace {

constexpr int transparent = 7;
constexpr int units_offset = 35;
constexpr int row_step = 74;
constexpr int highest_shown = 99;

// Segments 0 top, 1 upper left, 2 upper right, 3 middle, 4 lower left,
// 5 lower right, 6 bottom: where the tens digit of player 0 puts them.
struct Place {
    bool horizontal;
    int x, y;
};
constexpr Place places[7] = {{true, 568, 16}, {false, 564, 20}, {false, 591, 20}, {true, 568, 41},
                             {false, 564, 45}, {false, 591, 45}, {true, 568, 66}};

bool all_pieces_cut()
{
    for (int i = 0; i < piece_kinds; ++i)
        if (!horizontal_piece[i] || !vertical_piece[i]) return false;
    return true;
}

void put_piece(int segment, int colorx, int x_offset, int y_offset)
{
    const Place& p = places[segment];
    const RasterBlock* piece = p.horizontal ? horizontal_piece[colorx] : vertical_piece[colorx];
    spriteput(MODE_SET, transparent, p.x + x_offset, p.y + y_offset, piece);
}

void draw_digit(int value, int player_no, int x_offset, int y_offset)
{
    for (int s = 0; s < 7; ++s) put_piece(s, on(value, s) ? player_no : dark_piece, x_offset, y_offset);
}

}  // namespace

void setup_seg()
{
    static constexpr int table[10][7] = {
        {1, 1, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1},
        {0, 1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0},
        {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1}};
    for (int n = 0; n < 10; ++n)
        for (int s = 0; s < 7; ++s) digit[n][s] = table[n][s];
}

int on(int number, int segment)
{
    return digit[number][segment] == 1 ? 1 : 0;
}

void draw_number(int score, int player_no)
{
    // Without all fourteen pieces there is no score display.
    if (!all_pieces_cut()) return;
    const int y_offset = row_step * player_no;
    if (score < 0) {
        draw_blank(units_offset, y_offset);
        return;
    }
    // Two digits show up to 99; a score past that, reached only through gap
    // points, stays at 99.
    if (score > highest_shown) score = highest_shown;
    draw_digit(score / 10, player_no, 0, y_offset);
    draw_digit(score % 10, player_no, units_offset, y_offset);
}

void draw_blank(int x_offset, int y_offset)
{
    if (!all_pieces_cut()) return;
    for (int s = 0; s < 7; ++s) put_piece(s, dark_piece, 0, y_offset);
    for (int s = 0; s < 7; ++s) put_piece(s, dark_piece, x_offset, y_offset);
}
