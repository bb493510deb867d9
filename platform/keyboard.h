// The emulated keyboard controller: every byte a keyboard would send is
// latched on the data port and raises the keyboard interrupt (vector 9).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "own_keys.h"

namespace keyboard {

void deliver(uint8_t byte);
// A key event of this machine's own keyboard: the whole byte sequence of one
// press or release, delivered together.
void local_key(const std::vector<uint8_t>& bytes);

// The scan-code bytes (set 1) of a key press or release of a physical key;
// empty for a key the PC keyboard does not have.
std::vector<uint8_t> scan_bytes(SDL_Scancode key, bool press);

void sdl_key(const SDL_KeyboardEvent& event);
// Sends the release of every key that is still held (the window lost focus).
void release_all();

}  // namespace keyboard
