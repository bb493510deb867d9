// SPDX-License-Identifier: GPL-2.0-or-later
// Computer worms: any worm slot can be handed to the computer, which steers
// the worm from what the game shows by pressing and releasing turn keys of
// its own through the keyboard, as a player would. It plays at one of five
// levels, from a beginner's to the master's, in a style of the slot's own.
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

// The levels: 1 plays as a beginner does, slow to react and often wrong; 4
// as a quick player; 5, the master, sees everything the game knows and
// thinks every frame.
constexpr int lowest_level = 1, master_level = 5, first_level = 3;

// How a slot's computer plays at every level: bold cuts other worms off,
// careful keeps to open space, a roamer draws long lines and turns late.
enum ComputerStyle { style_bold, style_careful, style_roamer, style_count };
constexpr int slot_style = -1;

// One record a worm slot: whether the computer steers it, at which level
// and in which style, and the keys its human player had, given back when the
// slot is handed back.
struct computer_slot_type {
    int on = 0;
    int human_keyl = 0;
    int human_keyr = 0;
    int level = first_level;
    int style = slot_style;  // or a style chosen for the slot
};

extern computer_slot_type computer_slot[max_players];

int is_computer(int slot);
// Hands `worm` (slot `slot`) to the computer, enabled at once with the
// computer's keys, or back to its human player with the keys it had.
void toggle_computer(playertype& worm, int slot);
// Raises (1) or lowers (-1) the slot's level, within 1 to 5.
void step_computer_level(int slot, int step);
// The slot's style: its own unless one was chosen for it.
int computer_style(int slot);

// Once a frame, before the worms move: every computer worm in the round
// decides its turn and holds its keys accordingly.
void steer_computer_worms();
// Lets go of every turn key the computer holds, so that nothing stays down
// once play is over.
void release_computer_keys();

// When set, called as the computer's work of a frame begins (slot -1), as
// each computer worm's own thinking begins (its slot) and when it is all
// done (max_players); the benchmark of the thinking times it by this.
extern void (*thinking_watch)(int slot);
