// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of a match's frames, heads, gaps and scores.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/kivo.h"
#include "input/kscan.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard_port.h"
#include "platform/dos/svgacc.h"
#include "support/fresh_game.h"
#include "support/key_presses.h"
#include "support/worm_place.h"

namespace {

// The game state as the program loads it, with the default options and an
// empty play area.
class Match : public kivo_test::FreshGame {
protected:
    void SetUp() override { start_over(); }

    // The same again, for each case of a test.
    static void start_over()
    {
        // The whole 640 by 480 screen is painted in colour 40 before the play area is cleared, so
        // whatever lies outside the play area is neither free nor a gap. The wipe test relies on
        // this to see that nothing beyond the edges was touched.
        kivo_test::reset_game();
        res640();
        drwfillbox(MODE_SET, 40, 0, 0, 639, 479);
        drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
        game_settings = optionstype{0, 1, 1, 1};
        def_keys();
    }

    // The lengths of the gaps and solid stretches over `frames` frames.
    static std::vector<int> stretches(int frames, int gap_state)
    {
        // A stretch is stored when the next one begins, so the one still running at the last frame
        // is dropped rather than reported too short. With run at 0 the first frame stores nothing.
        // If inhole goes 0, 1, 1, 0, asking for gaps gives {2} and asking for solid stretches
        // gives {1}.
        std::vector<int> runs;
        int run = 0, previous = -1;
        for (int f = 0; f < frames; ++f) {
            UpdateScreen();
            if (inhole != previous && run > 0) {
                if (previous == gap_state) runs.push_back(run);
                run = 0;
            }
            previous = inhole;
            ++run;
        }
        return runs;
    }
};

TEST_F(Match, GapLengthsCycleForEverySize)
{
    struct Case {
        int hole_size;
        std::vector<int> gaps;  // after the program's first gap of two frames
    };
    // After the first gap the lengths repeat in threes, 5 frames apart, so the fifth entry equals
    // the second: 16, 21, 26, then 16 again. Size 7 lies outside the sizes 0 to 2 and must behave
    // like size 1.
    const Case cases[] = {{0, {2, 11, 16, 21, 11}}, {1, {2, 16, 21, 26, 16}}, {2, {2, 36, 41, 46, 36}}, {7, {2, 16, 21, 26, 16}}};
    for (const Case& c : cases) {
        start_over();
        game_settings.hole_size = c.hole_size;
        // 1000 frames are enough for five finished gaps. Even size 2 with the widest solid
        // stretches, 201 frames, needs 1 + 2 + 4 * 201 + 36 + 41 + 46 + 36 = 966.
        const std::vector<int> gaps = stretches(1000, 1);
        // This has to stop the test when gaps are missing, because the next line forms an iterator
        // that far into the vector.
        ASSERT_GE(gaps.size(), c.gaps.size());
        EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + static_cast<long>(c.gaps.size())), c.gaps) << c.hole_size;
    }
}

TEST_F(Match, SolidStretchesForEverySpacing)
{
    struct Case {
        int hole_spacing, solid;
    };
    // Spacing -3 is out of range and must give the same 151 frames as spacing 1.
    const Case cases[] = {{0, 201}, {1, 151}, {2, 121}, {-3, 151}};
    for (const Case& c : cases) {
        start_over();
        game_settings.hole_spacing = c.hole_spacing;
        const std::vector<int> solid = stretches(1200, 0);
        // The indexing below needs three finished stretches: the single opening frame and two of
        // full length.
        ASSERT_GE(solid.size(), 3u);
        EXPECT_EQ(solid[0], 1) << "the program's first frame is solid, the second starts a gap";
        EXPECT_EQ(solid[1], c.solid);
        EXPECT_EQ(solid[2], c.solid);
    }
}

