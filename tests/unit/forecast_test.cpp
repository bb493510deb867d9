// SPDX-License-Identifier: GPL-2.0-or-later
// Tests that the computer worms foresee what the game does: the gap timer,
// a worm's turns and steps, and what its head touches.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <sstream>
#include <string>

#include "computer/computer.h"
#include "computer/forecast.h"
#include "game/kivo.h"
#include "input/kscan.h"
#include "platform/dos/svgacc.h"
#include "shared/rules.h"
#include "support/fresh_game.h"
#include "support/worm_place.h"

namespace {

constexpr int wall_colour = 40;
constexpr int left_key = 30, right_key = 32;

// An empty play area with no worm in it and no gap due for a long while, and
// the computer's sight of it.
class Forecast : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        res640();
        drwfillbox(MODE_SET, wall_colour, 0, 0, 639, 479);
        drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
        game_settings = optionstype{0, 1, 1, 1};
        players = players_left = 2;
        set_gap_timer({0, 5000, 1, 1, 0, 0.7f});
        get_count = winner = -1;
        def_keys();
        computer::forget_turns();
        computer::look_at_play_area();
    }
};

enum Keys { straight, left, right, both };

// The keys held in frame n: runs of turns both ways, of straight on and of
// both keys at once, more to the left than to the right, so that the worm
// goes round in loops near where it started.
Keys keys_in_frame(int n)
{
    struct Run {
        Keys keys;
        int frames;
    };
    static constexpr Run runs[] = {{left, 16}, {straight, 8}, {right, 8}, {both, 4}, {left, 16}};
    int at = n % 52;
    for (const Run& r : runs) {
        if (at < r.frames) return r.keys;
        at -= r.frames;
    }
    return straight;
}

void hold(Keys k)
{
    keys[left_key] = k == left || k == both;
    keys[right_key] = k == right || k == both;
}

// The turn the computer foresees for the keys: both at once cancel out.
int turn_of(Keys k)
{
    return k == left ? 1 : k == right ? -1 : 0;
}

std::string timer_text(const gap_timer_type& t)
{
    std::ostringstream s;
    s << "inhole " << t.inhole << " hcount " << t.hcount << " lcount " << t.lcount << " cycle " << t.hole_size_cycle
      << " speed count " << t.speed_hole_count << " step " << t.play_vel;
    return s.str();
}

bool same_timer(const gap_timer_type& a, const gap_timer_type& b)
{
    return a.inhole == b.inhole && a.hcount == b.hcount && a.lcount == b.lcount &&
           a.hole_size_cycle == b.hole_size_cycle && a.speed_hole_count == b.speed_hole_count && a.play_vel == b.play_vel;
}

// What the computer foresaw of the worm in the frames that follow it.
struct Foreseen {
    computer::GapForecast f;
    computer::Headings headings;
    computer::Body body;
    double angle;  // the heading the headings were built from
    int t = 0;     // frames since
};

double foreseen_angle(const Foreseen& s)
{
    return s.angle + turn_rate * s.body.heading;
}

bool same_worm(const playertype& p, const Foreseen& s, computer::Move m)
{
    const computer::Body& b = s.body;
    const computer::LastHeads game_heads = computer::last_heads(p);
    for (int i = 0; i < 4; ++i)
        if (game_heads.at[i].x != b.last.at[i].x || game_heads.at[i].y != b.last.at[i].y) return false;
    return m != computer::head_crash && std::abs(std::remainder(p.angle - foreseen_angle(s), 360.0)) < 1e-9 &&
           std::abs(p.xpos - b.x) < 1e-9 && std::abs(p.ypos - b.y) < 1e-9;
}

std::string worm_text(double angle, double x, double y, const computer::LastHeads& heads)
{
    std::ostringstream s;
    s.precision(17);
    s << "heading " << angle << ", at " << x << "," << y << ", heads";
    for (const coord_type& c : heads.at) s << " " << c.x << "," << c.y;
    return s.str();
}

std::string frame_text(int n, const Foreseen& s)
{
    return "frame " + std::to_string(n) + ", foreseen in frame " + std::to_string(n - s.t) + ":";
}

