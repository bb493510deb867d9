// SPDX-License-Identifier: GPL-2.0-or-later
// A computer worm's choice of turn, from plans played out on its sight.
#include "lookahead.h"

#include <algorithm>
#include <initializer_list>

#include "shared/state.h"

namespace computer {
namespace {

// The frames after which a plan's first turn gives way to its second; dense
// at first, where the difference between them is felt most.
constexpr int switch_frames[] = {1, 2, 3, 4, 6, 8, 11, 15, 20, 26, 33, 41, 50, 60, 72, 85};
constexpr int switch_count = sizeof switch_frames / sizeof switch_frames[0];
// The open space at a plan's end is counted in cells, up to a cap, as far as
// a number of cells from the end: space beyond a narrow way out counts only
// when the way out is near.
constexpr int area_cap = 700;
constexpr int area_reach = 30;

// The headings of the worm whose plan is chosen.
Headings headings;

// The new pixels of a plan's heads, in order.
struct Path {
    coord_type at[horizon];
    int length = 0;
};

// The worm as a plan moves it.
struct Planned {
    Body body;
    int met;  // the first frame that meets another worm's foreseen trail
};

// One frame of a plan. False when the worm crashes.
bool step(Planned& b, Path& path, int worm, int turn, int t, const GapForecast& f)
{
    const Move m = play_frame(b.body, headings, turn, f.timer[t].play_vel);
    if (m != new_head) return m == same_pixel;
    const int x = b.body.px, y = b.body.py;
    if (b.met == horizon && meets_trail(worm, x, y, t, f)) b.met = t;
    path.at[path.length++] = coord_type{x, y};
    return true;
}

// Holds `turn` from frame `from` to the horizon; the frame of the crash, or
// the horizon.
int carry(Planned& b, Path& path, int worm, int turn, int from, const GapForecast& f)
{
    for (int t = from; t < horizon; ++t)
        if (!step(b, path, worm, turn, t, f)) return t;
    return horizon;
}

Planned start_body(const playertype& p)
{
    return Planned{body_of(p), horizon};
}

// How far the best plan that starts with a turn gets, and the trail it
// leaves, for counting the open space at its end.
struct Prospect {
    int until = 0;  // frames before its first crash or meeting
    int crash = 0;  // frames before its first crash
    Plan plan;
    Path trail;
    coord_type end{};
};

// Longer before a crash or a meeting, then longer before a crash.
bool lasts_longer(const Prospect& a, const Prospect& b)
{
    if (a.until != b.until) return a.until > b.until;
    return a.crash > b.crash;
}

void note_outcome(Prospect& p, const Planned& b, int crash)
{
    p.crash = crash;
    p.until = std::min(crash, b.met);
    p.end = coord_type{b.body.px, b.body.py};
}

uint16_t visited[cells_h * cells_w];
uint16_t visit_stamp = 0;
uint16_t queue[cells_w * cells_h];

int cell_of(coord_type c)
{
    return c.y / cell * cells_w + c.x / cell;
}

// The open cells reachable from the end of a plan without crossing its own
// trail, up to the cap. The end lies inside the play area, so the search
// never passes the closed cells on the screen's edge.
int open_area(const Prospect& p)
{
    if (++visit_stamp == 0) {
        std::fill(visited, visited + cells_w * cells_h, uint16_t{0});
        visit_stamp = 1;
    }
    for (int i = 0; i < p.trail.length; ++i) visited[cell_of(p.trail.at[i])] = visit_stamp;
    const int start = cell_of(p.end);
    visited[start] = visit_stamp;
    int head = 0, tail = 0;
    queue[tail++] = static_cast<uint16_t>(start);
    for (int depth = 0, level_end = tail; head < tail && head < area_cap; ++head) {
        if (head == level_end) {
            if (++depth > area_reach) break;
            level_end = tail;
        }
        const int c = queue[head];
        for (int n : {c - 1, c + 1, c - cells_w, c + cells_w}) {
            if (visited[n] == visit_stamp || !open_cell[n]) continue;
            visited[n] = visit_stamp;
            queue[tail++] = static_cast<uint16_t>(n);
        }
    }
    return head;
}

// The best plan that starts with `first`: held to the end, or given way to
// one of the other turns at a switch frame (`also_switch_at` too, when not
// 0); the first to go the whole way is taken.
void prospect(int worm, int first, const GapForecast& f, int also_switch_at, Prospect& best)
{
    int switches[switch_count + 1];
    int count = 0;
    for (int k : switch_frames) {
        if (also_switch_at > 0 && also_switch_at < k && (count == 0 || switches[count - 1] < also_switch_at))
            switches[count++] = also_switch_at;
        if (k != also_switch_at) switches[count++] = k;
    }
    if (also_switch_at > switch_frames[switch_count - 1] && also_switch_at < horizon) switches[count++] = also_switch_at;

    // The first turn held to the end, keeping the body at each switch frame.
    static Path held;
    Planned body = start_body(player[worm]);
    Planned at_switch[switch_count + 1];
    int trail_at_switch[switch_count + 1];
    int kept = 0, crash = horizon;
    held.length = 0;
    for (int t = 0; t < horizon; ++t) {
        if (kept < count && t == switches[kept]) {
            trail_at_switch[kept] = held.length;
            at_switch[kept++] = body;
        }
        if (!step(body, held, worm, first, t, f)) {
            crash = t;
            break;
        }
    }
    note_outcome(best, body, crash);
    best.plan = Plan{first, horizon, first};
    best.trail = held;
    static Prospect other;
    for (int s = 0; s < kept && best.until < horizon; ++s)
        for (int second : {turn_left, turn_none, turn_right}) {
            if (second == first) continue;
            Planned b = at_switch[s];
            // The first turn's trail up to the switch, then the second's.
            other.trail.length = trail_at_switch[s];
            std::copy(held.at, held.at + trail_at_switch[s], other.trail.at);
            note_outcome(other, b, carry(b, other.trail, worm, second, switches[s], f));
            other.plan = Plan{first, switches[s], second};
            if (lasts_longer(other, best)) best = other;
            if (best.until == horizon) break;
        }
}

bool whole_way(const Prospect& p)
{
    return p.until == horizon;
}

}  // namespace

Plan next_frame(const Plan& plan)
{
    if (plan.switch_at >= horizon) return plan;
    if (plan.switch_at <= 1) return Plan{plan.second, horizon, plan.second};
    return Plan{plan.first, plan.switch_at - 1, plan.second};
}

Plan choose_plan(int worm, const GapForecast& f, const Plan& plan)
{
    build_headings(headings, player[worm].angle, horizon, horizon);
    const Plan carried = next_frame(plan);
    // The first turns in the order they are kept when no better: straight,
    // the plan carried on, the other way.
    int order[3] = {turn_none, turn_left, turn_right};
    if (carried.first != turn_none) {
        order[1] = carried.first;
        order[2] = -carried.first;
    }
    // The plans that go the whole way are told apart by the open space at
    // their ends; a count at the cap cannot be beaten by a later one.
    static Prospect p[3];
    int area[3] = {-1, -1, -1};
    int best = 0;
    for (int i = 0; i < 3; ++i) {
        prospect(worm, order[i], f, order[i] == carried.first ? carried.switch_at : 0, p[i]);
        if (whole_way(p[i])) {
            area[i] = open_area(p[i]);
            if (!whole_way(p[best]) || area[i] > area[best]) best = i;
            if (area[i] == area_cap) break;
        } else if (lasts_longer(p[i], p[best])) {
            best = i;
        }
    }
    return p[best].plan;
}

}  // namespace computer
