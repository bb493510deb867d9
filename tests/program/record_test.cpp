// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of recording and replaying sessions, on the real program.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/kivo_run.h"
#include "support/screen_text.h"

namespace {

using kivo_test::Picture;
using kivo_test::Script;

using kivo_test::read_text;

// Worms 0 and 1 on A/D and J/L, "Go worms!", worm 1 turning in the first
// round, pictures during the match.
Script match_script()
{
    // The pictures must be named s0 to s5, because same_shots looks them up by those names; a
    // seventh picture here would go uncompared.
    Script s;
    s.start_match(2);
    s.wait(2500).press(38).release(38, 700);
    for (int i = 0; i < 6; ++i) s.shot("s" + std::to_string(i), 2000);
    return s;
}

// A recording is itself valid script text, so it goes straight in as the script. No --record is
// passed, so a replay started here leaves no second recording.
kivo_test::Run replay(const std::string& recording)
{
    return kivo_test::run_kivo(recording);
}

// A picture missing from either run counts as a difference, so a run that stopped early cannot
// pass as equal. The palettes are compared too, since equal pixel indices can still show different
// colours.
bool same_shots(const kivo_test::Run& a, const kivo_test::Run& b)
{
    for (int i = 0; i < 6; ++i) {
        Picture pa, pb;
        const std::string name = "s" + std::to_string(i);
        if (!a.shot(name, pa) || !b.shot(name, pb) || pa.pixels != pb.pixels || pa.palette != pb.palette) return false;
    }
    return true;
}

TEST(Recording, AHeadlessSessionReplaysFromItsRecording)
{
    const std::string rec = kivo_test::make_temp_dir() + "/rec.txt";
    const auto original = kivo_test::run_kivo(match_script().text(), {"--record", rec});
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string recording = read_text(rec);
    // Both bytes must stand in one event: the E0 prefix means nothing without the code after it.
    EXPECT_NE(recording.find(" bytes E0 4D\n"), std::string::npos) << "a prefixed key on one line: " << recording;
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ biostime [0-9]+\n"))) << recording;
    // The time may carry a decimal point, and the $ ties the close to the end of the text, so no
    // event may follow it.
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ close\n$"))) << "it ends with the close";

    const auto again = replay(recording);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, original.out);
    EXPECT_TRUE(same_shots(original, again));
}

