// SPDX-License-Identifier: GPL-2.0-or-later
// Gamepads as keys of the shared keyboard: every press and release of a pad's
// d-pad, buttons, triggers and stick reaches the game as the key bytes of its
// own code (pad_codes.h), like a key of the window's keyboard.
#pragma once

namespace pads {

// Starts SDL's game controllers: the pads plugged in now and later are keys
// from then on. False when SDL cannot offer them; the game goes on without.
bool start();
bool started();
// Closes the pads and forgets their numbers; a start after it numbers the
// pads afresh.
void stop();

// Sends the release of every pad input that is held (the window lost focus).
void release_all();

}  // namespace pads
