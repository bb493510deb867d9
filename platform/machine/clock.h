// SPDX-License-Identifier: GPL-2.0-or-later
// The program clock and its waits, as the emulated PC's services see them.
//
// The clock reads microseconds since the program started and moves only in
// waits. The waits are the host's: it sets them at start-up, and serves the
// window, the keys and the session while they last. Until it does, a wait
// jumps the clock to its end at once (the tests' and fuzzers' machine).
#pragma once

#include <cstdint>

namespace machine {

int64_t now_us();
// Milliseconds from the last midnight to program time 0, which the BIOS
// tick count starts from.
int64_t midnight_offset_ms();

// Waits until the program clock reads t.
void wait_until(int64_t t_us);
// Waits for `count` vertical retraces of the current video mode.
void wait_retraces(int count);
// One pass of a loop that polls the key table: 1 ms of the program clock.
void poll_pass();

// The host's side.
struct Waits {
    void (*until)(int64_t t_us);
    void (*poll_pass)();
};
void set_waits(const Waits& waits);
void set_now(int64_t t_us);
void set_midnight_offset_ms(int64_t ms);

}  // namespace machine
