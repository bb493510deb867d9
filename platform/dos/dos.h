// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS, BIOS and PC hardware services that the game calls: waits, the
// way out, the PC speaker, the BIOS tick count, the C library's random
// numbers, the interrupt vectors and the I/O ports of the keyboard.
#pragma once

#include <cstdint>

namespace dos {

void sleep(unsigned seconds);
void delay(unsigned milliseconds);

// Ends the program with `status`, as the DOS terminate call does: the host
// closes its side first (set_exit_hook), then what the program set to run at
// exit runs.
[[noreturn]] void exit(int status);

// The PC speaker: a square wave of `hz` until nosound.
void sound(unsigned hz);
void nosound();

// What the BIOS counts from midnight to midnight.
constexpr long ticks_per_day = 0x1800B0;

// Command 0 reads the count of timer ticks since midnight (18.2 a second),
// command 1 sets it to `newtime`.
long biostime(int cmd, long newtime);
// The next reading of the tick count gives `ticks`, as it did in the
// recorded session being replayed.
void replay_biostime(long ticks);

// The C library's generator, the same on every machine.
void srand(unsigned seed);
int rand();

using Isr = void (*)();
Isr getvect(int vector);
void setvect(int vector, Isr isr);
uint8_t inportb(int port);
void outportb(int port, uint8_t value);

// One pass of a loop that waits on the key table: lets the keyboard
// interrupt in and gives the time of one pass.
void poll_pass();

// The session's side. While a machine replays an online session's past to
// catch up with it, nothing of that past is heard (the speaker, the sound
// kit's samples): `replaying` says when.
void set_past_check(bool (*replaying)());
bool replaying_past();
// Sees every reading of the BIOS tick count (the recording of a session).
void set_biostime_watcher(void (*watcher)(long ticks));

// The host's close, which exit runs with its status; it does not return.
void set_exit_hook(void (*hook)(int status));

}  // namespace dos
