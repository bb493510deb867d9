// SPDX-License-Identifier: GPL-2.0-or-later
// The computer worms' frame: the sight of the play area kept up, the gaps
// and the other worms foreseen, then each computer worm's turn chosen and
// its keys pressed or released through the keyboard. The master thinks every
// frame on all the game knows; the other levels play as people do: they look
// a few times a second at what the screen shows, react late, hold a key for
// a while at least, misjudge distances and now and then turn late or miss a
// gap. Their chance comes from a generator seeded by the round's start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "computer.h"
#include "estimate.h"
#include "forecast.h"
#include "input/kscan.h"
#include "lookahead.h"
#include "platform/machine/key_bytes.h"
#include "platform/machine/keyboard_port.h"
#include "sight.h"

void (*thinking_watch)(int slot) = nullptr;

namespace {

// How a level below the master plays, in frames of 1/60 s.
struct LevelPlay {
    int reaction;        // from a look to the keys it sets
    int look_every;      // from one look to the next, give or take look_spread
    int shortest_hold;   // a key is held, or left up, at least this long
    int look_ahead;      // how far its plans reach
    int thought;         // frames its plans of a look play out at most
    int area_cap;        // the open space near a plan's end, as counted:
    int area_reach;      // cells at most, as far as cells away
    double misjudge;     // its sense of the step is off by up to this part either way
    double late;         // the chance that a look's keys come late, by up to half the reaction more
    double gaps_missed;  // the chance that a look does not see the gaps
    bool foresees;       // whether it sees where the other worms are going
};

constexpr int look_spread = 2;
// Frames of the sharpest turns either way that the master foresees of the
// other worms near it: a worm beside it may turn across its way.
constexpr int sharp_turn_frames = 30;
// Frames the master's plans of a frame play out at most: it thinks again
// the next frame.
constexpr int master_thought = 400;
constexpr LevelPlay level_play[master_level - 1] = {
    {21, 18, 12, 60, 300, 300, 15, 0.30, 0.30, 0.5, false},  // 1: reacts in 350 ms, looks every 300 ms, holds 200 ms
    {17, 15, 10, 80, 500, 500, 22, 0.18, 0.10, 0.3, true},   // 2: 280 ms, 250 ms, 170 ms
    {12, 12, 8, 90, 900, 600, 25, 0.10, 0.05, 0.15, true},   // 3: 200 ms, 200 ms, 130 ms
    {6, 8, 5, 100, 1200, 700, 30, 0.03, 0.01, 0.02, true},   // 4: 100 ms, 133 ms, 83 ms
};
static_assert(std::all_of(std::begin(level_play), std::end(level_play),
                          [](const LevelPlay& lp) { return lp.area_reach <= computer::near_reach; }));

// The generator of a computer worm's chance: splitmix64.
struct Chance {
    uint64_t state = 0;

    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // From 0 up to 1.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    void mix(uint64_t v)
    {
        state ^= v;
        next();
    }
};

// What a computer worm keeps from frame to frame.
struct Mind {
    computer::TurnsHeld held;  // the turn of every frame: held, or set for later
    int next_look = 0;
    computer::Plan plan;       // the master's, carried from frame to frame
    Chance chance;
};

Mind mind[max_players];

// The key's bytes, as a keyboard would send them, only when it changes.
void set_key(int code, bool down)
{
    if ((IsKeyDown(code) != 0) == down) return;
    for (uint8_t byte : key_bytes::of(code, down)) keyboard::deliver_own(byte);
}

void hold(int slot, int turn)
{
    set_key(computer_left_key(slot), turn == computer::turn_left);
    set_key(computer_right_key(slot), turn == computer::turn_right);
}

bool steered(int slot)
{
    return computer_slot[slot].on && player[slot].in_game;
}

bool any_steered_alive()
{
    for (int s = 0; s < max_players; ++s)
        if (steered(s) && player[s].alive) return true;
    return false;
}

int level_of(int slot)
{
    return std::clamp(computer_slot[slot].level, lowest_level, master_level);
}

bool sees_all(int slot)
{
    return level_of(slot) == master_level;
}

// Whether a worm below the master looks at the play area this frame.
bool looks_now(int slot)
{
    return steered(slot) && player[slot].alive && !sees_all(slot) && computer::round_frame >= mind[slot].next_look;
}

// The worms whose sharp turns a master's plans could meet: those near enough
// for both to get there within their frames.
unsigned within_masters_reach(const computer::GapForecast& f)
{
    float step = 0;
    for (const gap_timer_type& frame : f.timer) step = std::max(step, frame.play_vel);
    constexpr double touching = 10;
    const double reach = (computer::horizon + sharp_turn_frames) * static_cast<double>(step) + touching;
    unsigned worms = 0;
    for (int s = 0; s < max_players; ++s) {
        if (!steered(s) || !player[s].alive || !sees_all(s)) continue;
        for (int i = 0; i < max_players; ++i)
            if (i != s && player[i].in_game && player[i].alive &&
                std::hypot(player[i].xpos - player[s].xpos, player[i].ypos - player[s].ypos) < reach)
                worms |= 1u << i;
    }
    return worms;
}

// A heading's bits (the browser's C++ library has no std::bit_cast).
uint64_t bits_of(double angle)
{
    uint64_t bits;
    static_assert(sizeof bits == sizeof angle);
    std::memcpy(&bits, &angle, sizeof bits);
    return bits;
}

// Every worm's chance is seeded by where the round placed the worms, which
// the game's own generator chose: every replay and every machine of a
// session draws the same.
void start_minds()
{
    for (int s = 0; s < max_players; ++s) {
        Mind& m = mind[s];
        m = Mind{};
        m.chance.mix(static_cast<uint64_t>(s) << 8 | static_cast<uint64_t>(level_of(s)));
        for (const playertype& p : player)
            if (p.in_game) {
                m.chance.mix(static_cast<uint64_t>(p.lastx) << 16 | static_cast<uint64_t>(p.lasty));
                m.chance.mix(bits_of(p.angle));
            }
        if (!sees_all(s)) m.next_look = m.chance.below(level_play[level_of(s) - 1].look_every);
    }
}

// The forecasts of this frame: the game's for the master, the one a player
// sees for the others.
struct Foresight {
    computer::GapForecast known, seen;
};

// The master: a plan every frame on the game's exact places and headings.
void think_all_seeing(int s, const Foresight& fs)
{
    Mind& m = mind[s];
    computer::Outlook o;
    o.f = &fs.known;
    o.body = computer::body_of(player[s]);
    o.angle = player[s].angle;
    o.style = computer_style(s);
    o.whole_field = true;
    o.carried = computer::next_frame(m.plan);
    o.thought = master_thought;
    m.plan = computer::choose_plan(s, o);
    m.held.at(computer::round_frame) = m.plan.first;
}

// Keeps every run of one turn at least `frames` long from frame `from` on,
// for `count` frames: a turn that would follow too soon waits. The turn held
// since the round began may change at once.
void hold_at_least(computer::TurnsHeld& held, int from, int count, int frames)
{
    int run_start = from, turn = held.at(from - 1);
    while (run_start > 0 && from - run_start < frames && held.at(run_start - 1) == turn) --run_start;
    if (run_start == 0) run_start = from - frames;
    for (int t = from; t < from + count; ++t) {
        if (held.at(t) == turn) continue;
        if (t - run_start < frames) {
            held.at(t) = turn;
        } else {
            turn = held.at(t);
            run_start = t;
        }
    }
}

// A look at the play area: a plan from the frame its keys can change in,
// set as the turns of the frames from then on.
void look(int s, const LevelPlay& lp, const Foresight& fs)
{
    Mind& m = mind[s];
    const int now = computer::round_frame;
    const computer::Estimate own = computer::estimate_own(s, m.held);
    if (!own.known) {
        m.next_look = now + 1;
        return;
    }
    int set[computer::horizon];
    for (int t = 0; t < lp.reaction; ++t) set[t] = m.held.at(now + t);
    const playertype& p = player[s];
    computer::Outlook o;
    o.f = &fs.seen;
    o.body = computer::Body{own.x, own.y, 0, p.lastx, p.lasty, computer::last_heads(p)};
    o.angle = own.angle;
    o.set = set;
    o.from = lp.reaction;
    o.hold = lp.shortest_hold;
    o.held_since = o.from - 1;
    while (o.held_since > o.from - lp.shortest_hold && now + o.held_since > 0 &&
           m.held.at(now + o.held_since - 1) == set[o.from - 1])
        --o.held_since;
    if (now + o.held_since == 0) o.held_since = -computer::horizon;
    o.until = lp.look_ahead;
    o.thought = lp.thought;
    o.area_cap = lp.area_cap;
    o.area_reach = lp.area_reach;
    o.step_scale = 1.0 + lp.misjudge * (2.0 * m.chance.unit() - 1.0);
    o.gaps_unseen = m.chance.unit() < lp.gaps_missed;
    o.keeps_room = true;
    o.foresees = lp.foresees;
    o.style = computer_style(s);
    const int first = m.held.at(now + lp.reaction);
    o.carried = computer::Plan{first, computer::horizon, first};
    const computer::Plan plan = computer::choose_plan(s, o);
    const int late = m.chance.unit() < lp.late ? 1 + m.chance.below(lp.reaction / 2) : 0;
    const int from = now + lp.reaction + late;
    for (int t = 0; t < computer::horizon; ++t) m.held.at(from + t) = t < plan.switch_at ? plan.first : plan.second;
    hold_at_least(m.held, from, computer::horizon, lp.shortest_hold);
    m.next_look = now + lp.look_every - look_spread + m.chance.below(2 * look_spread + 1);
}

void think(int s, const Foresight& fs)
{
    if (!player[s].alive) {
        hold(s, computer::turn_none);
        return;
    }
    if (sees_all(s)) {
        think_all_seeing(s, fs);
    } else {
        const LevelPlay& lp = level_play[level_of(s) - 1];
        if (computer::round_frame >= mind[s].next_look) look(s, lp, fs);
    }
    hold(s, mind[s].held.at(computer::round_frame));
}

void watch(int slot)
{
    if (thinking_watch) thinking_watch(slot);
}

}  // namespace

