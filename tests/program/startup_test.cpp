#include <gtest/gtest.h>

#include "support/kivo_run.h"

namespace {

using kivo_test::run_kivo;

TEST(Startup, CommandLineMistakesAreRefused)
{
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{"--bogus"}}, {{"--scale", "0"}}, {{"--scale", "x"}}, {{"--fullscreen-key", "alt+nokey"}},
                          {{"--data"}}, {{"--keytest=1"}}};
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kivo_test::kivo_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto run = kivo_test::run_command(argv, kivo_test::make_temp_dir());
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_NE(run.err.find("kivo: "), std::string::npos);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
    }
    const auto headless_alone = kivo_test::run_command({kivo_test::kivo_binary(), "--headless"}, kivo_test::make_temp_dir());
    EXPECT_EQ(headless_alone.status, 2);
}

TEST(Startup, MalformedScriptIsRefusedBeforeAnythingStarts)
{
    const auto run = run_kivo("0 shot start\n100 press 30\n200 frobnicate\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("line 3"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
