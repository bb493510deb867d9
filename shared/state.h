// SPDX-License-Identifier: GPL-2.0-or-later
// The records and the global game state that every part of the game shares:
// the worm records, the match settings, the round's counters and flags, and
// the one-line error report. The match loop, the front end, the playfield
// and the computer worms all read and write these, so they live below all
// of them.
#pragma once

struct coord_type {
    int x;
    int y;
};

struct playertype {
    int player_id;
    int in_game;
    int alive;
    int color;
    double xpos;
    double ypos;
    int lastx, lasty;
    int lastx_2, lasty_2;
    int lastx_3, lasty_3;
    int lastx_4, lasty_4;
    double angle;
    int score;
    int keyl;
    int keyr;
    int passing_hole;
    int last_passing_hole;
    int hole_passed;
};

struct optionstype {
    int hole_points;   // 0 none, 1 one
    int hole_size;     // 0 small, 1 normal, 2 large
    int hole_spacing;  // 0 close, 1 normal, 2 far apart
    int speed;         // 0 slow, 1 normal, 2 frantic
};

constexpr int max_players = 6;

extern playertype player[max_players];
extern optionstype game_settings;
extern int players;
extern int players_left;
extern float play_vel;
extern int hcount;
extern int lcount;
extern int inhole;
extern int hole_size_cycle;
extern int speed_hole_count;
extern int get_count;
extern int someone_won;
extern int winner;
extern int quit;
extern int round_over;
extern int big_quit;
extern int shapes_cut;
extern int vmode;

// One line on the standard error stream.
void error(const char* str);
