// SPDX-License-Identifier: GPL-2.0-or-later
// The keys the game's match steers its worms with, which the game tells the
// platform, so that the window's own keys (the fullscreen toggle) never take
// one of them from the game.
#pragma once

namespace game_keys {

// At a match's start the key codes of its worms; at its end, none (count 0).
void set(const int* codes, int count);
bool in_play(int code);

}  // namespace game_keys
