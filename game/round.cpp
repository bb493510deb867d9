// SPDX-License-Identifier: GPL-2.0-or-later
// The start of a round: every worm placed at random, heading for the centre
// of the play area. The end of a round: the play area wiped by outlines that
// sweep inwards.
#include <cmath>

#include "kivo.h"
#include "platform/dos/dos.h"
#include "platform/dos/dsik.h"
#include "platform/dos/svgacc.h"

namespace {

// Both sweeps stop at this bound: the one from 0 ends on inset 274, the one from 1 on inset 275.
constexpr int centre_x = 280, centre_y = 240;
constexpr int deepest_inset = 275;

// The signs of dx and dy pick the formula, because atan alone covers only half a turn. At dx 100,
// dy -100 the result is 180 + 45 = 225; at dx -100, dy 100 it is 405, so angles may pass 360.
// Neither offset may be 0; gen_rand_pos draws again until that holds.
double heading_to_centre(int dx, int dy)
{
    const double x = dx, y = dy;
    if (dx > 0 && dy < 0) return 180.0 - degrees(std::atan(y / x));
    if (dx < 0 && dy < 0) return degrees(std::atan(x / y)) + 270.0;
    if (dx < 0 && dy > 0) return 360.0 - degrees(std::atan(y / x));
    return degrees(std::atan(x / y)) + 90.0;
}

void draw_inset(int d)
{
    draw_rect(play_left + d, play_top + d, play_right - d, play_bottom - d, empty_colour);
}

void sweep(int first_inset)
{
    // Insets d and d + 2 with a step of 4 cover every second outline, so clear_play_area needs one
    // sweep for the even insets and one for the odd.
    for (int d = first_inset; d < deepest_inset; d += 4) {
        draw_inset(d);
        draw_inset(d + 2);
        DSMPoll();
        sdelay(1);
    }
}

}  // namespace

double degrees(double radians)
{
    return 180.0 * radians / 3.141592653589793;
}

void gen_rand_pos()
{
    dos::srand(static_cast<unsigned>(dos::biostime(0, 0) & 0xFFFF));
    for (playertype& p : player) {
        int dx, dy;
        do {
            p.xpos = 34 + dos::rand() % 516;
            p.ypos = 34 + dos::rand() % 412;
            dx = static_cast<int>(p.xpos) - centre_x;
            dy = static_cast<int>(p.ypos) - centre_y;
        } while (dx == 0 || dy == 0);
        p.angle = heading_to_centre(dx, dy);
    }
}

void init_players()
{
    gen_rand_pos();
    for (playertype& p : player) {
        if (!p.in_game) {
            p.alive = 0;
            continue;
        }
        const int x = static_cast<int>(p.xpos), y = static_cast<int>(p.ypos);
        // draw returns early while the new pixel equals lastx and lasty, so the history must begin
        // at the starting point.
        p.lastx = p.lastx_2 = p.lastx_3 = p.lastx_4 = x;
        p.lasty = p.lasty_2 = p.lasty_3 = p.lasty_4 = y;
        p.alive = 1;
        // A gap still open from the round before would otherwise pay hole points early in this
        // one.
        p.passing_hole = p.last_passing_hole = p.hole_passed = 0;
    }
}

void draw_rect(int startx, int starty, int endx, int endy, int color)
{
    drwline(MODE_SET, color, startx, starty, endx, starty);
    drwline(MODE_SET, color, endx, starty, endx, endy);
    drwline(MODE_SET, color, endx, endy, startx, endy);
    drwline(MODE_SET, color, startx, endy, startx, starty);
}

void clear_play_area()
{
    sweep(0);
    sweep(1);
}
