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

    // Worm 0 there, steered by the computer at `level` (0: by nobody).
    static playertype& place(int x, int y, double angle, int level)
    {
        playertype& p = kivo_test::place_worm(0, x, y, angle);
        if (level == 0) return p;
        toggle_computer(p, 0);
        computer_slot[0].level = level;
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

TEST_F(ComputerWorm, FacingAWallTurnsAwayFromItAtEveryLevel)
{
    struct Case {
        const char* wall;
        int x, y;
        double angle;
    };
    // Each 60 pixels from the wall it heads for: as far as a beginner, who
    // sees where the worm heads only once it has moved and is slow to react,
    // needs.
    const Case cases[] = {
        {"right", 491, 240, 0}, {"left", 70, 240, 180}, {"top", 280, 70, 90}, {"bottom", 280, 410, 270},
        {"corner", 491, 70, 45},
    };
    for (const Case& c : cases) {
        start_over();
        place(c.x, c.y, c.angle, 0);
        EXPECT_LT(frames_alive(170), 170) << c.wall << ": a worm that does not turn crashes";
        for (int level = lowest_level; level <= master_level; ++level) {
            start_over();
            place(c.x, c.y, c.angle, level);
            EXPECT_EQ(frames_alive(1500), 1500) << c.wall << ", level " << level;
        }
    }
}

TEST_F(ComputerWorm, GoesThroughAGapItCanReachOutOfASmallBoxAtTheTopLevels)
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
    for (const Case& c : cases)
        for (int level : {master_level - 1, master_level}) {
            start_over();
            build_box();
            const playertype& p = place(240, 230, c.angle, level);
            int f = 0;
            while (f < 1500 && p.alive && p.xpos < 290) {
                UpdateScreen();
                ++f;
            }
            EXPECT_EQ(p.alive, 1) << c.heading << ", level " << level;
            EXPECT_GE(p.xpos, 290) << c.heading << ", level " << level << ": out through the gap";
            EXPECT_GT(frames_alive(300), 299) << c.heading << ", level " << level << ": and on into the open";
        }
}

// Small versions of the tournaments the closing figures come from.
using ComputerTournament = kivo_test::FreshGame;

TEST_F(ComputerTournament, BeatsAStraightWormAndEndsItsRounds)
{
    using kivo_test::Kind;
    using kivo_test::Steering;
    const Steering computer{Kind::computer, master_level}, random_worm{Kind::random};
    kivo_test::Tournament straight;
    straight.slots = {computer, Steering{Kind::straight}};
    straight.matches = 10;
    const auto against_straight = kivo_test::play_tournament(straight);
    EXPECT_EQ(against_straight.slots[0].match_wins, 10);

    kivo_test::Tournament three;
    three.slots = {computer, computer, computer};
    three.matches = 12;
    three.single_rounds = true;
    three.seed = 2;
    const auto computers = kivo_test::play_tournament(three);
    EXPECT_EQ(computers.unfinished_rounds, 0);
    int winning_slots = 0;
    for (const auto& s : computers.slots) winning_slots += s.round_wins > 0;
    EXPECT_GT(winning_slots, 1) << "the same slot does not always win";

    kivo_test::Tournament random;
    random.slots = {computer, random_worm, random_worm, random_worm, random_worm, random_worm};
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
