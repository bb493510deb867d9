// SPDX-License-Identifier: GPL-2.0-or-later
// The game core: the match loop, the worm step, the head test, the round
// set-up and the scoring, over the game state that every part shares.
#pragma once

#include "shared/layout.h"
#include "shared/state.h"

// Sample indices.
enum {
    snd_speeding = 0,
    snd_crash = 1,
    snd_gap = 2,
    snd_first_colour = 3,  // 3 to 8: worms 0 to 5 announced as leader
    snd_winning = 9,
};

int def_keys();
void init_vars();

// The match loop.
void InitGraph();
void CloseGraph();
// The worm in the match with the highest score, or -1 when the lead is shared.
int sole_leader();
void leader_announcement();
void play_round();
void play_match();
void shutdown();

// The worm step.
void UpdateScreen();
int draw(int player_no);

// The head and the collision test.
int in_cross(int x, int y, int crossx, int crossy);
int check_n_draw(int x, int y, int x_offset, int y_offset, playertype* p);
int draw_diamond(int x, int y, int width, playertype* p);
void blank_diamond(int x, int y, int width);

// The round set-up and the wipe.
double degrees(double radians);
void gen_rand_pos();
void init_players();
void draw_rect(int startx, int starty, int endx, int endy, int color);
void clear_play_area();

// The scores and the winner sequence.
void display_score(int player_no);
void run_win_sequence(int winner_no);
