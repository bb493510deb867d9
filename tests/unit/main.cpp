#include <gtest/gtest.h>

#include "support/headless_host.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    kivo_test::start_headless_host();
    return RUN_ALL_TESTS();
}
