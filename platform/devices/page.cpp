// SPDX-License-Identifier: GPL-2.0-or-later
// The web page around the game, in the browser's build.
#include "platform/devices/page.h"

#include <emscripten/emscripten.h>

#include <algorithm>

// The page's side, in web/library.js.
extern "C" {
void kivo_page_open(int scale, int integer, int fullscreen);
void kivo_page_present(const void* pixels, int width, int height, const SDL_Rect* rects, int count);
void kivo_page_toggle_fullscreen();
void kivo_page_sleep(double ms);
}

namespace page {
namespace {

// The longest sleep at once, as the window's wait natively.
constexpr int64_t longest_sleep_us = 1000000;

}  // namespace

void open(int scale, bool integer, bool fullscreen)
{
    kivo_page_open(scale, integer, fullscreen);
}

void present(const SDL_Surface* surface, const SDL_Rect* rects, int count)
{
    kivo_page_present(surface->pixels, surface->w, surface->h, rects, count);
}

void toggle_fullscreen()
{
    kivo_page_toggle_fullscreen();
}

void sleep(int64_t us)
{
    kivo_page_sleep(static_cast<double>(std::min(us, longest_sleep_us)) / 1000.0);
}

}  // namespace page
