// SPDX-License-Identifier: GPL-2.0-or-later
// The unit tests' entry: the platform layer started headless, then the tests.
#include <gtest/gtest.h>

#include "support/headless_host.h"

namespace {

// Started as the tests' environment rather than in main, so that listing
// the tests (as the build does to find them) leaves no files behind.
class HeadlessHost : public ::testing::Environment {
public:
    void SetUp() override { kivo_test::start_headless_host(); }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new HeadlessHost);
    return RUN_ALL_TESTS();
}
