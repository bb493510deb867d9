// SPDX-License-Identifier: GPL-2.0-or-later
// Key presses scheduled on the program clock of this test process.
#pragma once

namespace kivo_test {

class KeyPresses {
public:
    KeyPresses();
    // The key goes down after `gap_ms` and up `hold_ms` later.
    KeyPresses& tap(int code, int gap_ms = 100, int hold_ms = 40);
    KeyPresses& press(int code, int gap_ms = 100);
    KeyPresses& release(int code, int gap_ms = 100);

private:
    long long at_ms_;
};

}  // namespace kivo_test
