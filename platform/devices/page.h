// SPDX-License-Identifier: GPL-2.0-or-later
// The web page around the game, in the browser's build: the canvas that
// shows the window's pixels, the page's own fullscreen and scaling, the
// sleep that gives the browser its turn. Only the devices include this.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace page {

// Sets up the page for a window of the game: how its canvas is scaled
// (`scale` times 640 x 480, 0 for as large as the page allows; whole
// multiples only when `integer`) and whether it asks for fullscreen.
void open(int scale, bool integer, bool fullscreen);
// Draws the rectangles `rects` of the window's 32-bit surface on the canvas.
void present(const SDL_Surface* surface, const SDL_Rect* rects, int count);
void toggle_fullscreen();

// Sleeps up to `us` microseconds, while the browser runs; an input event
// ends the sleep early.
void sleep(int64_t us);

}  // namespace page
