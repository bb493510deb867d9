// SPDX-License-Identifier: GPL-2.0-or-later
// Which worm slots the computer steers, at which level and in which style,
// and the keys their human players had.
#include <algorithm>

#include "computer.h"

// Constant-initialised: the kept settings read its defaults before main().
constinit computer_slot_type computer_slot[max_players];

int is_computer(int slot)
{
    return computer_slot[slot].on;
}

void toggle_computer(playertype& worm, int slot)
{
    computer_slot_type& c = computer_slot[slot];
    if (c.on) {
        worm.keyl = c.human_keyl;
        worm.keyr = c.human_keyr;
        c.on = 0;
        return;
    }
    c.human_keyl = worm.keyl;
    c.human_keyr = worm.keyr;
    worm.keyl = computer_left_key(slot);
    worm.keyr = computer_right_key(slot);
    worm.in_game = 1;
    c.on = 1;
}

void step_computer_level(int slot, int step)
{
    int& level = computer_slot[slot].level;
    level = std::clamp(level + step, lowest_level, master_level);
}

int computer_style(int slot)
{
    const int chosen = computer_slot[slot].style;
    return chosen == slot_style ? slot % style_count : chosen;
}
