// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS, BIOS and PC hardware services the game calls.
#include "platform/dos/dos.h"

#include <cstdlib>
#include <optional>

#include "platform/devices/audio.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard_port.h"

namespace dos {
namespace {

int64_t tick_adjust = 0;
// Holds at most one reading: a second replay_biostime before the next read replaces the first.
std::optional<long> replayed_ticks;
uint32_t rand_next = 1;
bool (*past_check)() = nullptr;
void (*biostime_watcher)(long) = nullptr;
void (*exit_hook)(int) = nullptr;

int64_t ticks_now()
{
    const int64_t us = (machine::midnight_offset_ms() * 1000 + machine::now_us());
    return us * 1193182 / (65536LL * 1000000);
}

}  // namespace

void sleep(unsigned seconds)
{
    // Widened before multiplying, as a 32-bit product would wrap above 4294 seconds.
    machine::wait_until(machine::now_us() + static_cast<int64_t>(seconds) * 1000000);
}

void delay(unsigned milliseconds)
{
    machine::wait_until(machine::now_us() + static_cast<int64_t>(milliseconds) * 1000);
}

void exit(int status)
{
    // The hook runs while the program is still whole, before std::exit starts the exit handlers.
    if (exit_hook) exit_hook(status);
    std::exit(status);
}

void sound(unsigned hz)
{
    audio::tone(replaying_past() ? 0 : hz);
}

void nosound()
{
    audio::tone(0);
}

long biostime(int cmd, long newtime)
{
    if (cmd == 1) {
        // With the clock at 1000 ticks, setting 0 stores -1000, so a reading at 1018 gives 18.
        tick_adjust = newtime - ticks_now();
        return newtime;
    }
    long ticks = 0;
    if (replayed_ticks) {
        ticks = *replayed_ticks;
        replayed_ticks.reset();
    } else {
        const int64_t t = (ticks_now() + tick_adjust) % ticks_per_day;
        // A sum of -5 becomes 1573035, and one of exactly 1573040 has already wrapped to 0.
        ticks = static_cast<long>(t < 0 ? t + ticks_per_day : t);
    }
    // Replayed readings are reported too; setting the time returned earlier and is not.
    if (biostime_watcher) biostime_watcher(ticks);
    return ticks;
}

void replay_biostime(long ticks)
{
    replayed_ticks = ticks;
}

void srand(unsigned seed)
{
    rand_next = seed;
}

int rand()
{
    rand_next = rand_next * 1103515245u + 12345u;
    // Drops the low 16 bits and keeps the next 15, so results run from 0 to 32767; from state 1
    // the first is 16838.
    return static_cast<int>((rand_next / 65536) % 32768);
}

void poll_pass()
{
    machine::poll_pass();
}

Isr getvect(int vector)
{
    // Only vector 9 has a handler here; the others read as null, and setvect ignores them.
    return vector == 9 ? keyboard::vector() : nullptr;
}

void setvect(int vector, Isr isr)
{
    if (vector == 9) keyboard::set_vector(isr);
}

uint8_t inportb(int port)
{
    return port == 0x60 ? keyboard::data_port() : 0xFF;
}

// The emulated interrupt controller needs no end-of-interrupt command: each
// byte is handed to the keyboard vector as it comes.
void outportb(int, uint8_t) {}

void set_past_check(bool (*replaying)())
{
    past_check = replaying;
}

bool replaying_past()
{
    // With no check set, nothing counts as replayed and sound passes its tone on.
    return past_check && past_check();
}

void set_biostime_watcher(void (*watcher)(long ticks))
{
    biostime_watcher = watcher;
}

void set_exit_hook(void (*hook)(int status))
{
    exit_hook = hook;
}

}  // namespace dos
