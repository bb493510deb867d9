// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, the match loop and shutdown.
#include "kivo.h"

#include <cstdio>

#include "input/kscan.h"
#include "platform/devices/game_keys.h"
#include "platform/dos/dos.h"
#include "platform/dos/dsik.h"
#include "platform/dos/svgacc.h"
#include "playfield/screen.h"
#include "sound/noise.h"

namespace {

constexpr int min_video_kb = 512;

}  // namespace

void InitGraph()
{
    // The mode has to be read before res640 changes it, as CloseGraph sets it back.
    vmode = videomodeget();
    if (whichvga() == 0 || whichmem() < min_video_kb) dos::exit(1);
    res640();
}

void CloseGraph()
{
    videomodeset(vmode);
}

// The first pass finds the best score, the second looks for another worm with it: scores 3, 5, 5
// give -1. Starting from -1 lets a score of 0 lead.
int sole_leader()
{
    int best = -1, leader = -1;
    for (int i = 0; i < max_players; ++i)
        if (player[i].in_game && player[i].score > best) {
            best = player[i].score;
            leader = i;
        }
    for (int i = 0; i < max_players; ++i)
        if (i != leader && player[i].in_game && player[i].score == best) return -1;
    return leader;
}

// A positive get_count is a delay in calls, 0 means announce now and a negative one means nothing
// is due. From 2, the third call announces, and a shared lead uses up the turn in silence.
void leader_announcement()
{
    if (get_count > 0) {
        --get_count;
        return;
    }
    if (get_count < 0) return;
    const int leader = sole_leader();
    if (leader >= 0) play_sound(snd_first_colour + leader);
    get_count = -1;
}

void play_round()
{
    round_over = 0;
    init_vars();
    init_players();
    UpdateScreen();
    dos::sleep(1);
    play_sound(snd_speeding);
    do {
        leader_announcement();
        UpdateScreen();
        DSMPoll();
        sdelay(1);
    } while (!quit && !round_over);
    clear_play_area();
}

namespace {

// Tells the platform which keys steer the worms of the match, so that none
// of its own keys takes one of them; none once the match is over.
void claim_worm_keys(bool claim)
{
    int codes[2 * max_players];
    int count = 0;
    for (const playertype& p : player)
        if (claim && p.in_game) {
            codes[count++] = p.keyl;
            codes[count++] = p.keyr;
        }
    // Without a claim the count is 0, which clears the keys.
    game_keys::set(codes, count);
}

}  // namespace

void play_match()
{
    def_keys();
    claim_worm_keys(true);
    videooff();
    load_screen();
    // The shapes are cut once per program run, after load_screen.
    if (shapes_cut == 0) {
        shapes_cut = 1;
        cut_shapes();
    }
    // The head test reads the screen, so the area must hold the empty colour before a worm moves.
    drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
    videoon();
    for (int i = 0; i < max_players; ++i) display_score(i);
    quit = 0;
    do {
        play_round();
    } while (!someone_won && !quit);
    if (someone_won) run_win_sequence(winner);
    dos::sleep(1);
    claim_worm_keys(false);
}

void shutdown()
{
    CloseKScanner();
    FreeShapes();
    CloseGraph();
    close_sound();
    std::printf("Thanks for playing KIVO\n\n");
    std::printf("Six worms, one keyboard, no mercy.\n");
    std::printf("Steer clear of the trails and mind the gaps!\n");
}
