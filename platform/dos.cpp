// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS, BIOS and PC hardware services the game calls.
#include "dos.h"

#include <optional>

#include "host.h"
#include "net.h"
#include "record.h"
#include "speaker.h"

namespace dos {
namespace {

// Offset in ticks between the host clock and the count last set through biostime; the clock itself
// is left alone.
int64_t tick_adjust = 0;
std::optional<long> replayed_ticks;
uint32_t rand_next = 1;

int64_t ticks_now()
{
    const int64_t us = (host::midnight_offset_ms() * 1000 + host::now_us());
    // Multiplying before dividing keeps the fraction until the end: one second gives 18 ticks, one
    // hour 65543.
    return us * 1193182 / (65536LL * 1000000);
}

}  // namespace

void sleep(unsigned seconds)
{
    host::wait_until(host::now_us() + static_cast<int64_t>(seconds) * 1000000);
}

void delay(unsigned milliseconds)
{
    host::wait_until(host::now_us() + static_cast<int64_t>(milliseconds) * 1000);
}

void sound(unsigned hz)
{
    // A session's past, replayed to catch up with it, is not heard.
    speaker::tone(net::catching_up() ? 0 : hz);
}

void nosound()
{
    speaker::tone(0);
}

long biostime(int cmd, long newtime)
{
    if (cmd == 1) {
        tick_adjust = newtime - ticks_now();
        return newtime;
    }
    long ticks = 0;
    if (replayed_ticks) {
        ticks = *replayed_ticks;
        // A replayed reading serves once, without tick_adjust; the next one comes from the clock
        // again.
        replayed_ticks.reset();
    } else {
        const int64_t t = (ticks_now() + tick_adjust) % ticks_per_day;
        // The remainder of a negative sum is negative, so a day is added to bring it back into
        // range.
        ticks = static_cast<long>(t < 0 ? t + ticks_per_day : t);
    }
    record::biostime(ticks);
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
    return static_cast<int>((rand_next / 65536) % 32768);
}

void poll_pass()
{
    host::poll_pass();
}

}  // namespace dos
