// SPDX-License-Identifier: GPL-2.0-or-later
// What the computer worms expect of the frames to come: the step length and
// the gaps of the timer that all worms share, and where the other worms will
// draw their trails if they go on as they turn now. The master foresees them
// from all the game knows; the other levels from what a player sees.
#pragma once

#include <cstdint>

#include "shared/rules.h"
#include "sight.h"

namespace computer {

// Frames looked ahead; frame 0 is the one about to be played.
constexpr int horizon = 100;
// Frames of another worm's path that the master foresees; a player sees
// where a worm is going as far as its own plans reach.
constexpr int foreseen = 60;
constexpr int foreseen_seen = horizon;

struct GapForecast {
    // The timer as frame t's tick leaves it: whether the frame paints gaps,
    // and the step length of its worms.
    gap_timer_type timer[horizon + 2];
    // Frames a head stays within reach of a pixel that it has come to
    // touch; a trail that becomes a gap is no passage until then.
    int head_passing;
};

// From the game's timer as this frame's tick left it.
void forecast_gaps(GapForecast& f);
// As a player sees it: the step length of now, and no gap until one opens.
void forecast_seen(GapForecast& f);

// A worm's heading after j turn steps to the left (j < 0: to the right) of
// the heading it has now, as cosine and sine, for j from -horizon to horizon.
struct Headings {
    double cos_at[2 * horizon + 1];
    double sin_at[2 * horizon + 1];
};

// The headings from `angle` (degrees), up to `left` steps to the left and
// `right` to the right.
void build_headings(Headings& h, double angle, int left, int right);

// A worm as the computer foresees it moving.
struct Body {
    double x, y;
    int heading;  // turn steps from the heading its headings were built from
    int px, py;   // the head's pixel
    LastHeads last;
};

Body body_of(const playertype& p);

enum Move { same_pixel, new_head, head_crash };

// A frame as the game plays it: the turn (a turn step to the left, none or
// one to the right: 1, 0, -1), the step of `step` pixels, and on a new
// pixel the head test and the new head.
inline Move play_frame(Body& b, const Headings& h, int turn, float step)
{
    b.heading += turn;
    step_along(b.x, b.y, h.cos_at[horizon + b.heading], h.sin_at[horizon + b.heading], step);
    const int x = pixel_of(b.x), y = pixel_of(b.y);
    if (x == b.px && y == b.py) return same_pixel;
    if (!head_allowed(x, y, b.last)) return head_crash;
    b.last.push(x, y);
    b.px = x;
    b.py = y;
    return new_head;
}

// A pixel near the foreseen path of a worm: the frame in which that worm
// draws its head there, which worm, and whether a gap will be painted over
// it, with the stamp of the forecast that wrote it (older ones are void),
// packed into 32 bits: stamp, frame, worm, gap bit.
using Sighting = uint32_t;

constexpr int stamp_shift = 11, frame_shift = 4, worm_shift = 1;
static_assert(horizon < (1 << (stamp_shift - frame_shift)), "frames fit");

constexpr Sighting make_sighting(uint32_t stamp, int frame, int worm, int gap)
{
    return stamp << stamp_shift | static_cast<uint32_t>(frame) << frame_shift |
           static_cast<uint32_t>(worm) << worm_shift | static_cast<uint32_t>(gap);
}
constexpr uint32_t stamp_of(Sighting s)
{
    return s >> stamp_shift;
}
constexpr int frame_of(Sighting s)
{
    return static_cast<int>(s >> frame_shift & 0x7F);
}
constexpr int worm_of(Sighting s)
{
    return static_cast<int>(s >> worm_shift & 0x7);
}
constexpr bool gap_of(Sighting s)
{
    return s & 1;
}

// The earliest sighting of every pixel, and the earliest of another worm
// than that one's, so that each worm finds the first of the others; side by
// side, as they are read together.
struct PixelSightings {
    Sighting first;
    Sighting other;
};
extern PixelSightings sightings[screen_h][screen_w];
extern uint32_t sighting_stamp;
// The pixels with a sighting of this forecast, in bits as head_blocked_bits:
// most pixels that plans cross have none, and this says so from the caches.
extern uint64_t sighted[screen_h][pixel_words];

// Forgets how the worms were turning: a new round has placed them afresh.
void forget_turns();
// Foresees the paths of all the worms in the round from their exact places
// and headings; each worm's rate of turn is taken from the change of its
// heading since the last call, which comes every frame.
void foresee_worms(const GapForecast& f);
// Adds to the foresight the paths of the worms in `worms` (a bit a worm)
// turning as sharply as they can either way, for `frames` frames: where each
// could be soon.
void foresee_sharp_turns(const GapForecast& f, int frames, unsigned worms);
// The same from the ways of the worms as a player tells them from their
// heads. A worm's own foreseen path never stands in its way.
void foresee_seen_worms(const GapForecast& f);

// The cells a worm's foreseen path closes (not those it crosses in a gap),
// and the cell where it ends.
struct ForeseenWay {
    int cells[horizon];
    int count = 0;
    int end = -1;  // -1 when the worm is not foreseen
};
extern ForeseenWay foreseen_way[max_players];

// True when `worm`, moving its head to pixel (x, y) in frame `t`, would
// touch the foreseen trail of another worm there; meeting that worm's head
// a few frames ahead of it counts too.
inline bool meets_trail(int worm, int x, int y, int t, const GapForecast& f)
{
    constexpr int head_on = 3;
    if (!(sighted[y][x / 64] >> (x % 64) & 1)) return false;
    Sighting s = sightings[y][x].first;
    if (stamp_of(s) != sighting_stamp) return false;
    if (worm_of(s) == worm) {
        s = sightings[y][x].other;
        if (stamp_of(s) != sighting_stamp) return false;
    }
    // A worm below this one in index order moves first in each frame.
    const int there = frame_of(s) + (worm_of(s) > worm ? 1 : 0);
    if (there > t + head_on) return false;
    return !gap_of(s) || there + f.head_passing >= t;
}

}  // namespace computer
