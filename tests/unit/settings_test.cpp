// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings as text and back, and the writer that never leaves half
// a file nor one that others can read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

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
#include "support/fixtures.h"
#include "support/fresh_game.h"
#include "support/kivo_run.h"

namespace {

namespace fs = std::filesystem;

// Index order is the order of the option lines in the text: 0 is hole-points, 1 speed, 2
// gap-spacing, 3 gap-size. The tests below pair these pointers with `picked` by index, so {1, 2,
// 2, 0} means one, frantic, far-apart and small. The options are globals, so whatever a test sets
// stays set until something changes it.
DataChoice* const choices[] = {&data2_1, &data2_2, &data2_3, &data2_4};

// settings_text and restore_settings take only the worms as an argument. The options, the computer
// slots and the lines kept from a newer version live outside that array, so these tests set or
// disturb that outside state themselves before they restore a text.
class KeptSettings : public kivo_test::FreshGame {
protected:

    // Worm 1 on A/D, worm 4 off on Up arrow and pad 1's LB, the other worms
    // as at program load; hole points one, speed frantic, gap spacing far
    // apart, gap size small.
    static std::string sample_text()
    {
        // Value-initialised, so every worm not set below is written as "off 0 0". Worm 4 gets keys
        // but stays out of play, which makes the sample also show that the keys of an idle worm
        // are kept.
        playertype worms[max_players] = {};
        worms[0].in_game = 1;
        worms[0].keyl = 30;
        worms[0].keyr = 32;
        worms[3].keyl = 200;
        worms[3].keyr = 136;
        const int picked[] = {1, 2, 2, 0};
        // Besides feeding the text, this leaves the global options at the sample's choices. A test
        // that wants to see a text restore them must move them away first.
        for (int i = 0; i < 4; ++i) choices[i]->cur_opt = picked[i];
        return settings_text(worms);
    }
};

// `text` with the first `from` replaced by `to`.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    // Replaces the first match only. When `from` does not occur, find gives npos and replace
    // throws std::out_of_range, so a pattern that no longer matches the written text fails the
    // test instead of passing `text` on unchanged.
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST_F(KeptSettings, TheTextReadsBackAsItWasWritten)
{
    const std::string text = sample_text();
    // The line breaks at both ends of the pattern make each of these checks match a whole line,
    // including the key names after the # and the absence of such names for "0 0".
    EXPECT_NE(text.find("\nkivo-settings 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 1 on 30 32  # A, D\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 4 off 200 136  # Up arrow, 1 LB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nworm 6 off 0 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ngap-spacing far-apart\n"), std::string::npos) << text;

    // Moves speed, gap spacing and gap size off the sample's 2, 2 and 0, so that finding those
    // values again shows that the text set them.
    for (DataChoice* c : choices) c->cur_opt = 1;
    playertype worms[max_players] = {};
    // Worm 6 starts in play with a score. The text has it off, so in_game must drop to 0, while
    // the score of 7 must survive because a restore writes into the caller's worms without
    // clearing the rest of them.
    worms[5].in_game = 1;
    worms[5].score = 7;
    // Starts non-empty so that the check below proves a restore clears the reason when it has
    // nothing to report.
    std::string why = "?";
    ASSERT_EQ(restore_settings(text, worms, why), 0);
    EXPECT_EQ(why, "");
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

TEST_F(KeptSettings, EveryChoiceOfEveryOptionIsKept)
{
    playertype worms[max_players] = {};
    for (DataChoice* option : choices) {
        for (int c = 0; c < option->num_opt; ++c) {
            option->cur_opt = c;
            const std::string text = settings_text(worms);
            // Steps to the next choice after writing, wrapping at the end: with three choices, c =
            // 2 goes to 0. Without this the option would still hold c and the restore would prove
            // nothing.
            option->cur_opt = (c + 1) % option->num_opt;
            std::string why;
            ASSERT_EQ(restore_settings(text, worms, why), 0) << text;
            EXPECT_EQ(why, "") << text;
            EXPECT_EQ(option->cur_opt, c) << text;
        }
    }
}

// What kivo 1.0.0 wrote after a match start: worms 1 to 3 on A/D, J/L and
// Z/C, worm 4 off on Q/E, worm 5 the computer's with V/N kept for its player,
// worm 6 as at program load; hole points one, speed frantic, gap spacing far
// apart, gap size small.
TEST_F(KeptSettings, AFileOfKivo100ReadsAndIsWrittenTheSame)
{
    const std::string old = kivo_test::read_text(kivo_test::fixture("kivo-1.0.0.cfg"));
    ASSERT_FALSE(old.empty());
    playertype worms[max_players] = {};
    std::string why = "?";
    ASSERT_EQ(restore_settings(old, worms, why), 0);
    EXPECT_EQ(why, "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(worms[i].in_game, 1) << i;
    EXPECT_EQ(worms[2].keyl, 44);
    EXPECT_EQ(worms[3].in_game, 0);
    EXPECT_EQ(worms[3].keyr, 18);
    EXPECT_TRUE(is_computer(4));
    // For a computer worm the keys in the worm are the computer's own. The player's keys are set
    // aside in computer_slot, which is where the next check finds the 49.
    EXPECT_EQ(worms[4].keyl, computer_left_key(4));
    EXPECT_EQ(computer_slot[4].human_keyr, 49);
    const int picked[] = {1, 2, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(choices[i]->cur_opt, picked[i]) << i;
    // Compares the whole text, so the heading, the key names and the spacing must also come out
    // exactly as in the fixture.
    EXPECT_EQ(settings_text(worms), old);
}

TEST_F(KeptSettings, AComputerWormComesBackAComputerWormWithItsPlayersKeysKept)
{
    playertype worms[max_players] = {};
    worms[2].keyl = 36;
    worms[2].keyr = 38;
    // Toggling puts the computer's keys into the worm and sets the player's 36 and 38 aside. The
    // text must carry the player's keys plus the word computer, since the computer's keys follow
    // from the slot number.
    toggle_computer(worms[2], 2);
    const std::string text = settings_text(worms);
    // computer_slot is global and would still say that the computer has slot 2 when the text is
    // read into `back`. Toggling again hands the slot back, so only the text can make it a
    // computer worm.
    toggle_computer(worms[2], 2);
    EXPECT_NE(text.find("\nworm 3 on 36 38 computer  # J, L\n"), std::string::npos) << text;

    playertype back[max_players] = {};
    std::string why;
    ASSERT_EQ(restore_settings(text, back, why), 0);
    EXPECT_TRUE(is_computer(2));
    EXPECT_EQ(back[2].in_game, 1);
    EXPECT_EQ(back[2].keyl, computer_left_key(2));
    EXPECT_EQ(back[2].keyr, computer_right_key(2));
    // Checks that the restore also refilled the set-aside keys: `back` started with zeros, so 36
    // and 38 can only have come from the text.
    toggle_computer(back[2], 2);
    EXPECT_EQ(back[2].keyl, 36) << "handed back, the worm has its player's keys";
    EXPECT_EQ(back[2].keyr, 38);
}

// A slot's computer level is kept whether or not the computer has the worm
// now; the first level needs no line, so that a file of an earlier version,
// which has none, starts every slot there and is written back as it was.
TEST_F(KeptSettings, EveryComputerLevelIsKeptWithItsSlot)
{
    struct Case {
        int level;
        bool computer;
        const char* line;  // "" when the text has none
    };
    // Slot 1 is worm 2. Level 3 is the one written without a line, so its case expects none, and
    // the cases without a computer show that the level line does not depend on who steers the
    // worm.
    const Case cases[] = {
        {1, true, "\nworm 2 on 36 38 computer  # J, L\nworm 2 computer-level 1\n"},
        {2, false, "\nworm 2 off 36 38  # J, L\nworm 2 computer-level 2\n"},
        {3, true, ""},
        {4, true, "\nworm 2 on 36 38 computer  # J, L\nworm 2 computer-level 4\n"},
        {5, false, "\nworm 2 off 36 38  # J, L\nworm 2 computer-level 5\n"},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left in every slot, so that the five other slots are at
        // level 3 and add no level lines to the text.
        std::fill(std::begin(computer_slot), std::end(computer_slot), computer_slot_type{});
        playertype worms[max_players] = {};
        worms[1].keyl = 36;
        worms[1].keyr = 38;
        if (c.computer) toggle_computer(worms[1], 1);
        computer_slot[1].level = c.level;
        const std::string text = settings_text(worms);
        if (*c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        // Searches the whole text, so at level 3 no slot at all may have a level line.
        EXPECT_EQ(text.find("computer-level") != std::string::npos, *c.line != 0) << text;

        // Picks a level that is neither the case's own nor 3: 1 when the case uses 5, otherwise 5.
        // For level 4 all slots start at 5, and the restore must set slot 1 to 4 from its line and
        // the other slots to 3 for want of one.
        for (computer_slot_type& slot : computer_slot) slot.level = c.level == 5 ? 1 : 5;
        playertype back[max_players] = {};
        std::string why;
        ASSERT_EQ(restore_settings(text, back, why), 0);
        EXPECT_EQ(why, "");
        for (int i = 0; i < max_players; ++i) EXPECT_EQ(computer_slot[i].level, i == 1 ? c.level : 3) << c.level;
        EXPECT_EQ(is_computer(1), c.computer ? 1 : 0);
        EXPECT_EQ(settings_text(back), text);
    }
}

TEST_F(KeptSettings, CommentsBlankLinesSpacesAndOrderDoNotMatter)
{
    // The worms run backwards, the options are out of their written order, a line ends in a tab
    // and a carriage return, and the last line has no line break. The version is still the first
    // line with content, which the reader insists on.
    const std::string text =
        "\n  kivo-settings   1   # the version\n"
        "speed slow\ngap-size large\n\n"
        "worm 6 on 1 255\nworm 5 off 0 0\nworm 4 off 0 0\nworm 3 off 0 0\nworm 2 off 0 0\nworm 1 off 0 0\n"
        "gap-spacing close\t\r\n# the end\nhole-points none";
    playertype worms[max_players] = {};
    std::string why;
    ASSERT_EQ(restore_settings(text, worms, why), 0);
    EXPECT_EQ(why, "");
    EXPECT_EQ(worms[5].in_game, 1);
    // 255 is the highest key code accepted; 256 is refused in the next test.
    EXPECT_EQ(worms[5].keyr, 255);
    EXPECT_EQ(data2_2.cur_opt, 0);
    EXPECT_EQ(data2_3.cur_opt, 0);
    EXPECT_EQ(data2_4.cur_opt, 2);
}

// A text is used as far as it can be trusted: what it has no line for, or no
// line that can be trusted, takes its default, and the lines of a newer
// version are written back after this version's own, as they were.
TEST_F(KeptSettings, ATextIsUsedAsFarAsItCanBeTrusted)
{
    const std::string good = sample_text();
    const std::string heading = good.substr(0, good.find("kivo-settings"));
    const std::string defaults = heading +
                                 "kivo-settings 1\nworm 1 off 0 0\nworm 2 off 0 0\nworm 3 off 0 0\nworm 4 off 0 0\n"
                                 "worm 5 off 0 0\nworm 6 off 0 0\n"
                                 "hole-points none\nspeed normal\ngap-spacing normal\ngap-size normal\n";
    // What is written when worm 1's line is missing or refused: the worm falls back as a whole, so
    // one bad key also costs it the good key and its place in play.
    const std::string worm_1_off = with(good, "worm 1 on 30 32  # A, D", "worm 1 off 0 0");
    const std::string worm_form =
        "a worm line is: worm 1 to 6, on or off, two key codes, and computer for a computer worm";
    // `text` is restored and the settings are then written again: `written` is that second text
    // and `why` the reason given. A refused line still counts as a usable text, so the return
    // value is 0 throughout.
    struct Case {
        const char* what;
        std::string text;
        std::string written;
        std::string why;  // the unused lines
    };
    const Case cases[] = {
        // Lines missing.
        {"only the version", "kivo-settings 1\n", defaults, ""},
        {"no worm 1, no speed", with(with(good, "worm 1 on 30 32  # A, D\n", ""), "speed frantic\n", ""),
         with(worm_1_off, "speed frantic", "speed normal"), ""},
        {"cut short", good.substr(0, good.find("speed")), with(with(good, "speed frantic", "speed normal"),
                                                              "gap-spacing far-apart\ngap-size small",
                                                              "gap-spacing normal\ngap-size normal"), ""},
        // A newer version's lines.
        {"unknown lines", with(good, "worm 2 off", "worm 1 level 4  # hard\nworm 2 off") + "sound-volume 7\n",
         good + "worm 1 level 4  # hard\nsound-volume 7\n", ""},
        {"newer version", with(good, "kivo-settings 1", "kivo-settings 2") + "sound-volume 7\n",
         with(good, "kivo-settings 1", "kivo-settings 2") + "sound-volume 7\n", ""},
        {"much newer", "kivo-settings 999999999\nworm 1 on 30 32\nworm 2 colour red\n",
         with(with(defaults, "kivo-settings 1", "kivo-settings 999999999"), "worm 1 off 0 0",
              "worm 1 on 30 32  # A, D") +
             "worm 2 colour red\n",
         ""},
        // Damaged lines.
        {"no such key", with(good, "worm 1 on 30 32", "worm 1 on 30 256"), worm_1_off,
         "line 5 (no key has the code 256)"},
        {"a key that is no number", with(good, "worm 1 on 30 32", "worm 1 on A 32"), worm_1_off,
         "line 5 (no key has the code A)"},
        {"a negative key", with(good, "worm 1 on 30 32", "worm 1 on -3 32"), worm_1_off,
         "line 5 (no key has the code -3)"},
        {"worm 7", with(good, "worm 1 on", "worm 7 on"), worm_1_off, "line 5 (" + worm_form + ")"},
        {"worm 0", with(good, "worm 1 on", "worm 0 on"), worm_1_off, "line 5 (" + worm_form + ")"},
        {"a key short", with(good, "worm 1 on 30 32", "worm 1 on 30"), worm_1_off, "line 5 (" + worm_form + ")"},
        {"a word too many", with(good, "worm 1 on 30 32", "worm 1 on 30 32 robot"), worm_1_off,
         "line 5 (" + worm_form + ")"},
        {"a worm twice", with(good, "worm 2 off", "worm 1 off"), good, "line 6 (worm 1 twice)"},
        {"no such choice", with(good, "speed frantic", "speed ludicrous"), with(good, "speed frantic", "speed normal"),
         "line 12 (no such choice for speed)"},
        {"a word too many for a choice", with(good, "speed frantic", "speed frantic frantic"),
         with(good, "speed frantic", "speed normal"), "line 12 (no such choice for speed)"},
        {"an option twice", with(good, "speed frantic", "speed frantic\nspeed slow"), good, "line 13 (speed twice)"},
        {"a version twice", good + "kivo-settings 1\n", good, "line 15 (kivo-settings twice)"},
        {"no such level", good + "worm 2 computer-level 6\nworm 3 computer-level hard\n", good,
         "line 15 (no such choice for worm 2 computer-level); line 16 (no such choice for worm 3 computer-level)"},
        {"a level twice", good + "worm 2 computer-level 4\nworm 2 computer-level 5\n",
         with(good, "worm 2 off 0 0\n", "worm 2 off 0 0\nworm 2 computer-level 4\n"),
         "line 16 (worm 2 computer-level twice)"},
        {"many", good + "speed 1\nspeed 2\nspeed 3\nspeed 4\nspeed 5\n", good,
         "line 15 (speed twice); line 16 (speed twice); line 17 (speed twice); and 2 more"},
    };
    for (const Case& c : cases) {
        // Starts each option at index 2, wrapped to stay valid (2 % 2 = 0). Speed, gap spacing and
        // gap size thus start away from normal, and a missing line must bring the default rather
        // than leave the old choice.
        for (DataChoice* d : choices) d->cur_opt = 2 % d->num_opt;
        std::fill(std::begin(computer_slot), std::end(computer_slot), computer_slot_type{});
        playertype worms[max_players] = {};
        // Worm 3 is off in every expected text, so a restore must switch it off even where the
        // text has no line for it.
        worms[2].in_game = 1;
        std::string why;
        ASSERT_EQ(restore_settings(c.text, worms, why), 0) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(settings_text(worms), c.written) << c.what;
    }
}

TEST_F(KeptSettings, ATextThatIsNotKivosSettingsChangesNothing)
{
    const std::string good = sample_text();
    // Version 2 with an unknown line, so that the state to be protected includes a newer version
    // number and a line that only restore_settings remembers.
    const std::string newer = with(good, "kivo-settings 1", "kivo-settings 2") + "sound-volume 7\n";
    struct Case {
        std::string text;
        const char* why;
    };
    // The version must be the first line with content and lie between 1 and 999999999. A reason
    // names the line that broke this, and a text with no content at all gets no line number. One
    // text is built with an explicit length of 10 because it ends in NUL bytes, which a plain
    // literal would cut off.
    const Case cases[] = {
        {"", "not kivo's settings"},
        {"# only a comment\n\n", "not kivo's settings"},
        {"\x01\x02\xff\n", "line 1: not kivo's settings"},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "line 1: not kivo's settings"},
        {with(good, "kivo-settings 1", "kivo-settings 0"), "line 4: not kivo's settings"},
        {with(good, "kivo-settings 1", "kivo-settings 1000000000"), "line 4: not kivo's settings"},
        {with(good, "kivo-settings 1\n", ""), "line 4: not kivo's settings"},
        {"worm 1 on 30 32\nkivo-settings 1\n", "line 1: not kivo's settings"},
    };
    for (const Case& c : cases) {
        playertype worms[max_players] = {};
        std::string why;
        // Fills the worms, the options and the remembered lines afresh for each case, so that
        // `before` has something that a wrongly accepted text would change.
        ASSERT_EQ(restore_settings(newer, worms, why), 0);
        const std::string before = settings_text(worms);
        EXPECT_EQ(restore_settings(c.text, worms, why), 1) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        EXPECT_EQ(settings_text(worms), before) << c.text << ": the worms, the options and the newer lines stay";
    }
}

TEST_F(KeptSettings, ANewerVersionsLinesAreKeptAsFarAsTheFileCanHoldThem)
{
    std::string text = "kivo-settings 2\n";
    // The lines come to 10 × 10 + 90 × 11 + 240 × 12 = 3970 bytes, 3986 with the version. That
    // fits as input, but the written text adds the heading, worms and options, so the space left
    // for these lines is smaller.
    for (int i = 0; i < 340; ++i) text += "extra-" + std::to_string(i) + " 1\n";
    ASSERT_LE(text.size(), config::longest_text);
    playertype worms[max_players] = {};
    std::string why;
    ASSERT_EQ(restore_settings(text, worms, why), 0);
    const std::string written = settings_text(worms);
    EXPECT_LE(written.size(), config::longest_text);
    // The longest of these lines has 12 bytes. If 12 or more were still free, another line would
    // have fitted and was dropped too early.
    EXPECT_GT(written.size() + std::string("extra-339 1\n").size(), config::longest_text) << "as many as fit";
    const size_t kept_from = written.find("\nextra-0 1\n");
    ASSERT_NE(kept_from, std::string::npos) << written;
    const std::string kept = written.substr(kept_from + 1);
    // The kept lines end the written text, so comparing them with an equally long stretch of the
    // input shows that none is skipped, reordered or cut, except at the very end.
    EXPECT_EQ(kept, text.substr(text.find("extra-0"), kept.size())) << "the first of them, in order";
}

using kivo_test::read_text;

// Counts the entries directly in `dir`, subdirectories included but not what is in them. The tests
// use it to notice a temporary file left beside the settings.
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
    // Lowers only the soft limit. The hard limit keeps its old value, since an unprivileged
    // process could not raise that again afterwards.
    const rlimit small{1000, old_limit.rlim_max};
    // Going past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with EFBIG instead, so this must come before the limit is set.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    // 5000 bytes against a limit of 1000, so the write can begin but not finish.
    const std::string why = config::write_whole(file, std::string(5000, 'x'));
    // The limit holds for the whole process, so it is lifted before any check can write output,
    // and before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(why, "cannot write " + file + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read_text(file), "second\n");
    EXPECT_EQ(files_in(dir + "/new"), 1) << "the unfinished file is gone";

    EXPECT_NE(config::write_whole(file + "/below", "x"), "") << "a file where a directory must be";
    EXPECT_EQ(read_text(file), "second\n");
}

TEST(WriteWhole, TheSettingsAreTheUsersAlone)
{
    const std::string file = kivo_test::make_temp_dir() + "/kivo.cfg";
    struct Case {
        mode_t umask;
        unsigned old_mode;  // 0: no file yet
    };
    // The result must be 0600 whatever the umask and the old file say. A umask of 0 must not open
    // the file to others, and 0277 would turn a requested 0600 into 0400, so the mode cannot rest
    // on creation alone. An old file's 0644 or 0666 must not carry over, and one of 0400, which
    // its owner may not write, must still be replaced.
    for (const Case c : {Case{022, 0}, Case{0, 0}, Case{0277, 0}, Case{022, 0644}, Case{077, 0666}, Case{022, 0400}}) {
        fs::remove(file);
        if (c.old_mode) {
            std::ofstream(file) << "old\n";
            // Sets the exact mode after creation, because the mode the stream creates the file
            // with is cut down by the umask.
            fs::permissions(file, static_cast<fs::perms>(c.old_mode));
        }
        const mode_t old_umask = umask(c.umask);
        const std::string why = config::write_whole(file, "kept\n");
        // The umask belongs to the process. It is put back before the ASSERT below, which leaves
        // the test at once when it fails.
        umask(old_umask);
        ASSERT_EQ(why, "") << std::oct << c.umask << " " << c.old_mode;
        EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0600u) << std::oct << "umask " << c.umask << ", old file " << c.old_mode;
        EXPECT_EQ(read_text(file), "kept\n");
    }
}

}  // namespace
