// SPDX-License-Identifier: GPL-2.0-or-later
// A computer worm's choice of turn, from plans played out on its sight.
#include "lookahead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "computer.h"
#include "field.h"
#include "shared/state.h"

namespace computer {
namespace {

// The frames after which a plan's first turn gives way to its second; dense
// at first, where the difference between them is felt most.
constexpr int switch_frames[] = {1, 2, 3, 4, 6, 8, 11, 15, 20, 26, 33, 41, 50, 60, 72, 85};
constexpr int switch_count = sizeof switch_frames / sizeof switch_frames[0];

// A plan that puts off a change of turn for a while only counts for less
// than one that turns now, when another worm's head is near, and a little
// less when the worm reacts late: put off again look after look, such a
// turn comes when it is too late. Near another worm, a turn put off may
// find the way shut.
struct PuttingOff {
    int frames;
    double worth;
};
constexpr PuttingOff putting_off_near = {40, 0.75}, putting_off_late = {10, 0.9};

// How a style weighs its plans.
struct StylePlay {
    double straight_liking;  // a straight plan's nearby space counts this much more
    double wary_of;          // pixels to another worm's head within which a turn is not put off
    // The master's: plans whose worth over the whole play area comes within
    // field_tolerance cells of the best are told apart by the space near
    // them; the space left to the best placed other worm counts against its
    // own by rival_weight.
    double field_tolerance;
    double rival_weight;
};
// The runs of open cells that the master counts the space at a plan's end
// over, at most, and the space left to another worm: a pocket of a few
// thousand cells, or a worm cut off in one.
constexpr int field_runs = 60;
constexpr int rival_runs = 40;
// A space left to the worm that is too large to count whole counts as this
// many cells against a pocket it shuts another worm in.
constexpr int cut_counted = 3000;

constexpr StylePlay style_play[style_count] = {
    {1.0, 80, 600, 1.0},     // bold: plays on closer to others, cuts them off where it can
    {1.0, 100, 800, 0.5},    // careful: keeps out of pockets, leaves others be
    {1.05, 100, 1000, 0.7},  // roamer: goes straight on when that is nearly as good
};

// The headings of the worm whose plan is chosen, and its outlook.
Headings headings;
const Outlook* look = nullptr;
int looking = 0;
// Where the worm's head is as it looks: the gaps it is drawing lie near it.
coord_type drawing_at{};

// The new pixels of a plan's heads, in order, and whether each is drawn in a
// gap (and so closes nothing).
struct Path {
    coord_type at[horizon];
    bool gap[horizon];
    int length = 0;
};

// The worm as a plan moves it.
struct Planned {
    Body body;
    int met;  // the first frame that meets another worm's foreseen trail
};

bool near_start(int x, int y, int pixels)
{
    return std::abs(x - drawing_at.x) <= pixels && std::abs(y - drawing_at.y) <= pixels;
}

// Whether a head at (x, y) would touch a gap, but for those the worm is
// drawing near its head.
bool seen_as_wall(int x, int y)
{
    return !near_start(x, y, 4) && head_on_gap(x, y);
}

// Whether a head at (x, y) has a pixel of room to either side of the way it
// heads (`turns` turn steps on): a worm that judges where it is only from
// the pixels drawn keeps that room. Its own trail lies near its start.
bool room_beside(int x, int y, int turns)
{
    if (near_start(x, y, 5)) return true;
    const int ox = static_cast<int>(std::lround(headings.sin_at[horizon + turns]));
    const int oy = static_cast<int>(std::lround(headings.cos_at[horizon + turns]));
    return head_fits(x + ox, y + oy) && head_fits(x - ox, y - oy);
}

// The frames that the plans of this choice may still play out (the
// outlook's `thought`), so that no frame takes the computer long: once they
// are used up, the plans tried so far are chosen from.
int steps_left = 0;

// One frame of a plan. False when the worm crashes.
bool step(Planned& b, Path& path, int turn, int t)
{
    --steps_left;
    const Outlook& o = *look;
    const Move m = play_frame(b.body, headings, turn, static_cast<float>(o.f->timer[t].play_vel * o.step_scale));
    if (m != new_head) return m == same_pixel;
    const int x = b.body.px, y = b.body.py;
    if (o.gaps_unseen && seen_as_wall(x, y)) return false;
    if (o.keeps_room && t >= o.from && !room_beside(x, y, b.body.heading)) return false;
    if (o.foresees && b.met == o.until && meets_trail(looking, x, y, t, *o.f)) b.met = t;
    path.gap[path.length] = o.f->timer[t + 1].inhole;
    path.at[path.length++] = coord_type{x, y};
    return true;
}

// Holds `turn` from frame `from` to the end; the frame of the crash, or the
// end.
int carry(Planned& b, Path& path, int turn, int from)
{
    for (int t = from; t < look->until; ++t)
        if (!step(b, path, turn, t)) return t;
    return look->until;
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

int cell_of(coord_type c)
{
    return cell_at(c.x, c.y);
}

// The open cells reachable from the end of a plan without crossing its own
// trail, up to the cap.
int open_area(const Prospect& p)
{
    int trail[horizon];
    for (int i = 0; i < p.trail.length; ++i) trail[i] = cell_of(p.trail.at[i]);
    return open_near(cell_of(p.end), trail, p.trail.length, look->area_reach, look->area_cap);
}

bool rival(int worm)
{
    return worm != looking && player[worm].in_game && player[worm].alive;
}

// Where another worm is looked for: the end of its foreseen way, else its head.
int rival_cell(int worm)
{
    const int end = foreseen_way[worm].end;
    return end >= 0 ? end : cell_at(player[worm].lastx, player[worm].lasty);
}

// The play area as the master sees it for this frame's plans: the other
// worms' foreseen ways closed.
Field around;

void close_rival_ways()
{
    start_field(around);
    for (int j = 0; j < max_players; ++j)
        if (rival(j))
            for (int i = 0; i < foreseen_way[j].count; ++i) close_cell(around, foreseen_way[j].cells[i]);
}

bool open_in(const Field& f, int cx, int cy)
{
    return f.open[cy][cx / 64] >> (cx % 64) & 1;
}

// Whether a plan's trail, once clear of where the worm is, comes to a closed
// cell again: only then can it close off a part of the play area.
bool meets_walls(const Prospect& p)
{
    constexpr int clear = 3;
    const int hx = drawing_at.x / cell, hy = drawing_at.y / cell;
    bool away = false;
    int last = -1;
    for (int i = 0; i < p.trail.length; ++i) {
        const int cx = p.trail.at[i].x / cell, cy = p.trail.at[i].y / cell;
        if (cy * cells_w + cx == last || (std::abs(cx - hx) <= clear && std::abs(cy - hy) <= clear)) continue;
        last = cy * cells_w + cx;
        const bool touching = !open_in(around, cx - 1, cy) || !open_in(around, cx + 1, cy) ||
                              !open_in(around, cx, cy - 1) || !open_in(around, cx, cy + 1);
        if (touching && away) return true;
        away = away || !touching;
    }
    return false;
}

// The nearest other worm to the worm's head; -1 when there is none.
int nearest_rival(double& distance)
{
    int nearest = -1;
    distance = 1e9;
    for (int j = 0; j < max_players; ++j) {
        if (!rival(j)) continue;
        const double d = std::hypot(player[j].lastx - drawing_at.x, player[j].lasty - drawing_at.y);
        if (d < distance) {
            distance = d;
            nearest = j;
        }
    }
    return nearest;
}

// The master's worth of a plan: the open space it keeps of the whole play
// area, its trail and the foreseen ways of the others closed, and more when
// it shuts the nearest other worm in a smaller space. The other worm's space
// is counted first, within rival_runs runs: counted whole, it is a pocket,
// shared or not. The plan's own space is counted within field_runs runs; a
// space too large to count whole is larger than any pocket that matters.
constexpr double open_field = 1e6;
double field_worth(const Prospect& p, int style)
{
    static Field field;
    field = around;
    for (int i = 0; i < p.trail.length; ++i)
        if (!p.trail.gap[i]) close_cell(field, cell_of(p.trail.at[i]));
    const int end = cell_of(p.end);
    open_cell_of(field, end);
    double distance = 0;
    const int j = nearest_rival(distance);
    const int there = j >= 0 ? rival_cell(j) : -1;
    if (there >= 0) {
        open_cell_of(field, there);
        const Filled left = fill_from(field, there, rival_runs);
        if (left.whole) {
            if (reached(field, end)) return left.cells;
            const Filled own = fill_from(field, end, field_runs);
            const double mine = own.whole ? own.cells : open_field;
            const double cut = std::min(mine, static_cast<double>(cut_counted)) - left.cells;
            return mine + style_play[style].rival_weight * std::max(0.0, cut);
        }
        std::memset(field.reached, 0, sizeof field.reached);
    }
    const Filled own = fill_from(field, end, field_runs);
    return own.whole ? own.cells : open_field;
}

// What a plan that goes the whole way is worth for the open space near its
// end, as the worm's style weighs it.
double nearby_worth(const Prospect& p, const PuttingOff* putting_off)
{
    const Outlook& o = *look;
    double worth = open_area(p);
    const Plan& plan = p.plan;
    if (plan.first == turn_none && plan.switch_at >= horizon) worth *= style_play[o.style].straight_liking;
    if (putting_off && plan.first != plan.second && plan.switch_at <= putting_off->frames) worth *= putting_off->worth;
    return worth;
}

// The best plan that starts with `first`: held to the end, or given way to
// one of the other turns at a switch frame (`also_switch_at` too, when not
// 0); the first to go the whole way is taken. A worm that holds a turn for a
// while at least changes it only once it has: its first turn may wait, and
// its switches come that late at the earliest.
void prospect(const Planned& start, const Path& before, int first, int also_switch_at, Prospect& best)
{
    const Outlook& o = *look;
    static Path held;
    Planned body = start;
    held = before;
    const int before_turn = o.from > 0 ? o.set[o.from - 1] : turn_none;
    int begin = o.from, crash = o.until;
    if (first != before_turn && o.from - o.held_since < o.hold) {
        for (; begin < o.held_since + o.hold && begin < o.until; ++begin)
            if (!step(body, held, before_turn, begin)) {
                crash = begin;
                break;
            }
    }
    const int earliest = (first == before_turn ? o.held_since : begin) + o.hold - o.from;
    int switches[switch_count + 1];
    int count = 0;
    for (int k : switch_frames) {
        if (also_switch_at > 0 && also_switch_at < k && (count == 0 || switches[count - 1] < also_switch_at))
            switches[count++] = also_switch_at;
        if (k != also_switch_at) switches[count++] = k;
    }
    if (also_switch_at > switch_frames[switch_count - 1] && also_switch_at < horizon)
        switches[count++] = also_switch_at;
    int kept = 0;
    while (kept < count && switches[kept] < std::max(earliest, begin - o.from + 1)) ++kept;
    const int too_soon = kept;

    // The first turn held to the end, keeping the body at each switch frame.
    Planned at_switch[switch_count + 1];
    int trail_at_switch[switch_count + 1];
    for (int t = begin; t < o.until && crash == o.until; ++t) {
        if (kept < count && t == o.from + switches[kept]) {
            trail_at_switch[kept] = held.length;
            at_switch[kept++] = body;
        }
        if (!step(body, held, first, t)) crash = t;
    }
    note_outcome(best, body, crash);
    best.plan = Plan{first, horizon, first};
    best.trail = held;
    static Prospect other;
    for (int s = too_soon; s < kept && best.until < o.until; ++s)
        for (int second : {turn_left, turn_none, turn_right}) {
            if (second == first) continue;
            if (steps_left <= 0) return;
            Planned b = at_switch[s];
            // The first turn's trail up to the switch, then the second's.
            other.trail.length = trail_at_switch[s];
            std::copy(held.at, held.at + trail_at_switch[s], other.trail.at);
            std::copy(held.gap, held.gap + trail_at_switch[s], other.trail.gap);
            note_outcome(other, b, carry(b, other.trail, second, o.from + switches[s]));
            other.plan = Plan{first, switches[s], second};
            if (lasts_longer(other, best)) best = other;
            if (best.until == o.until) break;
        }
}

}  // namespace

Plan next_frame(const Plan& plan)
{
    if (plan.switch_at >= horizon) return plan;
    if (plan.switch_at <= 1) return Plan{plan.second, horizon, plan.second};
    return Plan{plan.first, plan.switch_at - 1, plan.second};
}

Plan choose_plan(int worm, const Outlook& o)
{
    look = &o;
    looking = worm;
    steps_left = o.thought;
    drawing_at = coord_type{o.body.px, o.body.py};
    build_headings(headings, o.angle, horizon, horizon);
    // The frames whose turns are set already: nothing can change them, and
    // a crash foreseen in them may be a misjudgement, so the plans go on
    // from where they end.
    Planned start{o.body, o.until};
    static Path before;
    before.length = 0;
    for (int t = 0; t < o.from; ++t)
        if (!step(start, before, o.set[t], t)) {
            Body& b = start.body;
            b.px = pixel_of(b.x);
            b.py = pixel_of(b.y);
            b.last.push(b.px, b.py);
            before.gap[before.length] = false;
            before.at[before.length++] = coord_type{b.px, b.py};
        }
    const Plan& carried = o.carried;
    // The first turns in the order they are kept when no better: straight,
    // the plan carried on, the other way.
    int order[3] = {turn_none, turn_left, turn_right};
    if (carried.first != turn_none) {
        order[1] = carried.first;
        order[2] = -carried.first;
    }
    // The plans that go the whole way are told apart by their worth; a count
    // of nearby space at the cap cannot be beaten by a later one, unless the
    // master finds that its trail meets a wall and looks further.
    double distance = 0;
    const bool rival_near = nearest_rival(distance) >= 0 && distance < style_play[o.style].wary_of;
    const PuttingOff* putting_off = rival_near ? &putting_off_near : o.from > 0 ? &putting_off_late : nullptr;
    if (o.whole_field) close_rival_ways();
    static Prospect p[3];
    double worth[3] = {-1, -1, -1};
    int tried = 0;
    while (tried < 3) {
        const int i = tried++;
        prospect(start, before, order[i], order[i] == carried.first ? carried.switch_at : 0, p[i]);
        if (p[i].until < o.until) continue;
        worth[i] = nearby_worth(p[i], putting_off);
        if (worth[i] >= o.area_cap && !(o.whole_field && meets_walls(p[i]))) break;
    }
    // The master keeps to the plans whose worth over the whole play area
    // comes near the best; that count is made only when a plan's trail meets
    // a wall, since only then can it close off a part of the play area.
    if (o.whole_field) {
        bool walls = false;
        for (int i = 0; i < tried; ++i) walls = walls || (worth[i] >= 0 && meets_walls(p[i]));
        if (walls) {
            double field[3], most = -1e9;
            for (int i = 0; i < tried; ++i)
                if (worth[i] >= 0) most = std::max(most, field[i] = field_worth(p[i], o.style));
            for (int i = 0; i < tried; ++i)
                if (worth[i] >= 0 && field[i] < most - style_play[o.style].field_tolerance) worth[i] = -1;
        }
    }
    int best = 0;
    for (int i = 1; i < tried; ++i) {
        if (worth[best] < 0 && worth[i] < 0) {
            if (lasts_longer(p[i], p[best])) best = i;
        } else if (worth[i] > worth[best]) {
            best = i;
        }
    }
    return p[best].plan;
}

}  // namespace computer
