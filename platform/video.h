// SPDX-License-Identifier: GPL-2.0-or-later
// The window that shows the emulated display.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "host.h"

namespace video {

// Checks a fullscreen key setting such as "alt+return", "f11" or "none".
bool valid_toggle_key(const std::string& spec);

bool open(const host::Options& options);
void close();
bool is_open();
// True once the X server has gone away: nothing may be asked of it then.
bool display_lost();

// Shows what changed on the display, at most once per retrace period.
void refresh(int64_t now_us);
// When refresh would next show pending changes; INT64_MAX when none.
int64_t next_refresh_us(int64_t now_us);

void window_event(const SDL_WindowEvent& event);
// The window's title, now or when the window opens.
void set_title(const std::string& title);
// Shows the whole screen at the next refresh.
void redraw();
// True when the key event belongs to the fullscreen toggle and must not reach
// the game.
bool fullscreen_toggle(const SDL_KeyboardEvent& event);

}  // namespace video
