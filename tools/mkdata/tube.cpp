// SPDX-License-Identifier: GPL-2.0-or-later
// Worm bodies drawn as round tubes along a path.
#include "tube.h"

#include <algorithm>
#include <cmath>

namespace art {
namespace {

// Builds lists of centre points with radii and paints them as overlapping discs on a canvas. The
// spline and arc builders sample a curve into such a list, join strings lists end to end, and
// draw_tube stamps discs along the result. Nothing fills the space between neighbouring points, so
// the sampling must stay dense compared with the radii.
PathPoint lerp(const PathPoint& a, const PathPoint& b, double t)
{
    return PathPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.radius + (b.radius - a.radius) * t};
}

// Catmull-Rom through p1 and p2.
PathPoint catmull(const PathPoint& p0, const PathPoint& p1, const PathPoint& p2, const PathPoint& p3, double t)
{
    // The cubic gives exactly b at t = 0 and c at t = 1, so neighbouring segments meet at their
    // shared control point.
    auto f = [t](double a, double b, double c, double d) {
        return 0.5 * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (-a + 3 * b - 3 * c + d) * t * t * t);
    };
    // The radius is blended linearly, so it cannot overshoot the two control radii as the cubic
    // could.
    return PathPoint{f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y), lerp(p1, p2, t).radius};
}

}  // namespace

Path spline(const std::vector<PathPoint>& c)
{
    Path out;
    for (size_t i = 0; i + 1 < c.size(); ++i) {
        // At either end the missing neighbour is replaced by the end point itself. Fewer than two
        // controls give an empty path.
        const PathPoint& p0 = c[i == 0 ? 0 : i - 1];
        const PathPoint& p3 = c[i + 2 < c.size() ? i + 2 : i + 1];
        const double length = std::hypot(c[i + 1].x - c[i].x, c[i + 1].y - c[i].y);
        // A chord of 10 pixels gives 20 steps, hence 21 points.
        const int steps = std::max(2, static_cast<int>(length * 2));
        for (int k = 0; k <= steps; ++k) out.push_back(catmull(p0, c[i], c[i + 1], p3, static_cast<double>(k) / steps));
    }
    return out;
}

Path arc(double cx, double cy, double rx, double ry, double a0, double a1, double r0, double r1)
{
    Path out;
    // The angle times the larger radius bounds the arc's length: half a turn at radius 10 gives 62
    // steps.
    const int steps = std::max(4, static_cast<int>(std::abs(a1 - a0) * std::max(rx, ry) * 2));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double a = a0 + (a1 - a0) * t;
        out.push_back(PathPoint{cx + rx * std::cos(a), cy + ry * std::sin(a), r0 + (r1 - r0) * t});
    }
    return out;
}

Path join(std::initializer_list<Path> parts)
{
    Path out;
    for (const Path& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

void draw_tube(Canvas& c, const Path& path, const TubeColours& colours, double gap_every, double gap, double gap_phase)
{
    std::vector<bool> shown(path.size(), true);
    double travelled = gap_phase;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i > 0) travelled += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        // With gap_every 20 and gap 5, lengths 0 to 5 are hidden and 5 to 20 shown; a gap_phase of
        // 5 starts the tube visible.
        if (gap_every > 0) shown[i] = std::fmod(travelled, gap_every) >= gap;
    }
    // Three passes so that each layer lies on the whole of the one below it.
    for (size_t i = 0; i < path.size(); ++i)
        if (shown[i]) c.disc(path[i].x, path[i].y, path[i].radius + 1.5, colours.rim);
    for (size_t i = 0; i < path.size(); ++i)
        if (shown[i]) c.disc(path[i].x, path[i].y, path[i].radius, colours.body);
    for (size_t i = 0; i < path.size(); ++i) {
        const double r = path[i].radius;
        // The highlight sits up and to the left; it reaches about 0.8 of the radius from the
        // centre, so it stays inside the body.
        if (shown[i]) c.disc(path[i].x - r * 0.32, path[i].y - r * 0.38, r * 0.3, colours.light);
    }
}

}  // namespace art
