// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's own buttons, in the browser's build.
#include "platform/devices/page_buttons.h"

#include <emscripten/emscripten.h>

#include <array>

#include "platform/devices/local_keys.h"
#include "platform/devices/pad_codes.h"
#include "platform/machine/key_bytes.h"

namespace page_buttons {
namespace {

// The first of the two event types of the touch buttons: pressed, released;
// 0 until a button is first touched, or when SDL has no types left.
Uint32 touch_event = 0;
bool registered = false;
std::array<bool, pads::touch_buttons> held{};

Uint32 touch_event_type()
{
    if (!registered) {
        registered = true;
        const Uint32 first = SDL_RegisterEvents(2);
        touch_event = first == static_cast<Uint32>(-1) ? 0 : first;
    }
    return touch_event;
}

void set_touch(int button, bool down)
{
    if (held[button] == down) return;
    held[button] = down;
    local_keys::send(key_bytes::of(pads::touch_codes[button], down));
}

}  // namespace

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

}  // namespace page_buttons

// The page's calls (web/page.js).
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
    const Uint32 type = page_buttons::touch_event_type();
    if (type == 0) return;
    SDL_Event e{};
    e.type = down ? type : type + 1;
    e.user.code = button;
    SDL_PushEvent(&e);
}

}