TEST_F(Match, ARoundThatEndsInAGapStartsTheNextInsideIt)
{
    game_settings.hole_size = 1;
    // One solid frame, a gap of 2 and 151 solid frames make 154, so frame 155 opens the 16-frame
    // gap and frame 160 is its sixth.
    for (int f = 0; f < 160; ++f) UpdateScreen();  // into the first long gap
    ASSERT_EQ(inhole, 1);
    const int left = lcount;
    // Starting a round sets up the variables but leaves inhole and lcount alone. The next frame
    // therefore takes one more from the running gap instead of beginning a solid stretch.
    init_vars();
    EXPECT_EQ(hcount, 1);
    UpdateScreen();
    EXPECT_EQ(inhole, 1);
    EXPECT_EQ(lcount, left - 1);
}

TEST_F(Match, SpeedUpsComeEverySeventhGapEndUntilTheStepReachesOne)
{
    struct Case {
        int speed;
        int speed_ups;
        float final;
    };
    // In 32-bit floats 0.4 ends one step above 1.0 and 0.55 one step above 1.05.
    const Case cases[] = {{0, 6, std::nextafter(1.0f, 2.0f)}, {1, 5, std::nextafter(1.05f, 2.0f)}, {2, 3, 1.0f}};
    for (const Case& c : cases) {
        start_over();
        game_settings.speed = c.speed;
        // Short gaps and short solid stretches keep the run quick: about 121 + 16 frames for a gap
        // end, so 70 of them come after some 9600 frames, far below the limit of 60000.
        game_settings.hole_spacing = 2;
        game_settings.hole_size = 0;
        // The options must be set before this call, since the starting step read into play_vel
        // below depends on the speed.
        init_vars();
        int speed_ups = 0;
        float before = play_vel;
        int gap_ends = 0;
        // Seventy gap ends leave room for ten speed-ups, more than the six expected at most, so a
        // step that went on growing past one would be noticed.
        for (int f = 0; f < 60000 && gap_ends < 70; ++f) {
            const int was_in_hole = inhole;
            UpdateScreen();
            // The gap end is counted before play_vel is compared, because both change within the
            // same frame: at a speed-up the seventh end must already be included.
            if (was_in_hole && !inhole) ++gap_ends;
            if (play_vel != before) {
                ++speed_ups;
                EXPECT_EQ(gap_ends % 7, 0) << "speed-up at gap end " << gap_ends;
                before = play_vel;
            }
        }
        EXPECT_EQ(speed_ups, c.speed_ups) << "speed " << c.speed;
        EXPECT_EQ(play_vel, c.final) << "speed " << c.speed;
        // The loop stops right at gap end 70, a multiple of seven, so the count has just been
        // restarted.
        EXPECT_EQ(speed_hole_count, 0) << "every seventh gap end restarts the count";
    }
}

TEST_F(Match, HeadingsWrapAroundAtTheTurns)
{
    struct Case {
        double start;
        bool left;
        double after;
    };
    // A turn is 2 degrees a frame, added for left and taken off for right, and the result is
    // brought back into one circle: 358 + 2 gives 0, 1 - 2 gives 359, and a start at 400 gives 402
    // - 360 = 42.
    const Case cases[] = {{358, true, 0}, {0, false, 358}, {400, true, 42}, {180, true, 182}, {1, false, 359}};
    for (const Case& c : cases) {
        start_over();
        playertype& p = kivo_test::place_worm(0, 300, 240, c.start);
        players = players_left = 2;
        kivo_test::place_worm(1, 100, 100, 0);
        p.keyl = 30;
        p.keyr = 32;
        // The key state is written straight into the array, without keyboard events, so the angle
        // after one UpdateScreen shows exactly one frame's turn.
        keys[c.left ? 30 : 32] = 1;
        UpdateScreen();
        EXPECT_DOUBLE_EQ(p.angle, c.after) << c.start;
    }
    start_over();
    playertype& both = kivo_test::place_worm(0, 300, 240, 90);
    kivo_test::place_worm(1, 100, 100, 0);
    players = players_left = 2;
    both.keyl = 30;
    both.keyr = 32;
    keys[30] = keys[32] = 1;
    UpdateScreen();
    EXPECT_DOUBLE_EQ(both.angle, 90) << "both keys cancel out";
}

