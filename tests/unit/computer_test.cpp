// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the computer worms.
#include <gtest/gtest.h>

#include "computer/computer.h"
#include "game/kivo.h"
#include "input/kscan.h"
#include "platform/dos/svgacc.h"
#include "support/fresh_game.h"
#include "support/tournament.h"
#include "support/worm_place.h"

namespace {

constexpr int wall_colour = 40;
constexpr int trail_colour = 20;

// One worm in an empty play area, with no gap due for a long while; the
// round does not end with one worm left.
class ComputerWorm : public kivo_test::FreshGame {
protected:
    void SetUp() override { start_over(); }
    void TearDown() override
    {
        release_computer_keys();
        CloseKScanner();
    }

    // The game as loaded again, for each case of a test.
    static void start_over()
    {
        kivo_test::reset_game();
        res640();
        drwfillbox(MODE_SET, wall_colour, 0, 0, 639, 479);
        drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
        InitKScanner();
        game_settings = optionstype{0, 1, 1, 1};
        players = players_left = 2;
        play_vel = 0.55f;
        hcount = 5000;
        def_keys();
    }

    static playertype& place(int x, int y, double angle, bool computer)
    {
        playertype& p = kivo_test::place_worm(0, x, y, angle);
        if (computer) toggle_computer(p, 0);
        return p;
    }

    // Frames played until the worm crashed, at most `frames`.
    static int frames_alive(int frames)
    {
        int f = 0;
        while (f < frames && player[0].alive) {
            UpdateScreen();
            ++f;
        }
        return f;
    }
};

TEST_F(ComputerWorm, FacingAWallTurnsAwayFromIt)
{
    struct Case {
        const char* wall;
        int x, y;
        double angle;
    };
    // Each 40 pixels from the wall it heads for.
    const Case cases[] = {
        {"right", 511, 240, 0}, {"left", 50, 240, 180}, {"top", 280, 50, 90}, {"bottom", 280, 430, 270}, {"corner", 520, 41, 45},
    };
    for (const Case& c : cases) {
        start_over();
        place(c.x, c.y, c.angle, false);
        EXPECT_LT(frames_alive(120), 120) << c.wall << ": a worm that does not turn crashes";
        start_over();
        place(c.x, c.y, c.angle, true);
        EXPECT_EQ(frames_alive(1500), 1500) << c.wall;
    }
}

TEST_F(ComputerWorm, GoesThroughAGapItCanReachOutOfASmallBox)
{
    // A box of trail 5 pixels thick around (200, 190)-(280, 270) inside,
    // with a gap of 14 pixels in its right side.
    auto build_box = [] {
        drwfillbox(MODE_SET, trail_colour, 195, 185, 285, 275);
        drwfillbox(MODE_SET, empty_colour, 200, 190, 280, 270);
        drwfillbox(MODE_SET, gap_colour, 281, 223, 285, 236);
    };
    struct Case {
        const char* heading;
        double angle;
    };
    const Case cases[] = {{"at the gap", 0}, {"away from it", 180}, {"across", 90}};
    for (const Case& c : cases) {
        start_over();
        build_box();
        const playertype& p = place(240, 230, c.angle, true);
        int f = 0;
        while (f < 1500 && p.alive && p.xpos < 290) {
            UpdateScreen();
            ++f;
        }
        EXPECT_EQ(p.alive, 1) << c.heading;
        EXPECT_GE(p.xpos, 290) << c.heading << ": out through the gap";
        EXPECT_GT(frames_alive(300), 299) << c.heading << ": and on into the open";
    }
}

// Small versions of the tournaments the closing figures come from.
using ComputerTournament = kivo_test::FreshGame;

TEST_F(ComputerTournament, BeatsAStraightWormAndEndsItsRounds)
{
    using kivo_test::Steering;
    kivo_test::Tournament straight;
    straight.slots = {Steering::computer, Steering::straight};
    straight.matches = 10;
    const auto against_straight = kivo_test::play_tournament(straight);
    EXPECT_EQ(against_straight.slots[0].match_wins, 10);

    kivo_test::Tournament three;
    three.slots = {Steering::computer, Steering::computer, Steering::computer};
    three.matches = 12;
    three.single_rounds = true;
    three.seed = 2;
    const auto computers = kivo_test::play_tournament(three);
    EXPECT_EQ(computers.unfinished_rounds, 0);
    int winning_slots = 0;
    for (const auto& s : computers.slots) winning_slots += s.round_wins > 0;
    EXPECT_GT(winning_slots, 1) << "the same slot does not always win";

    kivo_test::Tournament random;
    random.slots = {Steering::computer, Steering::random, Steering::random, Steering::random, Steering::random, Steering::random};
    random.matches = 10;
    random.play_out = random.single_rounds = true;
    random.seed = 3;
    const auto against_random = kivo_test::play_tournament(random);
    int64_t random_frames = 0, random_rounds = 0;
    for (size_t i = 1; i < against_random.slots.size(); ++i) {
        random_frames += against_random.slots[i].frames_alive;
        random_rounds += against_random.slots[i].rounds;
    }
    EXPECT_GT(against_random.slots[0].frames_alive * random_rounds, 3 * random_frames * against_random.slots[0].rounds)
        << "a computer worm lasts three times as long as a random one";
}

}  // namespace