// Plays `frames` frames of one worm steered by keys_in_frame, and in every
// frame makes the forecast the computer would make, of the gap timer and of
// the worm from where it stood; each forecast is held against every frame it
// covers. The first difference, or "".
std::string first_difference(int frames, int& speed_ups)
{
    playertype& p = kivo_test::place_worm(0, 280, 240, 101.3);
    p.keyl = left_key;
    p.keyr = right_key;
    std::deque<Foreseen> live;
    for (int n = 0; n < frames; ++n) {
        const computer::Body before = computer::body_of(p);
        const double angle = p.angle;
        const float step = play_vel;
        const Keys k = keys_in_frame(n);
        hold(k);
        UpdateScreen();
        if (!p.alive) return "frame " + std::to_string(n) + ": the worm crashed";
        speed_ups += play_vel != step;
        // As the computer foresees it in this frame, after the timer's tick
        // and before the worms move.
        Foreseen& s = live.emplace_back();
        computer::forecast_gaps(s.f);
        computer::build_headings(s.headings, angle, computer::horizon, computer::horizon);
        s.body = before;
        s.angle = angle;
        const gap_timer_type now = gap_timer_now();
        for (Foreseen& o : live) {
            if (!same_timer(o.f.timer[o.t], now))
                return frame_text(n, o) + " timer: game " + timer_text(now) + ", foreseen " + timer_text(o.f.timer[o.t]);
            if (o.t < computer::horizon) {
                const computer::Move m = computer::play_frame(o.body, o.headings, turn_of(k), o.f.timer[o.t].play_vel);
                if (!same_worm(p, o, m))
                    return frame_text(n, o) + " worm: game " + worm_text(p.angle, p.xpos, p.ypos, computer::last_heads(p)) +
                           "; foreseen " + (m == computer::head_crash ? "a crash, " : "") +
                           worm_text(foreseen_angle(o), o.body.x, o.body.y, o.body.last);
            }
            ++o.t;
        }
        if (live.front().t == computer::horizon + 2) live.pop_front();
        // The trail behind the four last heads is wiped, so that the loops
        // never cross it.
        drwfillbox(MODE_SET, empty_colour, p.lastx_4 - head_width, p.lasty_4 - head_width, p.lastx_4 + head_width,
                   p.lasty_4 + head_width);
    }
    return "";
}

// For every choice of gap spacing, gap size and speed (hole points play no
// part in the timer or the steps), from the timer as the program starts it,
// as a round that ended in a gap right before a speed-up leaves it, and
// zeroed, the forecast and the game agree in every frame.
TEST_F(Forecast, AgreesWithTheGameFrameByFrame)
{
    struct Start {
        const char* name;
        int inhole, hcount, lcount, cycle, speed_count;
    };
    const Start starts[] = {
        {"the program's start", 0, 1, 1, 1, 0},
        {"a round's end in a gap before a speed-up", 1, 1, 3, 3, 6},
        {"zeroed", 0, 0, 0, 0, 0},
    };
    for (int spacing = 0; spacing < 3; ++spacing)
        for (int size = 0; size < 3; ++size)
            for (int speed = 0; speed < 3; ++speed)
                for (const Start& start : starts) {
                    SetUp();
                    game_settings = optionstype{0, size, spacing, speed};
                    init_vars();
                    set_gap_timer({start.inhole, start.hcount, start.lcount, start.cycle, start.speed_count, play_vel});
                    int speed_ups = 0;
                    const std::string difference = first_difference(2000, speed_ups);
                    const std::string options = "spacing " + std::to_string(spacing) + ", size " + std::to_string(size) +
                                                ", speed " + std::to_string(speed) + ", from " + start.name;
                    EXPECT_EQ(difference, "") << options;
                    if (difference.empty()) {
                        EXPECT_GT(speed_ups, 0) << options << ": the frames held a speed-up";
                    }
                }
}

constexpr int x0 = 200, y0 = 200;

