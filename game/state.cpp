// SPDX-License-Identifier: GPL-2.0-or-later
// The worms before a match (their ids, scores and trail colours) and the
// round's variables from the settings.
#include "kivo.h"

int def_keys()
{
    // Each worm's trail in its band's first entry, the yellow worm's in the third.
    static constexpr int colours[max_players] = {band_of(0), band_of(1), band_of(2), band_of(3) + 2, band_of(4), band_of(5)};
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
