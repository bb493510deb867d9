// SPDX-License-Identifier: GPL-2.0-or-later
// Key presses scheduled on the program clock of this test process.
#include "key_presses.h"

#include "platform/machine/clock.h"
#include "platform/machine/key_bytes.h"
#include "platform/session/script.h"

namespace kivo_test {
namespace {

void schedule(long long at_ms, int code, bool press)
{
    script::add_bytes(at_ms * 1000, key_bytes::of(code, press));
}

}  // namespace

KeyPresses::KeyPresses() : at_ms_(machine::now_us() / 1000) {}

KeyPresses& KeyPresses::tap(int code, int gap_ms, int hold_ms)
{
    press(code, gap_ms);
    return release(code, hold_ms);
}

KeyPresses& KeyPresses::press(int code, int gap_ms)
{
    at_ms_ += gap_ms;
    schedule(at_ms_, code, true);
    return *this;
}

KeyPresses& KeyPresses::release(int code, int gap_ms)
{
    at_ms_ += gap_ms;
    schedule(at_ms_, code, false);
    return *this;
}

}  // namespace kivo_test