TEST(Recording, ASessionWithComputerWormsReplaysByteIdentical)
{
    // Worms 0 and 1 handed to the computer (C), "Go worms!", pictures of a
    // match that they play alone.
    Script s;
    s.tap(46).tap(205).tap(46).tap(208).tap(28);
    s.wait(2500);
    for (int i = 0; i < 6; ++i) s.shot("s" + std::to_string(i), 4000);
    const std::string dir = kivo_test::make_temp_dir();
    const auto original = kivo_test::run_kivo(s.text(), {"--record", dir + "/rec.txt"});
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string recording = read_text(dir + "/rec.txt");
    // The pattern covers presses 6E to 79 and their releases, which are the same codes plus 80
    // hex: 6E gives EE and 79 gives F9.
    EXPECT_FALSE(std::regex_search(recording, std::regex(" E0 (6[EF]|7[0-9]|E[EF]|F[0-9])")))
        << "the computer's own keys are not recorded: " << recording;

    // The replay records as well, so the recording can be compared with itself after one pass
    // through the program.
    const auto again = kivo_test::run_kivo(recording, {"--record", dir + "/again.txt"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(same_shots(original, again));
    EXPECT_EQ(read_text(dir + "/again.txt"), recording) << "the replay records the same session again";
    Picture last;
    ASSERT_TRUE(again.shot("s5", last));
    // Two runs in which nothing moved would also match, so this counts points of palette index 16
    // or 20 in the last picture. Every second column and row is read, so 500 hits stand for
    // roughly 2000 pixels.
    int trail = 0;
    for (int y = 10; y <= 470; y += 2)
        for (int x = 10; x <= 551; x += 2) trail += last.at(x, y) == 16 || last.at(x, y) == 20;
    EXPECT_GT(trail, 500) << "the computer worms played";
}

TEST(Recording, ASessionWithComputerWormsAtEveryLevelReplaysByteIdentical)
{
    // Worms 1 and 2 start as computer worms at levels 1 and 5 from the
    // settings; on the worm row worms 3 to 5 are handed to the computer and
    // set to levels 2, 3 and 4 with - and +; "Go worms!".
    const std::string settings =
        "0 settings kivo-settings 1\n"
        "0 settings worm 1 on 0 0 computer\n0 settings worm 1 computer-level 1\n"
        "0 settings worm 2 on 0 0 computer\n0 settings worm 2 computer-level 5\n";
    Script s;
    // The expected labels show that C hands a worm over at level 3: one - makes the third worm 2,
    // the fourth stays at 3, and one + makes the fifth 4.
    s.tap(205).tap(205).tap(46).tap(53).tap(205).tap(46).tap(205).tap(46).tap(78).shot("row").tap(208).tap(28);
    s.wait(2500);
    for (int i = 0; i < 6; ++i) s.shot("s" + std::to_string(i), 3000);
    const std::string dir = kivo_test::make_temp_dir();
    const auto original = kivo_test::run_kivo(settings + s.text(), {"--record", dir + "/rec.txt"});
    ASSERT_EQ(original.status, 0) << original.err;
    Picture row;
    ASSERT_TRUE(original.shot("row", row));
    for (int worm = 0; worm < 5; ++worm) {
        const int level[] = {1, 5, 2, 3, 4};
        const std::string label = "CPU " + std::to_string(level[worm]);
        // The slots are 89 pixels apart, so the labels start at x = 52, 141, 230, 319 and 408.
        EXPECT_TRUE(kivo_test::shows_text(row, label, 52 + 89 * worm, 148)) << label;
    }
    const std::string recording = read_text(dir + "/rec.txt");
    EXPECT_NE(recording.find("\n0 settings worm 2 computer-level 5\n"), std::string::npos) << recording;
    // Scripts give key codes in decimal and recordings in hex: 53 is 35, and 78 in the next check
    // is 4E.
    EXPECT_NE(recording.find(" bytes 35\n"), std::string::npos) << "the - is recorded: " << recording;
    EXPECT_NE(recording.find(" bytes 4E\n"), std::string::npos) << "the + is recorded: " << recording;

    const auto again = kivo_test::run_kivo(recording, {"--record", dir + "/again.txt"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, original.out);
    EXPECT_TRUE(same_shots(original, again));
    EXPECT_EQ(read_text(dir + "/again.txt"), recording) << "the replay records the same session again";

    // Started from the first level in every slot, the same keys play another match.
    const auto at_first_levels =
        kivo_test::run_kivo(std::regex_replace(recording, std::regex("0 settings worm . computer-level .\n"), ""));
    // Only the computer-level lines were cut. The lines that make worms 1 and 2 computer worms,
    // the keys and the tick readings stayed, so a difference comes from the levels.
    EXPECT_FALSE(same_shots(original, at_first_levels)) << "the replay played the recorded levels";
}

TEST(Recording, TheRecordedTickReadingsSeedTheRounds)
{
    const std::string rec = kivo_test::make_temp_dir() + "/rec.txt";
    const auto original = kivo_test::run_kivo(match_script().text(), {"--record", rec});
    ASSERT_EQ(original.status, 0) << original.err;
    // Another midnight: every reading one tick later.
    const std::string recorded = read_text(rec);
    std::smatch m;
    std::string shifted;
    std::string rest = recorded;
    const std::regex reading("biostime ([0-9]+)");
    // Each pass moves the text up to and including one reading into shifted, raised by one: "5
    // biostime 100" becomes "5 biostime 101". The match points into rest, so its prefix and number
    // must be used before rest is overwritten with the suffix.
    while (std::regex_search(rest, m, reading)) {
        shifted += m.prefix().str() + "biostime " + std::to_string(std::stol(m[1]) + 1);
        rest = m.suffix();
    }
    // What follows the last reading, including the close, still has to be carried over.
    shifted += rest;
    // Without a reading in the recording the loop changes nothing, and the comparison below would
    // prove nothing about the ticks.
    ASSERT_NE(shifted, recorded);
    EXPECT_FALSE(same_shots(original, replay(shifted))) << "the worms start elsewhere";
}

TEST(Recording, ACloseInTheMiddleIsRecordedWhereItCame)
{
    const std::string rec = kivo_test::make_temp_dir() + "/rec.txt";
    Script s;
    s.tap(208).shot("menu", 500);
    // The close is written by hand at a fixed time, well after the picture, so the recording can
    // be searched for exactly that time.
    const auto original = kivo_test::run_kivo(s.text() + "9000 close\n", {"--record", rec});
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string recording = read_text(rec);
    // The leading newline makes the whole line match, so a time such as 19000 would not do.
    EXPECT_NE(recording.find("\n9000 close\n"), std::string::npos) << recording;
    // now_ms() gives the script's clock after its last step, which is the time the picture was
    // asked for.
    EXPECT_NE(recording.find("\n" + std::to_string(s.now_ms()) + " shot menu\n"), std::string::npos) << recording;
}

}  // namespace