void steer_computer_worms()
{
    if (!any_steered_alive()) {
        for (int s = 0; s < max_players; ++s)
            if (steered(s)) hold(s, computer::turn_none);
        return;
    }
    watch(-1);
    if (computer::follow_worms()) {
        computer::forget_turns();
        start_minds();
    }
    // The master foresees every worm every frame, which tells how each one
    // turns, and where each could turn sharply; it thinks first.
    Foresight fs;
    bool master_alive = false;
    for (int s = 0; s < max_players; ++s) master_alive = master_alive || (steered(s) && player[s].alive && sees_all(s));
    if (master_alive) {
        computer::forecast_gaps(fs.known);
        computer::foresee_worms(fs.known);
        computer::foresee_sharp_turns(fs.known, sharp_turn_frames, within_masters_reach(fs.known));
    }
    for (int s = 0; s < max_players; ++s)
        if (steered(s) && sees_all(s)) {
            watch(s);
            think(s, fs);
        }
    // Then the others; the worms as a player sees them are foreseen once for
    // all the looks of the frame.
    bool any_look = false;
    for (int s = 0; s < max_players; ++s) any_look = any_look || looks_now(s);
    if (any_look) {
        computer::forecast_seen(fs.seen);
        computer::foresee_seen_worms(fs.seen);
    }
    for (int s = 0; s < max_players; ++s)
        if (steered(s) && !sees_all(s)) {
            watch(s);
            think(s, fs);
        }
    watch(max_players);
}

void release_computer_keys()
{
    for (int s = 0; s < max_players; ++s) hold(s, computer::turn_none);
}
