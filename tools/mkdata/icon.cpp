// SPDX-License-Identifier: GPL-2.0-or-later
// The program's icon: on a dark rounded tile, a red worm winding up with the
// game's gaps in its trail, its head raised and eyes open, crossing the thin
// blue trail of another. Drawn afresh at each size of the hicolor theme.
#include <cmath>
#include <filesystem>
#include <string>

#include "assets.h"
#include "colours.h"
#include "tube.h"

namespace art {
namespace {

// Draws the icon in palette indices and writes one PNG for each size. Shapes are laid out on a
// square of 256 units and multiplied by k = size / 256. They are painted back to front, later ones
// covering earlier ones, so the order of calls in icon() matters.
constexpr double pi = 3.14159265358979323846;

// Palette roles.
constexpr uint8_t clear = 0, tile = 1, tile_edge = 2;
constexpr TubeColours red_worm{3, 4, 5};
constexpr TubeColours blue_trail{6, 7, 8};
constexpr uint8_t eye_white = 9, pupil = 10;

constexpr int sizes[] = {256, 64, 48};

// Rims and highlights are derived from the worm's own colour, so a tube's three shades change
// together.
void put_palette(Canvas& c)
{
    c.palette[tile] = Colour{14, 16, 34};
    c.palette[tile_edge] = Colour{70, 78, 110};
    const Colour red = worm_colour(0), blue = worm_colour(1);
    c.palette[red_worm.rim] = scale(red, 0.35);
    c.palette[red_worm.body] = red;
    c.palette[red_worm.light] = mix(red, Colour{255, 255, 255}, 0.55);
    c.palette[blue_trail.rim] = scale(blue, 0.3);
    c.palette[blue_trail.body] = blue;
    c.palette[blue_trail.light] = mix(blue, Colour{255, 255, 255}, 0.5);
    c.palette[eye_white] = Colour{250, 250, 250};
    c.palette[pupil] = Colour{10, 10, 16};
}

// Two passes: the whole shape in the edge colour, then a smaller one over it that leaves the edge
// showing. Each shape is two crossed rectangles with a disc at each corner.
void rounded_tile(Canvas& c, double k)
{
    const int lo = static_cast<int>(std::lround(8 * k)), hi = c.width() - 1 - lo;
    const double r = 44 * k;
    for (const uint8_t colour : {tile_edge, tile}) {
        // The edge is at least one pixel wide: 3 * k is 3 at size 256 and 0.5625, rounded to 1, at
        // 48.
        const int in = colour == tile ? std::max(1, static_cast<int>(std::lround(3 * k))) : 0;
        // Taking the inset off the radius keeps both passes' corner discs on the same centres.
        const double rr = r - in;
        const int a = lo + in, b = hi - in;
        c.fill_rect(a + static_cast<int>(rr), a, b - static_cast<int>(rr), b, colour);
        c.fill_rect(a, a + static_cast<int>(rr), b, b - static_cast<int>(rr), colour);
        // The + 1 goes from the last pixel's index to its far side, so the centres mirror each
        // other: lo + r and width - lo - r.
        for (const double cx : {a + rr, b - rr + 1})
            for (const double cy : {a + rr, b - rr + 1}) c.disc(cx, cy, rr, colour);
    }
}

Canvas icon(int size)
{
    const double k = size / 256.0;
    Canvas c(size, size, clear);
    put_palette(c);
    rounded_tile(c, k);
    auto at = [k](double x, double y, double r) { return PathPoint{x * k, y * k, r * k}; };

    draw_tube(c, spline({at(20, 92, 3), at(90, 70, 3), at(170, 86, 3), at(236, 60, 3)}), blue_trail, 46 * k, 10 * k);
    // The red worm: in from the lower left, round a bend, up to its head.
    const Path body = join({spline({at(26, 222, 9), at(70, 206, 11), at(118, 196, 13)}),
                            arc(128 * k, 150 * k, 48 * k, 46 * k, pi * 0.55, pi * 1.95, 13 * k, 15 * k),
                            spline({at(174, 134, 15), at(190, 104, 16), at(184, 70, 17)})});
    draw_tube(c, body, red_worm, 90 * k, 30 * k, 60 * k);
    // Head and eyes are placed from the end of the path, so they follow when its last point moves.
    const PathPoint head = body.back();
    const double head_r = head.radius * 1.5;
    // The rim shows as a ring 2 pixels wide at size 256 and about 0.8 at 48; the fixed half pixel
    // keeps it from thinning as fast as k.
    c.disc(head.x, head.y, head_r + 1.5 * k + 0.5, red_worm.rim);
    c.disc(head.x, head.y, head_r, red_worm.body);
    c.disc(head.x - head_r * 0.35, head.y - head_r * 0.45, head_r * 0.3, red_worm.light);
    for (const double side : {-1.0, 1.0}) {
        const double ex = head.x + side * head_r * 0.42, ey = head.y - head_r * 0.2;
        c.disc(ex, ey, head_r * 0.3, eye_white);
        c.disc(ex + head_r * 0.06, ey - head_r * 0.06, head_r * 0.15, pupil);
    }
    return c;
}

}  // namespace

// Stops at the first icon that can't be written, leaving those already done in place.
bool write_icons(const std::string& dir)
{
    for (const int size : sizes) {
        const std::string folder = dir + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (!write_png(icon(size), folder + "/kivo.png", clear)) return false;
    }
    return true;
}

}  // namespace art