TEST_F(Match, OwnHeadShapesAreExemptAndOtherObstaclesStop)
{
    playertype& p = kivo_test::place_worm(0, 200, 200, 0);
    p.lastx = 201;  // the newest head one pixel to the right
    // The new head at 202 spans x 200 to 204, so this pixel does get tested. It is let through
    // because the head at 201 spans 199 to 203, although the colour is not the worm's own.
    drwpoint(MODE_SET, 20, 203, 200);  // another worm's colour inside the newest shape
    drwpoint(MODE_SET, 16, 199, 200);  // the worm's own colour inside an older shape
    EXPECT_EQ(draw_diamond(202, 200, 2, &p), 1);
    EXPECT_EQ(getpoint(203, 200), 16) << "overdrawn in the worm's colour";
    EXPECT_EQ(getpoint(202, 202), 16);

    // A pixel outside the four shapes that is neither free nor a gap.
    struct Case {
        int ox, oy;         // obstacle offset from the new head
        int drawn;          // pixels of the new head drawn before the hit
    };
    // A head of width 2 has 1 + 4 + 8 = 13 pixels, tested and drawn one by one. A hit ends the
    // drawing but leaves the pixels already drawn, so the count tells how far it got; at the
    // centre that is none.
    const Case cases[] = {{0, 0, 0}, {1, 0, 3}, {0, 2, 8}};
    for (const Case& c : cases) {
        start_over();
        playertype& q = kivo_test::place_worm(0, 100, 100, 0);
        drwpoint(MODE_SET, 41, 110 + c.ox, 100 + c.oy);
        EXPECT_EQ(draw_diamond(110, 100, 2, &q), 0);
        int drawn = 0;
        // The counted square surrounds the new head alone. The worm's old head at 100 reaches only
        // to x 102, and the obstacle has colour 41, so neither adds to the count.
        for (int y = 95; y <= 105; ++y)
            for (int x = 105; x <= 115; ++x) drawn += getpoint(x, y) == 16;
        EXPECT_EQ(drawn, c.drawn) << c.ox << "," << c.oy;
    }
    // The screen still holds the last case, with the obstacle two pixels below the centre.
    EXPECT_EQ(getpoint(110, 100), 16) << "centre drawn";
    EXPECT_EQ(getpoint(109, 100), 16) << "left 1 drawn";
    EXPECT_EQ(getpoint(110, 99), 16) << "up 1 drawn";
    EXPECT_EQ(draw_diamond(110, 100, 0, &player[0]), 0) << "width 0 draws nothing";
}

TEST_F(Match, AGapTouchedAndLeftGivesTheBonus)
{
    players = players_left = 2;
    game_settings.hole_points = 1;
    kivo_test::place_worm(1, 400, 400, 0);
    playertype& p = kivo_test::place_worm(0, 100, 100, 0);  // heading right
    // Another worm's gap, three pixels thick, ahead of the head.
    drwfillbox(MODE_SET, gap_colour, 104, 95, 106, 105);
    int bonus_step = -1;
    // The loop ends at the first step that raises the score. bonus_step stays -1 if none does, and
    // the check after the loop also refuses a bonus in step 0, before the worm could have crossed
    // anything.
    for (int step = 0; step < 30 && bonus_step < 0; ++step) {
        const int before = p.score;
        draw(0);
        if (p.passing_hole) {
            // The head reaches two pixels beyond lastx, so the gap at 104 can be touched from
            // lastx 102 on and not earlier.
            EXPECT_GE(p.lastx + 2, 104);
        }
        if (p.score > before) bonus_step = step;
    }
    EXPECT_GT(bonus_step, 0);
    EXPECT_EQ(p.score, 1);
    EXPECT_EQ(p.alive, 1) << "gaps do not stop a worm";
    EXPECT_EQ(p.passing_hole, 0);
    EXPECT_EQ(p.last_passing_hole, 0);
}

