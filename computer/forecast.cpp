// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms foresee: the coming steps, gaps and heads.
#include "forecast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "estimate.h"
#include "shared/state.h"

namespace computer {

PixelSightings sightings[screen_h][screen_w];
uint32_t sighting_stamp = 0;
uint64_t sighted[screen_h][pixel_words];
ForeseenWay foreseen_way[max_players];

namespace {

// The heads that would touch a head at (0, 0): a pixel of theirs is one of
// its pixels. They lie within twice the arms' reach.
struct Offset {
    int dx, dy;
};

constexpr int touch_reach = 2 * head_width;

constexpr bool touching(int dx, int dy)
{
    for (const coord_type& c : head_shape)
        if (in_head_shape(dx + c.x, dy + c.y)) return true;
    return false;
}

constexpr int touching_count()
{
    int count = 0;
    for (int dy = -touch_reach; dy <= touch_reach; ++dy)
        for (int dx = -touch_reach; dx <= touch_reach; ++dx) count += touching(dx, dy);
    return count;
}

struct Shape {
    Offset at[touching_count()];
    int count = 0;
};

// The heads touching a head at (0, 0) and not one at (-mx, -my), the head
// before it: the part of the trail that a step by (mx, my) adds. (0, 0)
// gives them all.
constexpr Shape added_by(int mx, int my)
{
    Shape s{};
    for (int dy = -touch_reach; dy <= touch_reach; ++dy)
        for (int dx = -touch_reach; dx <= touch_reach; ++dx)
            if (touching(dx, dy) && ((mx == 0 && my == 0) || !touching(dx + mx, dy + my)))
                s.at[s.count++] = Offset{dx, dy};
    return s;
}

constexpr Shape added_shapes[3][3] = {
    {added_by(-1, -1), added_by(0, -1), added_by(1, -1)},
    {added_by(-1, 0), added_by(0, 0), added_by(1, 0)},
    {added_by(-1, 1), added_by(0, 1), added_by(1, 1)},
};

// Stamps run out after this many forecasts; the sightings are then cleared.
constexpr uint32_t stamp_limit = 1u << (32 - stamp_shift);

double previous_angle[max_players];
bool angle_known[max_players];

// -1, 0 or 1: how the worm's heading moved in the last frame.
int turn_seen(int worm)
{
    const double now = player[worm].angle;
    int turn = 0;
    if (angle_known[worm]) {
        double d = now - previous_angle[worm];
        if (d > 180.0) d -= 360.0;
        if (d < -180.0) d += 360.0;
        turn = d > turn_rate / 2 ? 1 : d < -turn_rate / 2 ? -1 : 0;
    }
    previous_angle[worm] = now;
    angle_known[worm] = true;
    return turn;
}

bool current(Sighting s)
{
    return stamp_of(s) == sighting_stamp;
}

// Keeps the earliest sighting of the pixel, and the earliest of a worm other
// than that one's. One worm's frames only grow along its path.
void sight(PixelSightings& p, Sighting s)
{
    Sighting& first = p.first;
    Sighting& other = p.other;
    if (!current(first)) {
        first = s;
    } else if (worm_of(first) != worm_of(s)) {
        if (frame_of(s) < frame_of(first)) {
            other = first;
            first = s;
        } else if (!current(other) || frame_of(s) < frame_of(other)) {
            other = s;
        }
    }
}

// Marks the heads that would touch the foreseen head at (x, y), having come
// there by (mx, my) from the one before: only those the head before did not
// mark already.
void mark_trail(int worm, int x, int y, int mx, int my, int t, int gap)
{
    const Sighting s = make_sighting(sighting_stamp, t, worm, gap);
    const Shape& shape = mx >= -1 && mx <= 1 && my >= -1 && my <= 1 ? added_shapes[my + 1][mx + 1] : added_shapes[1][1];
    for (int i = 0; i < shape.count; ++i) {
        const int xx = x + shape.at[i].dx, yy = y + shape.at[i].dy;
        if (xx >= 0 && yy >= 0 && xx < screen_w && yy < screen_h) {
            sight(sightings[yy][xx], s);
            sighted[yy][xx / 64] |= uint64_t{1} << (xx % 64);
        }
    }
}

void note_cell(ForeseenWay& way, int c)
{
    if (way.count == 0 || way.cells[way.count - 1] != c) way.cells[way.count++] = c;
}

// Follows the worm as the game would move it from `b`, heading `angle`,
// turning at `turn` every frame, for `frames` frames or until a head that
// does not fit.
void foresee(int worm, Body b, double angle, int turn, int frames, const GapForecast& f, ForeseenWay& way)
{
    static Headings headings;
    build_headings(headings, angle, turn > 0 ? frames : 0, turn < 0 ? frames : 0);
    way.count = 0;
    for (int t = 0, marked = 0; t < frames; ++t) {
        const int px = b.px, py = b.py;
        const Move m = play_frame(b, headings, turn, f.timer[t].play_vel);
        if (m == head_crash) break;
        if (m == same_pixel) continue;
        // The first head is marked whole.
        const bool first = marked++ == 0;
        const int gap = f.timer[t + 1].inhole;
        mark_trail(worm, b.px, b.py, first ? 0 : b.px - px, first ? 0 : b.py - py, t, gap);
        if (!gap) note_cell(way, cell_at(b.px, b.py));
    }
    way.end = cell_at(b.px, b.py);
}

// The heads that touch a pixel span 2 * touch_reach + 1 pixels along a
// worm's way, which it leaves behind one step length a frame.
int head_passing(float step)
{
    return static_cast<int>(std::ceil((2 * touch_reach + 1.0) / step));
}

void next_stamp()
{
    std::fill(&sighted[0][0], &sighted[0][0] + screen_h * pixel_words, uint64_t{0});
    if (++sighting_stamp == stamp_limit) {
        std::fill(&sightings[0][0], &sightings[0][0] + screen_w * screen_h, PixelSightings{});
        sighting_stamp = 1;
    }
}

}  // namespace

void forecast_gaps(GapForecast& f)
{
    gap_timer_type timer = gap_timer_now();
    for (gap_timer_type& frame : f.timer) {
        frame = timer;
        tick_gap_timer(timer);
    }
    f.head_passing = head_passing(f.timer[0].play_vel);
}

void build_headings(Headings& h, double angle, int left, int right)
{
    const double dc = std::cos(turn_rate * radians_per_degree), ds = std::sin(turn_rate * radians_per_degree);
    h.cos_at[horizon] = std::cos(angle * radians_per_degree);
    h.sin_at[horizon] = std::sin(angle * radians_per_degree);
    for (int l = horizon + 1; l <= horizon + left; ++l) {
        h.cos_at[l] = h.cos_at[l - 1] * dc - h.sin_at[l - 1] * ds;
        h.sin_at[l] = h.sin_at[l - 1] * dc + h.cos_at[l - 1] * ds;
    }
    for (int r = horizon - 1; r >= horizon - right; --r) {
        h.cos_at[r] = h.cos_at[r + 1] * dc + h.sin_at[r + 1] * ds;
        h.sin_at[r] = h.sin_at[r + 1] * dc - h.cos_at[r + 1] * ds;
    }
}

Body body_of(const playertype& p)
{
    return Body{p.xpos, p.ypos, 0, p.lastx, p.lasty, last_heads(p)};
}

void forget_turns()
{
    for (bool& known : angle_known) known = false;
}

void forecast_seen(GapForecast& f)
{
    const float step = play_vel;
    for (gap_timer_type& frame : f.timer) frame = gap_timer_type{0, 0, 0, 0, 0, step};
    f.head_passing = head_passing(step);
}

void foresee_worms(const GapForecast& f)
{
    next_stamp();
    for (int i = 0; i < max_players; ++i) {
        const playertype& p = player[i];
        foreseen_way[i].end = -1;
        if (!p.in_game || !p.alive) {
            angle_known[i] = false;
            continue;
        }
        foresee(i, body_of(p), p.angle, turn_seen(i), foreseen, f, foreseen_way[i]);
    }
}

void foresee_sharp_turns(const GapForecast& f, int frames, unsigned worms)
{
    static ForeseenWay unused;
    for (int i = 0; i < max_players; ++i) {
        const playertype& p = player[i];
        if (!(worms >> i & 1) || !p.in_game || !p.alive) continue;
        for (const int turn : {-1, 1}) foresee(i, body_of(p), p.angle, turn, frames, f, unused);
    }
}

void foresee_seen_worms(const GapForecast& f)
{
    next_stamp();
    for (int i = 0; i < max_players; ++i) {
        const playertype& p = player[i];
        foreseen_way[i].end = -1;
        if (!p.in_game || !p.alive) continue;
        const Estimate e = estimate_worm(i);
        if (e.known) foresee(i, Body{e.x, e.y, 0, p.lastx, p.lasty, last_heads(p)}, e.angle, e.turn, foreseen_seen, f,
                             foreseen_way[i]);
    }
}

}  // namespace computer
