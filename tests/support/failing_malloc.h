// SPDX-License-Identifier: GPL-2.0-or-later
// Makes one chosen allocation of the code under test fail. The test
// program is linked with malloc wrapped, so calls from our own code (and not
// from the system's libraries) come through here.
#pragma once

namespace kivo_test {

// The n-th call of malloc from now fails (0: the next one).
void fail_malloc_call(int n);
// No allocation fails.
void stop_failing_malloc();

}  // namespace kivo_test
