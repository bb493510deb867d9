// SPDX-License-Identifier: GPL-2.0-or-later
// The global game state, and the one-line error report.
#include "state.h"

#include <cstdio>

playertype player[max_players];
optionstype game_settings;
int players = 0;
int players_left = 0;
float play_vel = 0.7f;
int hcount = 1;
int lcount = 1;
int inhole = 0;
int hole_size_cycle = 1;
int speed_hole_count = 0;
int get_count = -1;
int someone_won = 0;
int winner = -1;
int quit = 0;
int round_over = 0;
int big_quit = 0;
int shapes_cut = 0;
int vmode = 0;

void error(const char* str)
{
    std::fprintf(stderr, "%s\n", str);
}