TEST_F(Match, TheWormsOwnGapBehindItsHeadIsNoPassage)
{
    players = players_left = 2;
    kivo_test::place_worm(1, 400, 400, 0);
    playertype& p = kivo_test::place_worm(0, 100, 100, 0);
    // Set by hand, and draw is called directly instead of through UpdateScreen, so the worm stays
    // in one gap along its whole path.
    inhole = 1;
    for (int step = 0; step < 40; ++step) {
        draw(0);
        EXPECT_EQ(p.passing_hole, 0) << step;
    }
    EXPECT_EQ(getpoint(110, 100), gap_colour) << "the gap behind the head";
    EXPECT_EQ(getpoint(p.lastx, p.lasty), 16) << "only the head in the worm's colour";
}

TEST_F(Match, SeveralWormsReachingTheTargetAtOneCrashLetTheHighestWin)
{
    players = players_left = 3;
    // Two worms stand one point below the 20 that wins with three players. The point that
    // survivors get for worm 2's crash lifts both there at once.
    kivo_test::place_worm(0, 100, 100, 0).score = 19;
    kivo_test::place_worm(1, 100, 300, 0).score = 19;
    kivo_test::place_worm(2, 300, 300, 0).score = 5;
    drwfillbox(MODE_SET, 41, 302, 290, 310, 310);  // a wall ahead of worm 2
    // Several draws may be needed, since a step can be shorter than a pixel and then moves
    // nothing.
    for (int step = 0; step < 5 && player[2].alive; ++step) draw(2);
    EXPECT_EQ(player[2].alive, 0);
    EXPECT_EQ(player[0].score, 20);
    EXPECT_EQ(player[1].score, 20);
    EXPECT_EQ(player[2].score, 5);
    EXPECT_EQ(someone_won, 1);
    // Highest means the index, not the score: worms 0 and 1 are level at 20 and the later one is
    // named.
    EXPECT_EQ(winner, 1);
    EXPECT_EQ(get_count, 75);
    EXPECT_EQ(players_left, 2);
}

TEST_F(Match, ACrashRightAfterLeavingAGapStillScoresTheGapLate)
{
    players = players_left = 2;
    game_settings.hole_points = 1;
    kivo_test::place_worm(1, 100, 300, 0).score = 9;
    playertype& p = kivo_test::place_worm(0, 100, 100, 0);
    // Both worms begin at 9 and end at 10, the target for two players, so the winner shows whose
    // point was there in time for the test.
    p.score = 9;
    p.passing_hole = 1;  // the last head touched a gap
    // The wall begins at the very next pixel, so the draw that takes the worm off x 100 is also
    // the one that crashes it, which ends the loop below.
    drwfillbox(MODE_SET, 41, 101, 90, 110, 110);
    while (p.lastx == 100) draw(0);
    EXPECT_EQ(p.alive, 0);
    EXPECT_EQ(p.score, 10) << "the late gap point";
    EXPECT_EQ(player[1].score, 10);
    EXPECT_EQ(winner, 1) << "the late point takes no part in the target test";
}

TEST_F(Match, AStepOnTheSamePixelChangesNothing)
{
    players = players_left = 2;
    kivo_test::place_worm(1, 300, 300, 0);
    playertype& p = kivo_test::place_worm(0, 100, 100, 0);
    p.xpos = 100.0;
    // From 100.0 a step of 0.4 reaches 100.4, still pixel 100. The head must then not be tested or
    // drawn again, and the passage through a gap must stay open rather than count as finished.
    play_vel = 0.4f;
    p.passing_hole = 1;
    const int before = getpoint(100, 100);
    EXPECT_EQ(draw(0), 0);
    EXPECT_EQ(p.lastx, 100);
    EXPECT_EQ(p.passing_hole, 1);
    EXPECT_EQ(getpoint(100, 100), before);
}

TEST_F(Match, WithTwoLeftTheLowerIndexCrashesFirstAndTheOtherSurvives)
{
    players = players_left = 2;
    kivo_test::place_worm(0, 100, 100, 0);
    kivo_test::place_worm(1, 100, 300, 0);
    // A single block crosses both lanes, y 100 and y 300, at the same distance, so both worms
    // would hit it in the same frame. Worm 0 is handled first; its crash ends the round and gives
    // worm 1 the point.
    drwfillbox(MODE_SET, 41, 102, 90, 104, 310);  // walls right ahead of both
    for (int f = 0; f < 5 && !round_over; ++f) UpdateScreen();
    EXPECT_EQ(round_over, 1);
    EXPECT_EQ(player[0].alive, 0);
    EXPECT_EQ(player[1].alive, 1);
    EXPECT_EQ(player[1].score, 1);
}

