#include "kivo.h"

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

int def_keys()
{
    static constexpr int colours[max_players] = {16, 20, 24, 30, 32, 36};
    for (int i = 0; i < max_players; ++i) {
        player[i].player_id = i;
        player[i].score = 0;
    }
    for (int i = 0; i < max_players; ++i) player[i].color = colours[i];
    return 0;
}

void init_vars()
{
    hcount = 1;
    switch (game_settings.speed) {
    case 0: play_vel = 0.4f; break;
    case 2: play_vel = 0.7f; break;
    default: play_vel = 0.55f; break;
    }
    players_left = players;
}
