// SPDX-License-Identifier: GPL-2.0-or-later
// The soak's key scripts, made at random from a seed.
#include "plan.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "support/kivo_run.h"

namespace soak {
namespace {

constexpr int key_esc = 1, key_enter = 28, key_space = 57, key_left = 203, key_right = 205, key_down = 208;
// Steering keys of worms 0 to 5 (Z X, C V, B N, Q W, E R, T Y): none of them
// means anything to the menus or the match loop.
constexpr int left_keys[worms] = {44, 46, 48, 16, 18, 20};
constexpr int right_keys[worms] = {45, 47, 49, 17, 19, 21};

constexpr int64_t tap_ms = 50;        // how long a tapped key is held
constexpr int64_t menu_step_ms = 250;  // between two taps in the menu

// After the start key: the playfield is up and the first round waits its second.
constexpr int64_t start_shot_ms = 900;
constexpr int64_t steering_from_ms = 1300;
// After Esc goes down. A match loop sees a held key within 2.3 s (the longest
// wait of a round, the wipe); the front end comes back no sooner than 3.3 s
// (the wipe and the second after the match), so Esc is let go in between and
// never reaches the menu. The winner sequence starts within 5.6 s at the
// latest and lasts until Space; the second Space either falls into the second
// after the winner sequence, or undoes the first on the worm row.
constexpr int64_t final_shot_ms = 1500;
constexpr int64_t esc_held_ms = 2800;
constexpr int64_t win_shot_ms = 7000;
constexpr int64_t win_shot_gap_ms = 150;
constexpr int64_t space_ms = 7500;
constexpr int64_t second_space_ms = 7900;
constexpr int64_t next_match_ms = 9500;

int64_t uniform(Rng& rng, int64_t lo, int64_t hi)
{
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
}

// Script lines gathered in any order, written in time order.
class Timeline {
public:
    void add(int64_t ms, const std::string& action) { lines_.emplace_back(ms, action); }
    void press(int64_t ms, int code) { add(ms, "press " + std::to_string(code)); }
    void release(int64_t ms, int code) { add(ms, "release " + std::to_string(code)); }
    int64_t tap(int64_t ms, int code)
    {
        press(ms, code);
        release(ms + tap_ms, code);
        return ms + menu_step_ms;
    }
    std::string text() const
    {
        std::vector<std::pair<int64_t, std::string>> sorted = lines_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string s;
        for (const auto& [ms, action] : sorted) s += std::to_string(ms) + " " + action + "\n";
        return s;
    }

private:
    std::vector<std::pair<int64_t, std::string>> lines_;
};

// The worm row as the script leaves it.
struct WormRow {
    WormSet in{};
    int cursor = 0;
};

// Enables every worm and gives it its keys, left to right.
int64_t give_keys(Timeline& t, int64_t ms, WormRow& row)
{
    for (int w = 0; w < worms; ++w) {
        ms = t.tap(ms, key_space);
        ms = t.tap(ms, key_enter);
        ms = t.tap(ms, left_keys[w]);
        ms = t.tap(ms, right_keys[w]);
        row.in[w] = true;
        if (w + 1 < worms) {
            ms = t.tap(ms, key_right);
            row.cursor = w + 1;
        }
    }
    return ms;
}

WormSet random_worms(Rng& rng, int count)
{
    std::array<int, worms> order;
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    WormSet in{};
    for (int i = 0; i < count; ++i) in[order[i]] = true;
    return in;
}

int64_t choose_worms(Timeline& t, int64_t ms, WormRow& row, const WormSet& wanted)
{
    for (int w = 0; w < worms; ++w) {
        if (row.in[w] == wanted[w]) continue;
        for (; row.cursor < w; ++row.cursor) ms = t.tap(ms, key_right);
        for (; row.cursor > w; --row.cursor) ms = t.tap(ms, key_left);
        ms = t.tap(ms, key_space);
        row.in[w] = wanted[w];
    }
    return ms;
}

// Esc on the worm row, or "Go worms!" below it; the time the starting key goes down.
int64_t start_match(Timeline& t, int64_t ms, Rng& rng)
{
    if (uniform(rng, 0, 1) == 0) {
        t.tap(ms, key_esc);
        return ms;
    }
    ms = t.tap(ms, key_down);
    t.tap(ms, key_enter);
    return ms;
}

// Random turns of one worm, each key let go before `to`.
void steer(Timeline& t, Rng& rng, int worm, int64_t from, int64_t to)
{
    for (int64_t ms = from + uniform(rng, 0, 1500); ms + 100 < to;) {
        const int key = uniform(rng, 0, 1) ? left_keys[worm] : right_keys[worm];
        const int64_t hold = std::min<int64_t>(uniform(rng, 40, 1200), to - ms - 50);
        t.press(ms, key);
        t.release(ms + hold, key);
        ms += hold + uniform(rng, 100, 2500);
    }
}

// Most matches are given time to be won; the rest are ended by Esc early.
int64_t match_length_ms(Rng& rng)
{
    return uniform(rng, 0, 9) < 3 ? uniform(rng, 3000, 90000) : uniform(rng, 600000, 720000);
}

// One match from the worm row, back to the worm row; its plan.
MatchPlan plan_match(Timeline& t, Rng& rng, int64_t& ms, WormRow& row, size_t index)
{
    MatchPlan m;
    m.worm_count = static_cast<int>(uniform(rng, 2, worms));
    m.in = random_worms(rng, m.worm_count);
    ms = choose_worms(t, ms, row, m.in);
    m.start_ms = start_match(t, ms, rng);
    m.end_ms = m.start_ms + match_length_ms(rng);
    t.add(m.start_ms + start_shot_ms, "shot " + shot_name(index, "start"));
    for (int w = 0; w < worms; ++w)
        if (m.in[w]) steer(t, rng, w, m.start_ms + steering_from_ms, m.end_ms);
    t.add(m.end_ms, "shot " + shot_name(index, "end"));
    t.press(m.end_ms, key_esc);
    t.add(m.end_ms + final_shot_ms, "shot " + shot_name(index, "final"));
    t.release(m.end_ms + esc_held_ms, key_esc);
    t.add(m.end_ms + win_shot_ms, "shot " + shot_name(index, "win1"));
    t.add(m.end_ms + win_shot_ms + win_shot_gap_ms, "shot " + shot_name(index, "win2"));
    t.tap(m.end_ms + space_ms, key_space);
    t.tap(m.end_ms + second_space_ms, key_space);
    ms = m.end_ms + next_match_ms;
    return m;
}

}  // namespace

std::string shot_name(size_t index, const char* moment)
{
    char name[32];
    std::snprintf(name, sizeof name, "m%03zu-%s", index, moment);
    return name;
}

SessionPlan plan_session(Rng& rng, int matches)
{
    SessionPlan plan;
    Timeline t;
    WormRow row;
    int64_t ms = give_keys(t, kivo_test::menu_time_ms, row);
    for (int i = 0; i < matches; ++i) plan.matches.push_back(plan_match(t, rng, ms, row, static_cast<size_t>(i)));
    const MatchPlan cut = plan_match(t, rng, ms, row, static_cast<size_t>(matches));
    plan.close_ms = uniform(rng, cut.start_ms - 2 * menu_step_ms, ms);
    t.add(plan.close_ms, "close");
    plan.script = t.text();
    return plan;
}

std::string script_closing_at(Rng& rng, int64_t close_ms)
{
    Timeline t;
    WormRow row;
    int64_t ms = give_keys(t, kivo_test::menu_time_ms, row);
    plan_match(t, rng, ms, row, 0);
    t.add(close_ms, "close");
    return t.text();
}

}  // namespace soak
