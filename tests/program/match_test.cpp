// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of matches, on the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "support/kivo_run.h"
#include "support/score_panel.h"
#include "support/screen_text.h"
#include "support/wav.h"

namespace {

using kivo_test::Picture;
using kivo_test::Script;
using kivo_test::band_differs;
using kivo_test::shown_score;

TEST(MatchProgram, TwoWormsPlayAWholeMatchToTheWinner)
{
    // Worm 0 on A/D, worm 1 on J/L, "Go worms!"; nobody steers, so every
    // round ends with both worms running into the wall or a trail.
    Script s;
    s.start_match(2);
    s.shot("start", 3000);
    s.wait(20 * 60 * 1000).shot("win1").shot("win2", 150).tap(57, 100).shot("menu", 2500);
    const auto run = kivo_test::run_kivo(s.text());
    Picture start, win1, win2, menu;
    ASSERT_TRUE(run.shot("start", start)) << run.err;
    ASSERT_TRUE(run.shot("win1", win1));
    ASSERT_TRUE(run.shot("win2", win2));
    ASSERT_TRUE(run.shot("menu", menu));

    EXPECT_EQ(shown_score(start, 0), 0);
    EXPECT_EQ(shown_score(start, 1), 0);
    for (int w = 2; w < 6; ++w) EXPECT_EQ(shown_score(start, w), -1) << "worm " << w << " is not in the match";

    const int a = shown_score(win1, 0), b = shown_score(win1, 1);
    const int winner = a == 10 ? 0 : 1;
    EXPECT_EQ(std::max(a, b), 10) << "the match ends when a worm reaches 10 points";
    EXPECT_GE(std::min(a, b), 0);
    EXPECT_LE(std::min(a, b), 9);
    EXPECT_TRUE(band_differs(win1, win2, winner)) << "the winner's colours cycle";
    EXPECT_FALSE(band_differs(win1, win2, 1 - winner)) << "the loser's do not";
    for (int y = 10; y <= 470; y += 23)
        for (int x = 10; x <= 551; x += 17) ASSERT_EQ(win1.at(x, y), 7) << "the play area is wiped";

    EXPECT_TRUE(kivo_test::shows_centred(menu, "cursor left, right selects worm", 340)) << "Space leads back to the menu";
    EXPECT_EQ(run.status, 0);
}

TEST(MatchProgram, EscHeldOnTheWormRowStartsAMatchThatOnlyANewEscEnds)
{
    Script s;
    s.enable_worms(2);
    s.press(1).shot("playing", 2500).release(1, 100).shot("still", 1000).tap(1).shot("menu", 4000);
    const auto run = kivo_test::run_kivo(s.text());
    Picture playing, still, menu;
    ASSERT_TRUE(run.shot("playing", playing)) << run.err;
    ASSERT_TRUE(run.shot("still", still));
    ASSERT_TRUE(run.shot("menu", menu));
    for (const Picture* p : {&playing, &still}) {
        EXPECT_FALSE(kivo_test::shows_centred(*p, "cursor left, right selects worm", 340)) << "the match goes on";
        EXPECT_EQ(shown_score(*p, 0), 0);
        EXPECT_EQ(shown_score(*p, 1), 0);
    }
    EXPECT_TRUE(kivo_test::shows_centred(menu, "cursor left, right selects worm", 340)) << "a new Esc ends it";
}

// The first frame at or after `from` that is not silence, or -1.
long first_sound(const kivo_test::Pcm16& pcm, long from, long to)
{
    for (long i = std::max(from, 0L); i < std::min<long>(to, static_cast<long>(pcm.s.size())); ++i)
        if (pcm.s[static_cast<size_t>(i)] != 0) return i;
    return -1;
}

TEST(MatchProgram, TheStartSignalSoundsAfterTheRoundsOneSecondWait)
{
    Script s;
    s.tap(57).tap(205).tap(57).tap(208).tap(28);
    const long go_ms = s.now_ms();  // "Go worms!" is chosen as Enter comes up
    s.wait(4000).tap(1);
    const std::string wav = kivo_test::make_temp_dir() + "/out.wav";
    const auto run = kivo_test::run_kivo(s.text(), {"--audio-out", wav});
    kivo_test::Pcm16 pcm;
    ASSERT_TRUE(kivo_test::read_pcm16(wav, pcm)) << run.err;
    // Loading the playfield takes its 250 ms speaker tone above hearing and
    // the palette's two retraces; then the round's first step and one second.
    const long rate = pcm.rate, go = go_ms * rate / 1000;
    EXPECT_EQ(first_sound(pcm, go, go + rate * 1280 / 1000), -1) << "silence until the wait is over; go at " << go << " of " << rate;
    const long start = first_sound(pcm, go, go + 2 * rate);
    ASSERT_NE(start, -1) << "the start signal";
    EXPECT_LT(start - go, rate * 1320 / 1000) << "heard " << (start - go) * 1000 / rate << " ms after Go";
}

}  // namespace
