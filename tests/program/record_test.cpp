#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/kivo_run.h"

namespace {

using kivo_test::Picture;
using kivo_test::Script;

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Worms 0 and 1 on A/D and J/L, "Go worms!", worm 1 turning in the first
// round, pictures during the match.
Script match_script()
{
    Script s;
    s.tap(57).tap(28).tap(30).tap(32).tap(205).tap(57).tap(28).tap(36).tap(38).tap(208).tap(28);
    s.wait(2500).press(38).release(38, 700);
    for (int i = 0; i < 6; ++i) s.shot("s" + std::to_string(i), 2000);
    return s;
}

kivo_test::Run replay(const std::string& recording)
{
    return kivo_test::run_kivo(recording);
}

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
    EXPECT_NE(recording.find(" bytes E0 4D\n"), std::string::npos) << "a prefixed key on one line: " << recording;
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ biostime [0-9]+\n"))) << recording;
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n[0-9.]+ close\n$"))) << "it ends with the close";

    const auto again = replay(recording);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, original.out);
    EXPECT_TRUE(same_shots(original, again));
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
    while (std::regex_search(rest, m, reading)) {
        shifted += m.prefix().str() + "biostime " + std::to_string(std::stol(m[1]) + 1);
        rest = m.suffix();
    }
    shifted += rest;
    ASSERT_NE(shifted, recorded);
    EXPECT_FALSE(same_shots(original, replay(shifted))) << "the worms start elsewhere";
}

TEST(Recording, ACloseInTheMiddleIsRecordedWhereItCame)
{
    const std::string rec = kivo_test::make_temp_dir() + "/rec.txt";
    Script s;
    s.tap(208).shot("menu", 500);
    const auto original = kivo_test::run_kivo(s.text() + "9000 close\n", {"--record", rec});
    ASSERT_EQ(original.status, 0) << original.err;
    const std::string recording = read_text(rec);
    EXPECT_NE(recording.find("\n9000 close\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\n" + std::to_string(s.now_ms()) + " shot menu\n"), std::string::npos) << recording;
}

}  // namespace
