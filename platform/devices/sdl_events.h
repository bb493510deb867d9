// SPDX-License-Identifier: GPL-2.0-or-later
// The devices' entry points that take SDL's own types: the window's keys as
// the PC keyboard's, and the events of the window and the pads. Only the
// devices and the tests include this.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace local_keys {

// The scan-code bytes (set 1) of a key press or release of a physical key;
// empty for a key the PC keyboard does not have.
std::vector<uint8_t> scan_bytes(SDL_Scancode key, bool press);
// The game's key code of a physical key; -1 for a key the PC keyboard does
// not have.
int key_code(SDL_Scancode key);

void sdl_key(const SDL_KeyboardEvent& event);
// Sends the release of every key that is still held (the window lost focus).
void release_all();

}  // namespace local_keys

namespace video {

void window_event(const SDL_WindowEvent& event);
// True when the key event belongs to the fullscreen toggle and must not reach
// the game.
bool fullscreen_toggle(const SDL_KeyboardEvent& event);

}  // namespace video

namespace pads {

// Takes a pad's event: plugged in, pulled out, a button, a hat or an axis.
void event(const SDL_Event& e);

}  // namespace pads
