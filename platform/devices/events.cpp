// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's start and stop, and the events of the window and the pads.
#include "platform/devices/events.h"

#include <SDL.h>

#ifdef __EMSCRIPTEN__
#include "platform/devices/page_buttons.h"
#endif
#include "platform/devices/pads.h"
#include "platform/devices/real_time.h"
#include "platform/devices/sdl_events.h"
#include "platform/devices/video.h"

namespace events {
namespace {

// Null until set_quit_hook runs; a close request that comes before then is dropped.
void (*quit_hook)() = nullptr;

void handle(const SDL_Event& e)
{
#ifdef __EMSCRIPTEN__
    if (page_buttons::event(e)) return;
#endif
    switch (e.type) {
    case SDL_QUIT:
        if (quit_hook) quit_hook();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Presses and releases both go past the fullscreen toggle first; an event that it takes is
        // not sent on as a key.
        if (!video::fullscreen_toggle(e.key)) local_keys::sdl_key(e.key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // The release of a key let go while another window has the focus may never arrive
            // here, so whatever is held is let go now.
            local_keys::release_all();
            pads::release_all();
#ifdef __EMSCRIPTEN__
            page_buttons::release_all();
#endif
        }
        video::window_event(e.window);
        break;
    default:
        pads::event(e);
        break;
    }
}

}  // namespace

void start()
{
    // SDL reads this hint when its event subsystem starts, so it has to be set before a window or
    // the pads are opened.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    real_time::start();
}

void pump()
{
    if (!video::is_open() && !pads::started()) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
}

void set_quit_hook(void (*hook)())
{
    quit_hook = hook;
}

void stop()
{
    if (video::display_lost()) return;
    // The pads' handles belong to SDL, so they are closed before SDL_Quit.
    pads::stop();
    video::close();
    SDL_Quit();
}

}  // namespace events
