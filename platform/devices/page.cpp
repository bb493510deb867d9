// SPDX-License-Identifier: GPL-2.0-or-later
// The web page around the game, in the browser's build.
#include "platform/devices/page.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>

#include "platform/devices/local_keys.h"
#include "platform/devices/pad_codes.h"
#include "platform/machine/key_bytes.h"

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

// The first of the two event types of the touch buttons: pressed, released.
Uint32 touch_event = 0;
std::array<bool, pads::touch_buttons> held{};

void set_touch(int button, bool down)
{
    if (held[button] == down) return;
    held[button] = down;
    local_keys::send(key_bytes::of(pads::touch_codes[button], down));
}

}  // namespace

void open(int scale, bool integer, bool fullscreen)
{
    if (touch_event == 0) {
        const Uint32 first = SDL_RegisterEvents(2);
        touch_event = first == static_cast<Uint32>(-1) ? 0 : first;
    }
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

bool event(const SDL_Event& e)
{
    if (touch_event == 0 || (e.type != touch_event && e.type != touch_event + 1)) return false;
    if (e.user.code >= 0 && e.user.code < pads::touch_buttons) set_touch(e.user.code, e.type == touch_event);
    return true;
}

void release_all()
{
    for (int button = 0; button < pads::touch_buttons; ++button) set_touch(button, false);
}

}  // namespace page

// The page's buttons, as SDL events in the queue with the window's own, so
// that they reach the game in the same order and the same way.
extern "C" {

EMSCRIPTEN_KEEPALIVE void kivo_page_key(int scancode, int down)
{
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
    e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    SDL_PushEvent(&e);
}

EMSCRIPTEN_KEEPALIVE void kivo_page_touch(int button, int down)
{
    if (page::touch_event == 0) return;
    SDL_Event e{};
    e.type = down ? page::touch_event : page::touch_event + 1;
    e.user.code = button;
    SDL_PushEvent(&e);
}

}
