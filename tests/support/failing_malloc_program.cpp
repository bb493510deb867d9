// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into the program with its malloc wrapped: the call that
// KIVO_TEST_FAILING_MALLOC names (0 the first from the start) fails, for the
// tests of the program's fatal errors.
#include <cstdlib>

#include "failing_malloc.h"

namespace {

[[maybe_unused]] const bool chosen = [] {
    if (const char* n = std::getenv("KIVO_TEST_FAILING_MALLOC")) kivo_test::fail_malloc_call(std::atoi(n));
    return true;
}();

}  // namespace
