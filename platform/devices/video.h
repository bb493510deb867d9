// SPDX-License-Identifier: GPL-2.0-or-later
// The window that shows the emulated display.
#pragma once

#include <cstdint>
#include <string>

#include "platform/devices/scaler.h"

namespace video {

struct Settings {
    bool fullscreen = false;
    int scale = 0;  // 0: the largest whole factor that fits the desktop
    std::string fullscreen_key = "alt+return";
    scaler::Scaling scaling = scaler::Scaling::fit;
};

// Checks a fullscreen key setting such as "alt+return", "f11" or "none".
bool valid_toggle_key(const std::string& spec);

// Opens the window; "" or why it cannot be opened.
std::string open(const Settings& settings);
void close();
bool is_open();
// True once the X server has gone away: nothing may be asked of it then.
bool display_lost();
// What runs when the X server goes away under the program: the close, at
// once, from wherever the program stands.
void set_lost_hook(void (*hook)());

// Shows what changed on the display, at most once per retrace period;
// `real_us` is the real time on the program clock's scale, for the log of
// when each picture was shown (KIVO_PRESENT_LOG).
void refresh(int64_t now_us, int64_t real_us);
// When refresh would next show pending changes; INT64_MAX when none.
int64_t next_refresh_us(int64_t now_us);

// The window's title, now or when the window opens.
void set_title(const std::string& title);
// Shows the whole screen at the next refresh.
void redraw();

}  // namespace video
