// SPDX-License-Identifier: GPL-2.0-or-later
// Computer worms: any worm slot can be handed to the computer, which steers
// the worm from what the game shows (the screen, the worms' heads and
// headings, the step length and the gap timer) by pressing and releasing
// turn keys of its own through the keyboard, as a player would.
#pragma once

#include "shared/layout.h"
#include "shared/state.h"

// The computer's turn keys: codes that no PC key sends, two a slot.
constexpr int computer_key_first = 238;
constexpr int computer_left_key(int slot)
{
    return computer_key_first + 2 * slot;
}
constexpr int computer_right_key(int slot)
{
    return computer_key_first + 2 * slot + 1;
}

// One record a worm slot: whether the computer steers it, and the keys its
// human player had, given back when the slot is handed back.
struct computer_slot_type {
    int on;
    int human_keyl;
    int human_keyr;
};

extern computer_slot_type computer_slot[max_players];

int is_computer(int slot);
// Hands `worm` (slot `slot`) to the computer, enabled at once with the
// computer's keys, or back to its human player with the keys it had.
void toggle_computer(playertype& worm, int slot);

// Once a frame, before the worms move: every computer worm in the round
// decides its turn and holds its keys accordingly.
void steer_computer_worms();
// Lets go of every turn key the computer holds, so that nothing stays down
// once play is over.
void release_computer_keys();
