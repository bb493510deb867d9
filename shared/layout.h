// SPDX-License-Identifier: GPL-2.0-or-later
// Where things are on the 640 x 480 screen and in its palette: the places
// and palette entries that the game draws and reads, and that the data tool
// paints its pictures for.
#pragma once

// The play area inside the wall, as inclusive corners.
constexpr int play_left = 10, play_top = 10, play_right = 551, play_bottom = 470;

// The palette roles of the play area's pixels: the screen is the collision
// map, so a pixel's entry is all that is known of what lies there.
constexpr int empty_colour = 7;
constexpr int gap_colour = 1;

// Six bands of four palette entries, band k for worm k, in the playfield, the
// front end and the title animation alike.
constexpr int band_first = 16;
constexpr int band_size = 4;
constexpr int band_of(int worm)
{
    return band_first + band_size * worm;
}

// The six worm slots of the front-end screen, side by side. In data.002 the
// first four slots hold the cards the game cuts out: the worm awake and
// asleep, and the computer's worm awake and asleep.
constexpr int slot_left = 52, slot_step = 89, slot_top = 180;
constexpr int slot_width = 81, slot_height = 95;
constexpr int slot_x(int slot)
{
    return slot_left + slot_step * slot;
}
enum { card_awake = 0, card_asleep = 1, card_computer_awake = 2, card_computer_asleep = 3 };

// The rows of the key names above the slots, and the message area below them
// to the foot of the screen.
constexpr int key_band_top = 138, key_band_bottom = 173;
constexpr int message_top = 284;