// The computer's head test on its sight of the play area lets a head through
// where the game's does, for an obstacle at any place around the head: on
// it, beside it, and within the worm's last four heads, which do not count.
TEST_F(Forecast, SeesWhatStopsAHeadAsTheGameDoes)
{
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            SetUp();
            // The worm has come from the left.
            playertype& p = kivo_test::place_worm(0, x0 - 1, y0, 0);
            p.lastx_2 = x0 - 2;
            p.lastx_3 = x0 - 3;
            p.lastx_4 = x0 - 4;
            drwpoint(MODE_SET, wall_colour, x0 + dx, y0 + dy);
            computer::look_again(x0 + dx, y0 + dy, x0 + dx, y0 + dy);
            const bool foreseen = computer::head_allowed(x0, y0, computer::last_heads(p));
            EXPECT_EQ(foreseen, draw_diamond(x0, y0, head_width, &p) == 1) << "obstacle at " << dx << "," << dy;
        }
}

// The pixels the computer marks as touched by a worm's next head are the
// places where another worm's head would hit that head once drawn.
TEST_F(Forecast, MarksWhereAnotherHeadWouldHitTheNextHead)
{
    constexpr int reach = 6;
    bool marked[2 * reach + 1][2 * reach + 1];
    // Worm 0's next step of 0.7 takes its head from (x0 - 1, y0) to (x0, y0).
    kivo_test::place_worm(0, x0 - 1, y0, 0);
    computer::GapForecast f;
    computer::forecast_gaps(f);
    computer::foresee_worms(f);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const computer::Sighting s = computer::sightings[y0 + dy][x0 + dx].first;
            marked[dy + reach][dx + reach] = computer::stamp_of(s) == computer::sighting_stamp && computer::frame_of(s) == 0;
        }
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            SetUp();
            kivo_test::place_worm(0, x0 - 1, y0, 0);
            draw(0);
            ASSERT_EQ(player[0].lastx, x0);
            // Worm 1 comes from far away, so that none of its last heads is near.
            playertype& q = kivo_test::place_worm(1, 400, 400, 0);
            const bool hits = draw_diamond(x0 + dx, y0 + dy, head_width, &q) == 0;
            EXPECT_EQ(marked[dy + reach][dx + reach], hits) << "head at " << dx << "," << dy;
        }
}

// Where a worm could be soon, turning as sharply as it can either way, is
// added to the foresight of the worms asked for, as theirs, and of no other.
TEST_F(Forecast, AddsTheSharpestTurnsOfTheWormsAskedFor)
{
    constexpr int frames = 30, looked_at = 25;
    struct Case {
        const char* name;
        int turn;
        unsigned worms;
        bool sighted;
    };
    const Case cases[] = {
        {"left, asked for", 1, 1u << 1, true},
        {"right, asked for", -1, 1u << 1, true},
        {"left, another asked for", 1, 1u << 0, false},
        {"right, none asked for", -1, 0, false},
    };
    for (const Case& c : cases) {
        SetUp();
        kivo_test::place_worm(0, 100, 100, 0);
        const playertype& p = kivo_test::place_worm(1, x0, y0, 0);
        computer::GapForecast f;
        computer::forecast_gaps(f);
        computer::foresee_worms(f);
        computer::Body b = computer::body_of(p);
        computer::Headings h;
        computer::build_headings(h, p.angle, frames, frames);
        for (int t = 0; t <= looked_at; ++t) computer::play_frame(b, h, c.turn, f.timer[t].play_vel);
        const computer::PixelSightings& there = computer::sightings[b.py][b.px];
        ASSERT_NE(computer::stamp_of(there.first), computer::sighting_stamp) << c.name << ": off the way straight on";
        computer::foresee_sharp_turns(f, frames, c.worms);
        const bool sighted = computer::stamp_of(there.first) == computer::sighting_stamp;
        EXPECT_EQ(sighted, c.sighted) << c.name;
        if (sighted) {
            EXPECT_EQ(computer::worm_of(there.first), 1) << c.name;
            EXPECT_LE(computer::frame_of(there.first), looked_at) << c.name << ": a head touches it by then";
        }
    }
}

}  // namespace
