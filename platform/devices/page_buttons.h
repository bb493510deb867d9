// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's own buttons, in the browser's build: the two touch buttons,
// a pad's left and right, and the row of front-end keys. Their presses come
// as SDL events, in the queue with the window's own. Only the devices
// include this.
#pragma once

#include <SDL.h>

namespace page_buttons {

// Takes an event of the touch buttons; false for any other event.
bool event(const SDL_Event& e);
// Sends the release of each touch button that is held.
void release_all();

}  // namespace page_buttons
