// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings as text and back, and the writer that never leaves half
// a file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "computer/computer.h"
#include "frontend/title.h"
#include "platform/files/config.h"
#include "support/fresh_game.h"
#include "support/kivo_run.h"

namespace {

namespace fs = std::filesystem;

DataChoice* const choices[] = {&data2_1, &data2_2, &data2_3, &data2_4};

class KeptSettings : public kivo_test::FreshGame {
protected:

    // Worm 1 on A/D, worm 4 off on Up arrow and pad 1's LB, the other worms
    // as at program load; hole points one, speed frantic, gap spacing far
    // apart, gap size small.
    static std::string sample_text()
    {
        playertype worms[max_players] = {};
        worms[0].in_game = 1;
        worms[0].keyl = 30;
        worms[0].keyr = 32;
        worms[3].keyl = 200;
        worms[3].keyr = 136;
        const int picked[] = {1, 2, 2, 0};
        for (int i = 0; i < 4; ++i) choices[i]->cur_opt = picked[i];
        return settings_text(worms);
    }
};

TEST_F(KeptSettings, TheTextReadsBackAsItWasWritten)
{
    const std::string text = sample_text();
    EXPECT_NE(text.find("\nkivo-settings 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 1 on 30 32  # A, D\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 4 off 200 136  # Up arrow, 1 LB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 6 off 0 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ngap-spacing far-apart\n"), std::string::npos) << text;

    for (DataChoice* c : choices) c->cur_opt = 1;
    playertype worms[max_players] = {};
    worms[5].in_game = 1;
    worms[5].score = 7;
    ASSERT_EQ(restore_settings(text, worms), "");
    EXPECT_EQ(worms[0].in_game, 1);
    EXPECT_EQ(worms[0].keyl, 30);
    EXPECT_EQ(worms[0].keyr, 32);
    EXPECT_EQ(worms[3].in_game, 0);
    EXPECT_EQ(worms[3].keyl, 200);
    EXPECT_EQ(worms[3].keyr, 136);
    EXPECT_EQ(worms[5].in_game, 0);
    EXPECT_EQ(worms[5].score, 7) << "only the slots are settings";
    const int picked[] = {1, 2, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(choices[i]->cur_opt, picked[i]) << i;
    EXPECT_EQ(settings_text(worms), text);
}

TEST_F(KeptSettings, AComputerWormComesBackAComputerWormWithItsPlayersKeysKept)
{
    playertype worms[max_players] = {};
    worms[2].keyl = 36;
    worms[2].keyr = 38;
    toggle_computer(worms[2], 2);
    const std::string text = settings_text(worms);
    toggle_computer(worms[2], 2);
    EXPECT_NE(text.find("\nworm 3 on 36 38 computer  # J, L\n"), std::string::npos) << text;

    playertype back[max_players] = {};
    ASSERT_EQ(restore_settings(text, back), "");
    EXPECT_TRUE(is_computer(2));
    EXPECT_EQ(back[2].in_game, 1);
    EXPECT_EQ(back[2].keyl, computer_left_key(2));
    EXPECT_EQ(back[2].keyr, computer_right_key(2));
    toggle_computer(back[2], 2);
    EXPECT_EQ(back[2].keyl, 36) << "handed back, the worm has its player's keys";
    EXPECT_EQ(back[2].keyr, 38);
}

TEST_F(KeptSettings, CommentsBlankLinesSpacesAndOrderDoNotMatter)
{
    const std::string text =
        "\n  kivo-settings   1   # the version\n"
        "speed slow\ngap-size large\n\n"
        "worm 6 on 1 255\nworm 5 off 0 0\nworm 4 off 0 0\nworm 3 off 0 0\nworm 2 off 0 0\nworm 1 off 0 0\n"
        "gap-spacing close\t\n# the end\nhole-points none";
    playertype worms[max_players] = {};
    ASSERT_EQ(restore_settings(text, worms), "");
    EXPECT_EQ(worms[5].in_game, 1);
    EXPECT_EQ(worms[5].keyr, 255);
    EXPECT_EQ(data2_2.cur_opt, 0);
    EXPECT_EQ(data2_4.cur_opt, 2);
}

TEST_F(KeptSettings, ATextThatCannotBeTrustedChangesNothing)
{
    const std::string good = sample_text();
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "not kivo's settings"},
        {"\x01\x02\xff\n", "line 1: not kivo's settings"},
        {with("kivo-settings 1", "kivo-settings 2"), "written by a newer kivo, settings version 2"},
        {with("kivo-settings 1", "kivo-settings 1000000"), "newer kivo"},
        {with("kivo-settings 1", "kivo-settings 0"), "not kivo's settings"},
        {with("kivo-settings 1\n", ""), "not kivo's settings"},
        {with("worm 1 on 30 32", "worm 1 on 30 256"), "no key has the code 256"},
        {with("worm 1 on 30 32", "worm 1 on A 32"), "no key has the code A"},
        {with("worm 1 on 30 32", "worm 1 on -3 32"), "no key has the code -3"},
        {with("worm 1 on", "worm 7 on"), "a worm line is"},
        {with("worm 1 on", "worm 1 maybe"), "a worm line is"},
        {with("worm 1 on 30 32", "worm 1 on 30"), "a worm line is"},
        {with("worm 1 on 30 32", "worm 1 on 30 32 robot"), "a worm line is"},
        {with("worm 2 off", "worm 1 off"), "worm 1 twice"},
        {with("worm 6 off 0 0\n", ""), "no line for worm 6"},
        {with("speed frantic\n", ""), "no line for speed"},
        {with("speed frantic", "speed ludicrous"), "no such choice for speed"},
        {with("speed frantic", "speed frantic frantic"), "no such choice for speed"},
        {with("speed frantic", "speed frantic\nspeed slow"), "speed twice"},
        {good + "volume 11\n", "unknown line"},
        {good + "kivo-settings 1\n", "unknown line"},
        {good.substr(0, good.size() / 2), "no line for"},
    };
    for (const Case& c : cases) {
        for (DataChoice* d : choices) d->cur_opt = 1;
        playertype worms[max_players] = {};
        const std::string why = restore_settings(c.text, worms);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << "\ngave: " << why;
        for (const playertype& w : worms) EXPECT_TRUE(w.in_game == 0 && w.keyl == 0 && w.keyr == 0) << c.text;
        for (DataChoice* d : choices) EXPECT_EQ(d->cur_opt, 1) << c.text;
    }
}

using kivo_test::read_text;

int files_in(const std::string& dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(WriteWhole, WritesTheWholeTextOrLeavesTheFileAsItWas)
{
    const std::string dir = kivo_test::make_temp_dir();
    const std::string file = dir + "/new/kivo.cfg";
    ASSERT_EQ(config::write_whole(file, "first\n"), "") << "the directories are made";
    EXPECT_EQ(read_text(file), "first\n");
    ASSERT_EQ(config::write_whole(file, "second\n"), "");
    EXPECT_EQ(read_text(file), "second\n");
    EXPECT_EQ(files_in(dir + "/new"), 1) << "nothing else is left beside it";

    // A disk that is full part of the way through: the file keeps what it held.
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    const rlimit small{1000, old_limit.rlim_max};
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const std::string why = config::write_whole(file, std::string(5000, 'x'));
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(why, "cannot write " + file + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read_text(file), "second\n");
    EXPECT_EQ(files_in(dir + "/new"), 1) << "the unfinished file is gone";

    EXPECT_NE(config::write_whole(file + "/below", "x"), "") << "a file where a directory must be";
    EXPECT_EQ(read_text(file), "second\n");
}

}  // namespace
