// SPDX-License-Identifier: GPL-2.0-or-later
// Worm bodies: round tubes drawn along a path, with a dark rim, a body
// colour and a highlight, and gaps like the trails in the game.
#pragma once

#include <vector>

#include "canvas.h"

namespace art {

struct PathPoint {
    double x, y, radius;
};
using Path = std::vector<PathPoint>;

// A smooth path through the control points (x, y, radius), sampled every
// half pixel.
Path spline(const std::vector<PathPoint>& controls);
// An arc around (cx, cy) from angle a0 to a1 (radians, y downwards).
Path arc(double cx, double cy, double rx, double ry, double a0, double a1, double r0, double r1);
Path join(std::initializer_list<Path> parts);

struct TubeColours {
    uint8_t rim, body, light;
};

// Draws the tube; every `gap_every` pixels of length a stretch of `gap`
// pixels is left out (0: no gaps).
void draw_tube(Canvas& c, const Path& path, const TubeColours& colours, double gap_every = 0, double gap = 0,
               double gap_phase = 0);

}  // namespace art
