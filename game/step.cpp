// SPDX-License-Identifier: GPL-2.0-or-later
// One frame of play: the global keys, the gap timer that all worms share,
// the speed-ups, and every worm's turn and step.
#include <cmath>

#include "computer/computer.h"
#include "input/kscan.h"
#include "kivo.h"
#include "platform/dos/dos.h"
#include "shared/rules.h"
#include "sound/noise.h"

namespace {

void wait_for_pause_key(int down)
{
    while (IsKeyDown(KEY_NUM_LOCK) != down) dos::poll_pass();
}

// Held until the pause key has been released, pressed and released again.
void pause_game()
{
    wait_for_pause_key(0);
    wait_for_pause_key(1);
    wait_for_pause_key(0);
    dos::delay(100);
}

void run_gap_timer()
{
    gap_timer_type t = gap_timer_now();
    const int tick = tick_gap_timer(t);
    set_gap_timer(t);
    if (tick == tick_sped_up) play_sound(snd_speeding);
}

void turn(playertype& p)
{
    if (IsKeyDown(p.keyl)) p.angle = turned_left(p.angle);
    if (IsKeyDown(p.keyr)) p.angle = turned_right(p.angle);
}

// Every worm still alive gains a point; reaching the target wins.
void score_crash()
{
    for (int j = 0; j < max_players; ++j) {
        playertype& q = player[j];
        if (!q.alive || !q.in_game) continue;
        q.score += 1;
        if (q.score >= 10 * (players - 1)) {
            winner = j;
            someone_won = 1;
        }
    }
    for (int j = 0; j < max_players; ++j) display_score(j);
}

void shift_history(playertype& p, int x, int y)
{
    p.lastx_4 = p.lastx_3;
    p.lasty_4 = p.lasty_3;
    p.lastx_3 = p.lastx_2;
    p.lasty_3 = p.lasty_2;
    p.lastx_2 = p.lastx;
    p.lasty_2 = p.lasty;
    p.lastx = x;
    p.lasty = y;
}

}  // namespace

int draw(int player_no)
{
    playertype& p = player[player_no];
    const int old_x = p.lastx, old_y = p.lasty;
    const double rangle = p.angle * radians_per_degree;
    step_along(p.xpos, p.ypos, std::cos(rangle), std::sin(rangle), play_vel);
    const int x = pixel_of(p.xpos), y = pixel_of(p.ypos);
    if (x == old_x && y == old_y) return players_left == 1;

    if (inhole) blank_diamond(old_x, old_y, head_width);
    if (!draw_diamond(x, y, head_width, &p)) {
        play_sound(snd_crash);
        get_count = 75;
        p.alive = 0;
        players_left -= 1;
        score_crash();
    }
    shift_history(p, x, y);
    if (p.last_passing_hole && !p.passing_hole) {
        p.last_passing_hole = p.passing_hole = 0;
        play_sound(snd_gap);
        p.score += game_settings.hole_points;
        display_score(p.player_id);
    }
    return players_left == 1;
}

void UpdateScreen()
{
    if (IsKeyDown(KEY_ESC)) {
        // A held Esc must not start the next match from the worm row.
        ConsumeKey(KEY_ESC);
        quit = 1;
    }
    if (IsKeyDown(KEY_NUM_LOCK)) pause_game();
    run_gap_timer();
    steer_computer_worms();
    for (int i = 0; i < max_players; ++i) {
        playertype& p = player[i];
        if (!p.in_game || !p.alive) continue;
        turn(p);
        if (!round_over) round_over = draw(i);
    }
}
