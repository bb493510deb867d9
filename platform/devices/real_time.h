// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock and the program's idle sleep, which a window run waits in.
#pragma once

#include <cstdint>

namespace real_time {

// Microseconds since the program started the clock.
int64_t now_us();
void start();

// Sleeps for up to `us` microseconds: with a window open and 2 ms or more to
// go, until an input event arrives (within 1 s) or the watched socket has
// something to read, else up to 1 ms at a time.
void idle(int64_t us);
// The window says when it opens and closes.
void set_window_open(bool open);

// A socket whose traffic ends the idle sleep as an input event does (an
// online session's); -1 for none. A thread of its own watches it while the
// program sleeps.
void watch_socket(int fd);

}  // namespace real_time
