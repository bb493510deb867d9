// SPDX-License-Identifier: GPL-2.0-or-later
// Makes one chosen allocation of the code under test fail.
#include "failing_malloc.h"

#include <cstddef>

extern "C" void* __real_malloc(size_t size);

namespace {

int calls_to_failure = -1;

}  // namespace

extern "C" void* __wrap_malloc(size_t size)
{
    if (calls_to_failure >= 0 && calls_to_failure-- == 0) return nullptr;
    return __real_malloc(size);
}

namespace kivo_test {

void fail_malloc_call(int n)
{
    calls_to_failure = n;
}

void stop_failing_malloc()
{
    calls_to_failure = -1;
}

}  // namespace kivo_test
