// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock and the idle sleep.
#include "platform/devices/real_time.h"

#include <SDL.h>

#include <algorithm>
#include <ctime>

namespace real_time {
namespace {

uint64_t started = 0;
bool window_open = false;

}  // namespace

void start()
{
    started = SDL_GetPerformanceCounter();
}

int64_t now_us()
{
    const double ticks = static_cast<double>(SDL_GetPerformanceCounter() - started);
    return static_cast<int64_t>(ticks * 1e6 / static_cast<double>(SDL_GetPerformanceFrequency()));
}

void idle(int64_t us)
{
    if (us <= 0) return;
    if (window_open && us >= 2000) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(us / 1000 - 1, 1000)));
        return;
    }
    const timespec ts{0, static_cast<long>(std::min<int64_t>(us, 1000) * 1000)};
    nanosleep(&ts, nullptr);
}

void set_window_open(bool open)
{
    window_open = open;
}

}  // namespace real_time
