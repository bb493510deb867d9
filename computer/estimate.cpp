// SPDX-License-Identifier: GPL-2.0-or-later
// A worm's way as a player tells it from the heads it has drawn.
#include "estimate.h"

#include <algorithm>
#include <cmath>

#include "shared/rules.h"

namespace computer {
namespace {

// The shortest way between two heads whose direction is taken: over a
// shorter one, the pixels' corners make the direction too uncertain.
constexpr double chord_pixels = 10.0;
// The frames that the computer looks back along its own worm's way.
constexpr int own_frames = 48;

double direction(coord_type from, coord_type to)
{
    // Rows run downwards, headings count upwards.
    const double d = std::atan2(static_cast<double>(from.y - to.y), static_cast<double>(to.x - from.x));
    return d / radians_per_degree;
}

double wrapped(double degrees)
{
    return std::remainder(degrees, 360.0);
}

double heading_of(double degrees)
{
    const double h = std::fmod(degrees, 360.0);
    return h < 0 ? h + 360.0 : h;
}

// The newest head, older than head n back, at least chord_pixels from it;
// -1 when there is none.
int chord_back(const Track& t, int n)
{
    const coord_type to = t.back(n);
    for (int k = n + 1; k < std::min(t.count, Track::kept); ++k) {
        const coord_type from = t.back(k);
        if (std::hypot(to.x - from.x, to.y - from.y) >= chord_pixels) return k;
    }
    return -1;
}

// The middle of the frames that moved the worm between two heads.
double middle_frame(const Track& t, int older, int newer)
{
    return (t.frame_back(older) + 1 + t.frame_back(newer)) / 2.0;
}

Estimate at_head(const Track& t)
{
    return Estimate{false, t.back(0).x + 0.5, t.back(0).y + 0.5, 0.0, 0};
}

}  // namespace

Estimate estimate_worm(int worm)
{
    const Track& t = track[worm];
    Estimate e = at_head(t);
    const int a = chord_back(t, 0);
    if (a < 0) return e;
    const double newer = direction(t.back(a), t.back(0));
    const double newer_at = middle_frame(t, a, 0);
    double rate = 0;
    if (const int b = chord_back(t, a); b >= 0)
        rate = wrapped(newer - direction(t.back(b), t.back(a))) / (newer_at - middle_frame(t, b, a));
    rate = std::clamp(rate, -turn_rate, turn_rate);
    e.turn = rate > turn_rate / 2 ? 1 : rate < -turn_rate / 2 ? -1 : 0;
    // The heading after the frame before this one.
    e.angle = heading_of(newer + rate * (round_frame - 1 - newer_at));
    e.known = true;
    return e;
}

Estimate estimate_own(int worm, const TurnsHeld& held)
{
    const Track& t = track[worm];
    Estimate e = at_head(t);
    // The oldest head within the frames looked back at: the longer the way,
    // the less the pixels' corners matter.
    int a = -1;
    for (int k = 1; k < std::min(t.count, Track::kept) && t.frame_back(k) >= round_frame - 1 - own_frames; ++k) a = k;
    if (a < 0 || std::hypot(t.back(a).x - t.back(0).x, t.back(a).y - t.back(0).y) < chord_pixels) return e;
    // The way between the two heads, each frame's step along a heading short
    // of the heading now by the turns held since: its direction from the
    // heading now is known, and the heads give its direction on the screen.
    const int older = t.frame_back(a), newer = t.frame_back(0);
    int since = 0;
    for (int k = round_frame - 1; k > newer; --k) since += held.at(k);
    double dx = 0, dy = 0;
    for (int k = newer; k > older; --k) {
        const double r = -turn_rate * since * radians_per_degree;
        dx += std::cos(r);
        dy += std::sin(r);
        since += held.at(k);
    }
    e.angle = heading_of(direction(t.back(a), t.back(0)) - std::atan2(dy, dx) / radians_per_degree);
    e.turn = round_frame > 0 ? held.at(round_frame - 1) : 0;
    e.known = true;
    return e;
}

}  // namespace computer
