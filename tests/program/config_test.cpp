// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of where SOUND.CFG is read from and written to, on the real programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/kivo_run.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::run_command;

// Runs the real game and setup programs with a chosen XDG_CONFIG_HOME and tells from their output,
// or from the files they leave, which SOUND.CFG was used. A card that cannot start serves as the
// marker: this line in the output means that the user's own file was read, the set-up line that
// another one was.
const std::string cannot_start = "Error Initializing the Sound System.\n";
// init_sound prints this in two parts on one line, the second only after every sample has loaded.
const std::string set_up = "sounds setting up.....sounds set up\n";

// A Sound Blaster at a mixing rate of 0, which cannot start.
void write_broken_card(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // The length is given because the bytes contain zeros: taken as a C string, the text would end
    // after its first byte.
    std::ofstream(path, std::ios::binary).write("\x01\x00\x20\x02\x07\x01\x00\x00", 8);
}

kivo_test::Run run_in(const std::string& dir, const std::string& config_home, const std::vector<std::string>& args)
{
    std::ofstream(dir + "/script.txt") << "3000 close\n";
    std::vector<std::string> argv = {kivo_test::kivo_binary(), "--headless", "--script", dir + "/script.txt"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, dir, {.env = {"XDG_CONFIG_HOME=" + config_home}});
}

TEST(SoundConfig, TheUsersOwnFileComesFirstUnlessTheDataDirectoryIsGiven)
{
    const std::string dir = kivo_test::make_temp_dir();
    const std::string config = dir + "/config";
    // This run must come before the broken file is written, while the user has none.
    EXPECT_NE(run_in(dir, config, {}).out.find(set_up), std::string::npos) << "without a file of the user's";
    write_broken_card(config + "/kivo/SOUND.CFG");
    const auto own = run_in(dir, config, {});
    EXPECT_NE(own.out.find(cannot_start), std::string::npos) << own.out;
    // The broken file is still in place, so sound that starts here shows that --data goes before
    // it.
    const auto given = run_in(dir, config, {"--data", kivo_test::built_data_dir()});
    EXPECT_NE(given.out.find(set_up), std::string::npos) << given.out;
}

TEST(SoundConfig, SetupWritesTheUsersOwnFileByDefault)
{
    const std::string dir = kivo_test::make_temp_dir();
    const auto run = run_command({KIVO_SETUP, "--card", "0"}, dir, {.env = {"XDG_CONFIG_HOME=" + dir + "/config"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir + "/config/kivo/SOUND.CFG")) << run.out;
    // An empty or a relative XDG_CONFIG_HOME counts as none.
    for (const std::string xdg : {"", "kivo-test-relative-config"}) {
        // Without this, the file written in the first pass would satisfy the check in the second.
        fs::remove_all(dir + "/.config");
        const auto home = run_command({KIVO_SETUP, "--card", "0"}, dir, {.env = {"XDG_CONFIG_HOME=" + xdg, "HOME=" + dir}});
        EXPECT_EQ(home.status, 0) << home.err;
        EXPECT_TRUE(fs::is_regular_file(dir + "/.config/kivo/SOUND.CFG")) << xdg << ": " << home.out;
    }
    EXPECT_FALSE(fs::exists("kivo-test-relative-config")) << "nothing under the current directory";
    // A failed EXPECT does not stop the test, so a stray directory is removed here and cannot fail
    // the next run.
    fs::remove_all("kivo-test-relative-config");
}

}  // namespace
