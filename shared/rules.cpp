// SPDX-License-Identifier: GPL-2.0-or-later
// The gap timer's tick and a worm's turn, for the game and the computer worms.
#include "rules.h"

namespace {

// The frames of a gap before the three-step cycle varies it.
int base_gap_length()
{
    switch (game_settings.hole_size) {
    case 0: return 15;
    case 2: return 40;
    default: return 20;
    }
}

// The frames of trail between two gaps.
int solid_stretch()
{
    switch (game_settings.hole_spacing) {
    case 0: return 200;
    case 2: return 120;
    default: return 150;
    }
}

int end_gap(gap_timer_type& t)
{
    t.inhole = 0;
    t.lcount = base_gap_length();
    switch (t.hole_size_cycle) {
    case 1:
        t.lcount -= 5;
        t.hole_size_cycle = 2;
        break;
    case 2:
        t.hole_size_cycle = 3;
        break;
    default:
        t.lcount += 5;
        t.hole_size_cycle = 1;
        break;
    }
    if (t.speed_hole_count++ != 6) return tick_gap_ended;
    t.speed_hole_count = 0;
    if (t.play_vel < 1.0) {
        t.play_vel = static_cast<float>(t.play_vel + 0.1);
        return tick_sped_up;
    }
    return tick_gap_ended;
}

}  // namespace

gap_timer_type gap_timer_now()
{
    return gap_timer_type{inhole, hcount, lcount, hole_size_cycle, speed_hole_count, play_vel};
}

void set_gap_timer(const gap_timer_type& t)
{
    inhole = t.inhole;
    hcount = t.hcount;
    lcount = t.lcount;
    hole_size_cycle = t.hole_size_cycle;
    speed_hole_count = t.speed_hole_count;
    play_vel = t.play_vel;
}

int tick_gap_timer(gap_timer_type& t)
{
    if (t.inhole) {
        if (t.lcount-- == 0) return end_gap(t);
    } else if (t.hcount-- == 0) {
        t.inhole = 1;
        t.hcount = solid_stretch();
    }
    return tick_counted;
}

double turned_left(double angle)
{
    angle += turn_rate;
    if (angle >= 360.0) angle -= 360.0;
    return angle;
}

double turned_right(double angle)
{
    angle -= turn_rate;
    if (angle < 0.0) angle += 360.0;
    return angle;
}
