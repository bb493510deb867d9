// SPDX-License-Identifier: GPL-2.0-or-later
// The program clock and the hook of the host's waits.
#include "platform/machine/clock.h"

#include "platform/machine/vga.h"

namespace machine {
namespace {

// Keeps the program time and sends each wait through a replaceable pair of functions. Until
// set_waits installs others, the built-in pair just moves the time forward, by 1000 microseconds
// for a poll pass.
int64_t program_now = 0;
int64_t midnight_ms = 0;

void jump_to(int64_t t_us)
{
    // A time already past leaves the clock alone, so a jump never turns it back; set_now has no
    // such guard.
    if (t_us > program_now) program_now = t_us;
}

void jump_one_pass()
{
    jump_to(program_now + 1000);
}

Waits waits{jump_to, jump_one_pass};

}  // namespace

int64_t now_us()
{
    return program_now;
}

int64_t midnight_offset_ms()
{
    return midnight_ms;
}

void wait_until(int64_t t_us)
{
    waits.until(t_us);
}

void wait_retraces(int count)
{
    // Each round asks for the retrace after the time that the previous wait reached, so the waits
    // follow one another. A count of zero or less waits for nothing.
    for (int i = 0; i < count; ++i) wait_until(vga::next_retrace(now_us()));
}

void poll_pass()
{
    waits.poll_pass();
}

void set_waits(const Waits& w)
{
    waits = w;
}

void set_now(int64_t t_us)
{
    program_now = t_us;
}

void set_midnight_offset_ms(int64_t ms)
{
    midnight_ms = ms;
}

}  // namespace machine