TEST_F(Match, StartsHeadStraightForTheCentre)
{
    for (int i = 0; i < 6; ++i) player[i].in_game = i % 2;
    for (int round = 0; round < 200; ++round) {
        machine::wait_until(machine::now_us() + 54925);  // a BIOS tick: a new seed
        init_players();
        for (const playertype& p : player) {
            ASSERT_GE(p.xpos, 34);
            ASSERT_LE(p.xpos, 549);
            ASSERT_GE(p.ypos, 34);
            ASSERT_LE(p.ypos, 445);
            // No start lies on the centre's column or row, so right and above below always pick
            // out one quarter.
            ASSERT_NE(p.xpos, 280);
            ASSERT_NE(p.ypos, 240);
            const double to_x = 280 - p.xpos, to_y = 240 - p.ypos;
            const double a = p.angle * 3.141592653589793 / 180;
            // Screen y grows downwards while angles turn anticlockwise, hence the minus.
            const double dx = std::cos(a), dy = -std::sin(a);
            // The cross product is zero when the heading lies on the line through the centre, but
            // that also holds when looking away from it. The positive dot product on the next line
            // rules that out.
            ASSERT_NEAR(dx * to_y - dy * to_x, 0, 1e-9 * std::hypot(to_x, to_y)) << p.angle;
            ASSERT_GT(dx * to_x + dy * to_y, 0) << p.angle;
            const bool right = p.xpos > 280, above = p.ypos < 240;
            // From the lower left the range is 360 to 450, not 0 to 90: start angles are not
            // wrapped. A start at (380, 140), to the right and above, heads down and left at 225,
            // inside 180 to 270.
            const double low = right ? (above ? 180 : 90) : (above ? 270 : 360);
            ASSERT_GE(p.angle, low);
            ASSERT_LE(p.angle, low + 90);
            // Worms outside the match get a place and a heading too, but must not be alive.
            ASSERT_EQ(p.alive, p.in_game);
        }
        EXPECT_EQ(player[1].lastx_4, static_cast<int>(player[1].xpos));
    }
}

TEST_F(Match, TheWipeClearsThePlayAreaIn138Frames)
{
    // The factor 7 is odd, so 256 neighbouring pixels in a row hold all 256 colours, those of free
    // ground, gaps and worms among them.
    for (int y = play_top; y <= play_bottom; ++y)
        for (int x = play_left; x <= play_right; ++x) drwpoint(MODE_SET, (x * 7 + y * 13) % 256, x, y);
    sdelay(1);
    const int64_t start = machine::now_us();
    clear_play_area();
    // At 60 frames a second, 138 frames last 2.3 seconds; the tolerance is 20 microseconds.
    EXPECT_NEAR(static_cast<double>(machine::now_us() - start), 138 * 1e6 / 60, 20);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool inside = x >= play_left && x <= play_right && y >= play_top && y <= play_bottom;
            ASSERT_EQ(getpoint(x, y), inside ? empty_colour : 40) << x << "," << y;
        }
}

TEST_F(Match, TheKeysThatEndAMatchAreConsumed)
{
    InitKScanner();
    kivo_test::place_worm(0, 100, 100, 0);
    keyboard::deliver(0x01);  // Esc
    UpdateScreen();
    EXPECT_EQ(quit, 1);
    // No release has been delivered yet, so the key is still physically held here. The match must
    // have used up the press itself.
    EXPECT_EQ(IsKeyDown(KEY_ESC), 0) << "a held Esc does not start the next match from the worm row";
    keyboard::deliver(0x81);

    // Scheduled in advance, because run_win_sequence does not return until the key arrives, 200 ms
    // later.
    kivo_test::KeyPresses().press(KEY_SPACE, 200);
    run_win_sequence(0);
    // The raw state still says held while IsKeyDown says no, which tells a consumed press from a
    // released key.
    EXPECT_EQ(keys[KEY_SPACE], 1);
    EXPECT_EQ(IsKeyDown(KEY_SPACE), 0) << "a held Space does not enable or disable a worm";
    // A release is the key's code plus 0x80, here 0x39 for Space.
    keyboard::deliver(0xB9);
    CloseKScanner();
}

