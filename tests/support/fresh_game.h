// SPDX-License-Identifier: GPL-2.0-or-later
// The start of every unit test of the game's modules: what they share, as the program loads it.
#pragma once

#include <gtest/gtest.h>

namespace kivo_test {

// Puts back what the game's modules share as the program is loaded: the game
// state with the worm records, the computer slots, the menus' choices, the
// key table with the scanner removed, the keyboard, the pads, the screen in
// text mode, the sound kit stopped, the font and the score pieces released,
// the data directory and the random numbers; no key or picture of the script
// is still to come.
void reset_game();

// The fixture that the unit tests of the game's modules build on, so that
// each test starts from the game as it is loaded, whatever ran before it.
class FreshGame : public ::testing::Test {
protected:
    FreshGame() { reset_game(); }
};

}  // namespace kivo_test
