// SPDX-License-Identifier: GPL-2.0-or-later
// The score display of each worm and the winner sequence, in which the
// winner's colours cycle until Space is pressed.
#include "input/kscan.h"
#include "kivo.h"
#include "platform/dos/dsik.h"
#include "platform/dos/svgacc.h"
#include "playfield/screen.h"
#include "playfield/segment.h"
#include "sound/noise.h"

void display_score(int player_no)
{
    const playertype& p = player[player_no];
    draw_number(p.in_game ? p.score : -1, player_no);
}

void run_win_sequence(int winner_no)
{
    const int rot_start = band_of(winner_no);
    const int rot_end = band_of(winner_no) + band_size - 1;
    int cycle_count = 0;
    someone_won = 0;
    DSMPoll();
    play_sound(snd_winning);
    while (!IsKeyDown(KEY_SPACE)) {
        DSMPoll();
        sdelay(1);
        if (cycle_count >= 3) {
            cycle_count = 0;
            palrotate(pcx_pal, rot_start, rot_end, 1);
            palget(pcx_pal, 0, 255);
        } else {
            cycle_count += 1;
        }
    }
    // A Space still held on the worm row must not enable or disable a worm.
    ConsumeKey(KEY_SPACE);
}