// However short a tap and wherever it falls in a frame, it turns the worm
// for exactly one frame when it is shorter than a frame.
TEST_F(Match, EveryTapShorterThanAFrameTurnsTheWormForOneFrame)
{
    // A frame lasts about 16.7 ms, so with these holds a whole tap can fall between two calls of
    // UpdateScreen and must still be seen by the next one.
    for (const int hold_ms : {1, 5, 10, 15})
        for (const int spacing_ms : {50, 110, 130, 170}) {
            start_over();
            InitKScanner();
            playertype& p = kivo_test::place_worm(0, 300, 240, 0);
            kivo_test::place_worm(1, 100, 100, 0);
            players = players_left = 2;
            p.keyl = 30;
            p.keyr = 32;
            kivo_test::KeyPresses taps;
            // Each delay counts from the previous release, so taking off the hold keeps the
            // presses spacing_ms apart. With 10 ms holds and 50 ms spacing they come at 7, 57,
            // 107, 157 and 207 ms.
            for (int i = 0; i < 5; ++i) taps.tap(30, i == 0 ? 7 : spacing_ms - hold_ms, hold_ms);
            // The extra 100 ms let the last tap end and be handled; in the same example it is
            // released at 217 ms and the loop runs to 350.
            const int64_t end_us = machine::now_us() + (5 * spacing_ms + 100) * 1000;
            while (machine::now_us() < end_us) {
                UpdateScreen();
                sdelay(1);
            }
            EXPECT_DOUBLE_EQ(p.angle, 5 * 2.0) << "five taps held " << hold_ms << " ms, " << spacing_ms << " ms apart";
        }
    CloseKScanner();
}

// Num Lock holds the frame until it is released, pressed and released again,
// and the match goes on 100 ms after that.
TEST_F(Match, NumLockPausesUntilItIsPressedAgain)
{
    InitKScanner();
    kivo_test::place_worm(0, 100, 100, 0);
    keyboard::deliver(0x45);  // Num Lock
    // The first release comes after 200 ms, the second press 3000 ms later, held for 40 ms. All of
    // it passes inside the one UpdateScreen call below, which returns 100 ms after the second
    // release.
    kivo_test::KeyPresses().release(KEY_NUM_LOCK, 200).tap(KEY_NUM_LOCK, 3000, 40);
    const int64_t start_us = machine::now_us();
    UpdateScreen();
    EXPECT_EQ((machine::now_us() - start_us) / 1000, 200 + 3000 + 40 + 100);
    EXPECT_EQ(quit, 0);
    CloseKScanner();
}

TEST_F(Match, TheLeaderIsAnnouncedOnlyWhenTheLeadIsNotShared)
{
    struct Case {
        int scores[3];
        int leader;
    };
    const Case cases[] = {{{5, 5, 7}, 2}, {{7, 5, 7}, -1}, {{0, 0, 0}, -1}, {{3, 1, 0}, 0}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            player[i].in_game = 1;
            player[i].score = c.scores[i];
        }
        // The highest score of all must not count for a worm outside the match, or it would lead
        // in each case.
        player[4].score = 99;  // not in the match
        EXPECT_EQ(sole_leader(), c.leader);
    }
    get_count = 75;
    int frames = 0;
    // Counting down by one, 75 calls bring 75 to 0 and the 76th leaves -1. The last case above has
    // left worm 0 alone in the lead.
    while (get_count != -1) {
        leader_announcement();
        ++frames;
    }
    EXPECT_EQ(frames, 76) << "the announcement comes in the 76th frame";
    // -1 is the resting state: a further call must neither count on nor start again.
    leader_announcement();
    EXPECT_EQ(get_count, -1);
}

}  // namespace
