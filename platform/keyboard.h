// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated keyboard controller: every byte a keyboard would send is
// latched on the data port and raises the keyboard interrupt (vector 9).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "own_keys.h"

namespace keyboard {

// Hands one byte to the keyboard interrupt at once.
void deliver(uint8_t byte);
// The bytes of one key event (a key of this machine, a script line) that come
// during a wait. The game looks at its key table between waits, so a key
// that changed in this wait already (a press and release quicker than the
// game's looks) keeps its next change until the next wait: every press is
// seen at least once. The bytes of one event stay together.
void arrive(const std::vector<uint8_t>& bytes);
// The host starts a wait: the game has had its look at the keys.
void wait_starts();
// What was kept back for a later wait comes now, in order.
void deliver_kept();
bool keeping();
// A key event of this machine's own keyboard: the whole byte sequence of one
// press or release, delivered together.
void local_key(const std::vector<uint8_t>& bytes);

// The scan-code bytes (set 1) of a key press or release of a physical key;
// empty for a key the PC keyboard does not have.
std::vector<uint8_t> scan_bytes(SDL_Scancode key, bool press);
// The game's key code of a physical key; -1 for a key the PC keyboard does
// not have.
int key_code(SDL_Scancode key);

// The character that the current keyboard layout prints on the key with key
// code `code` (letters in lower case); 0 for a key that prints none, and for
// the keypad, which prints the same in every layout.
char32_t layout_character(int code);

void sdl_key(const SDL_KeyboardEvent& event);
// Sends the release of every key that is still held (the window lost focus).
void release_all();

}  // namespace keyboard
