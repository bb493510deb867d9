// SPDX-License-Identifier: GPL-2.0-or-later
// The unit tests' entry: the platform layer started headless, then the tests.
#include <gtest/gtest.h>

#include "support/headless_host.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kivo_test::start_headless_host();
    return RUN_ALL_TESTS();
}
