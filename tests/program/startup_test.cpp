#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "support/kivo_run.h"

namespace {

using kivo_test::run_kivo;

TEST(Startup, CommandLineMistakesAreRefused)
{
    struct Case {
        std::vector<std::string> args;
    };
    const Case cases[] = {{{"--bogus"}}, {{"--scale", "0"}}, {{"--scale", "x"}}, {{"--fullscreen-key", "alt+nokey"}},
                          {{"--data"}}, {{"--keytest=1"}}, {{"--scaling", "wide"}}, {{"--record"}},
                          {{"--record", "/nonexistent-dir/rec.txt"}}};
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

namespace {

using kivo_test::Launch;
using kivo_test::run_command;

// A real-time run in a window of SDL's dummy video driver.
kivo_test::Run windowed(const Launch& launch, const std::string& script = "")
{
    const std::string dir = kivo_test::make_temp_dir();
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--data", kivo_test::built_data_dir()};
    if (!script.empty()) {
        std::ofstream(dir + "/script.txt") << script;
        argv.insert(argv.end(), {"--script", dir + "/script.txt"});
    }
    return run_command(argv, dir, launch);
}

TEST(Shutdown, SignalsEndTheProgramThroughTheNormalShutdown)
{
    struct Case {
        int signal;
        int after_ms;  // in the title animation, or in the menu
    };
    const Case cases[] = {{SIGTERM, 1500}, {SIGINT, 1500}, {SIGTERM, 8500}};
    for (const Case& c : cases) {
        const auto run = windowed(Launch{.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, .signal = c.signal, .signal_after_ms = c.after_ms});
        EXPECT_EQ(run.status, 0) << c.signal << " after " << c.after_ms << " ms: " << run.err;
        EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos) << run.out;
    }
}

TEST(Shutdown, AScriptCloseDuringTheTitleEndsTheProgram)
{
    const auto run = run_kivo("2000 close\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos);
}

TEST(Shutdown, NoDisplayEndsTheProgramAtTheDisplayCheck)
{
    const auto run = windowed(Launch{.env = {"SDL_VIDEODRIVER=none-such", "SDL_AUDIODRIVER=dummy"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Not a vga/mcga display\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Thanks for playing"), std::string::npos);
    EXPECT_NE(run.err.find("cannot open a window"), std::string::npos) << run.err;
}

}  // namespace
