// SPDX-License-Identifier: GPL-2.0-or-later
// data.002, the front-end picture: a night-blue backdrop with faint trails,
// the title written by six worms, and the worm cards: the enabled worm
// (awake, rearing up) at the first slot and the disabled one (asleep) at the
// second; the computer's worm, awake and asleep, with an antenna, a chip and
// square eyes, at the third and fourth, which the game cuts out and always
// covers. The worm bodies use entries 16 to 19, which the game moves to each
// worm's own band.
#include <algorithm>
#include <cmath>
#include <string>

#include "assets.h"
#include "canvas.h"
#include "colours.h"
#include "front_palette.h"
#include "shared/layout.h"
#include "tube.h"

namespace art {
namespace {

constexpr int width = 640, height = 480;
constexpr double pi = 3.14159265358979323846;

// 4 x 4 ordered dither, to blend neighbouring shades of a gradient.
double dither(int x, int y)
{
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (bayer[y & 3][x & 3] + 0.5) / 16.0;
}

uint8_t gradient_shade(double level, int x, int y, uint8_t first, int shades)
{
    const double v = std::clamp(level, 0.0, 1.0) * (shades - 1);
    const int base = static_cast<int>(v);
    return static_cast<uint8_t>(first + std::min(shades - 1, base + (v - base > dither(x, y) ? 1 : 0)));
}

// The sky over the title fades to the message area's colour at the key band;
// a faint glow lights the row of worm cards.
void draw_backdrop(Canvas& c)
{
    for (int y = 0; y < key_band_top; ++y)
        for (int x = 0; x < width; ++x) {
            const double level = 1.0 - static_cast<double>(y) / key_band_top;
            c.set(x, y, gradient_shade(level * level * 0.9, x, y, front::sky_first, front::sky_shades));
        }
    for (int y = key_band_bottom + 1; y < message_top; ++y)
        for (int x = 0; x < width; ++x) {
            const double dy = (y - 228.0) / 60.0, dx = (x - 320.0) / 420.0;
            const double glow = std::max(0.0, 1.0 - dx * dx - dy * dy);
            c.set(x, y, gradient_shade(glow * 0.35, x, y, front::sky_first, front::sky_shades));
        }
}

// Long faint trails with gaps sweeping across the sky and the card row.
void draw_faint_trails(Canvas& c)
{
    struct Sweep {
        int worm;
        double y, amplitude, wavelength, phase;
    };
    const Sweep sweeps[] = {
        {1, 30, 14, 420, 0.3}, {4, 70, 20, 520, 2.0}, {5, 110, 10, 360, 4.1}, {0, 200, 8, 300, 1.0}, {2, 262, 9, 460, 3.3},
    };
    for (const Sweep& s : sweeps) {
        Path p;
        for (double x = -10; x <= width + 10; x += 0.5)
            p.push_back(PathPoint{x, s.y + s.amplitude * std::sin(2 * pi * x / s.wavelength + s.phase), 1.6});
        const auto faint = static_cast<uint8_t>(front::faint_first + 4 * s.worm);
        draw_tube(c, p, TubeColours{static_cast<uint8_t>(faint), static_cast<uint8_t>(faint + 1), static_cast<uint8_t>(faint + 2)},
                  70 + 9 * s.worm, 11, 13 * s.worm);
    }
}

TubeColours worm_tube(int worm)
{
    return TubeColours{static_cast<uint8_t>(band_entry(worm, shade_dark)), static_cast<uint8_t>(band_entry(worm, shade_main)),
                       static_cast<uint8_t>(band_entry(worm, shade_light))};
}

enum class Eyes { open, shut, machine };

// A worm's head: a disc in the body colour with two eyes side by side that
// look along (dx, dy); closed eyes are two short dark arcs, a machine's are
// square lamps.
void draw_head(Canvas& c, double x, double y, double r, const TubeColours& colours, double dx, double dy, Eyes eyes)
{
    c.disc(x, y, r + 1.5, colours.rim);
    c.disc(x, y, r, colours.body);
    c.disc(x - r * 0.38, y - r * 0.45, r * 0.28, colours.light);
    const double len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len;
    const double eye = r * 0.34;
    for (int side : {-1, 1}) {
        const double ex = x + side * r * 0.42 + ux * r * 0.15;
        const double ey = y - r * 0.12 + uy * r * 0.15;
        if (eyes == Eyes::open) {
            c.disc(ex, ey, eye, front::eye_white);
            c.disc(ex + ux * eye * 0.4, ey + uy * eye * 0.4, eye * 0.55, front::eye_black);
        } else if (eyes == Eyes::machine) {
            const int ix = static_cast<int>(std::lround(ex)), iy = static_cast<int>(std::lround(ey));
            const int half = static_cast<int>(std::lround(eye));
            c.fill_rect(ix - half - 1, iy - half - 1, ix + half + 1, iy + half + 1, front::eye_black);
            c.fill_rect(ix - half, iy - half, ix + half, iy + half, front::eye_white);
            const int px = ix + static_cast<int>(std::lround(ux * half * 0.5)), py = iy + static_cast<int>(std::lround(uy * half * 0.5));
            c.fill_rect(px - 1, py - 1, px + 1, py + 1, front::eye_black);
        } else {
            for (double a = 0.25; a <= pi - 0.25; a += 0.04)
                c.set(static_cast<int>(std::lround(ex + eye * std::cos(a))), static_cast<int>(std::lround(ey + eye * 0.5 * std::sin(a))),
                      front::eye_black);
        }
    }
}

void draw_smile(Canvas& c, double x, double y, double w)
{
    for (double a = 0.4; a <= pi - 0.4; a += 0.03)
        c.set(static_cast<int>(std::lround(x + w * std::cos(a))), static_cast<int>(std::lround(y + w * 0.55 * std::sin(a))),
              front::eye_black);
}

// The title, in the colours the title animation writes it in: the K's stem
// red and its arm and leg blue, the I green, the V yellow, the O purple, and
// a cyan worm underlining the word.
void draw_title(Canvas& c)
{
    const double top = 22, bottom = 106, r = 8.5;
    const double k = 152, i = 262, v = 318, o = 446;
    const Path k_stem = spline({{k, bottom, r}, {k, top, r}});
    const Path k_arm = spline({{k + 58, top - 2, r}, {k + 30, 52, r}, {k + 8, 64, r}});
    const Path k_leg = spline({{k + 14, 60, r}, {k + 36, 82, r}, {k + 62, bottom, r}});
    draw_tube(c, k_stem, worm_tube(0), 100, 22, 78);
    draw_head(c, k, top - 2, r + 3, worm_tube(0), -0.4, -1, Eyes::open);
    draw_tube(c, k_leg, worm_tube(1), 100, 22, 78);
    draw_tube(c, k_arm, worm_tube(1));
    draw_head(c, k + 58, top - 2, r + 3, worm_tube(1), 1, -0.8, Eyes::open);

    const Path i_stem = spline({{i, bottom, r}, {i, top + 6, r}});
    draw_tube(c, i_stem, worm_tube(2), 100, 22, 70);
    draw_head(c, i, top + 2, r + 3, worm_tube(2), 0, -1, Eyes::open);

    const Path v_path = spline({{v - 2, top, r}, {v + 18, 62, r}, {v + 34, bottom, r}, {v + 50, 62, r}, {v + 70, top, r}});
    draw_tube(c, v_path, worm_tube(3), 85, 22, 40);
    draw_head(c, v + 70, top - 2, r + 3, worm_tube(3), 0.4, -1, Eyes::open);

    const Path o_ring = arc(o + 38, (top + bottom) / 2, 38, (bottom - top) / 2, -pi / 2 + 0.5, 3 * pi / 2 + 0.05, r, r);
    draw_tube(c, o_ring, worm_tube(4), 125, 22, 65);
    draw_head(c, o_ring.back().x + 2, o_ring.back().y, r + 3, worm_tube(4), 1, -0.2, Eyes::open);

    const Path underline = spline({{40, 126, 4.5}, {120, 118, 4.5}, {200, 129, 4.5}, {280, 122, 4.5}, {360, 127, 4.5},
                                   {440, 118, 4.5}, {520, 129, 4.5}, {596, 124, 4.5}});
    draw_tube(c, underline, worm_tube(5), 60, 14, 25);
    draw_head(c, 600, 124, 6.5, worm_tube(5), 1, 0, Eyes::open);
}

// A worm card: a dark plate with a chrome edge.
void draw_card(Canvas& c, int x0, int y0)
{
    for (int y = 0; y < slot_height; ++y)
        for (int x = 0; x < slot_width; ++x) {
            const double level = 0.25 + 0.75 * (1.0 - static_cast<double>(y) / slot_height);
            c.set(x0 + x, y0 + y, gradient_shade(level * 0.8, x, y, front::card_first, front::card_shades));
        }
    c.frame_rect(x0, y0, x0 + slot_width - 1, y0 + slot_height - 1, front::chrome_dark);
    c.fill_rect(x0 + 1, y0 + 1, x0 + slot_width - 2, y0 + 1, front::chrome_mid);
    c.fill_rect(x0 + 1, y0 + 2, x0 + 1, y0 + slot_height - 2, front::chrome_dark);
}

// Awake: coiled at the bottom of the card and rearing up, eyes wide open.
void draw_awake_worm(Canvas& c, int x0, int y0, Eyes eyes = Eyes::open)
{
    const Path coil = arc(x0 + 40, y0 + 76, 22, 9, pi * 0.95, pi * 2.9, 3.5, 6.0);
    const Path neck = spline({{coil.back().x, coil.back().y, 6.0}, {x0 + 58.0, y0 + 62.0, 6.5}, {x0 + 50.0, y0 + 44.0, 7.0},
                              {x0 + 36.0, y0 + 32.0, 7.0}, {x0 + 38.0, y0 + 24.0, 7.0}});
    draw_tube(c, join({coil, neck}), worm_tube(0));
    draw_head(c, x0 + 40, y0 + 22, 12, worm_tube(0), 0.6, 0.35, eyes);
    draw_smile(c, x0 + 41, y0 + 26, 5);
}

const TubeColours dim_worm{front::eye_black, static_cast<uint8_t>(band_entry(0, shade_dark)),
                           static_cast<uint8_t>(band_entry(0, shade_dark))};

// Asleep: curled up low in the dark shades, eyes shut, dreaming.
void draw_sleeping_worm(Canvas& c, int x0, int y0)
{
    const Path coil = arc(x0 + 38, y0 + 74, 24, 12, pi * 0.1, pi * 2.2, 3.5, 7.0);
    draw_tube(c, coil, dim_worm);
    draw_head(c, x0 + 52, y0 + 64, 10, dim_worm, 1, 0.15, Eyes::shut);
    draw_smile(c, x0 + 53, y0 + 68, 3);
    // Z z z rising from the sleeper.
    const int zs[3][3] = {{x0 + 14, y0 + 40, 7}, {x0 + 24, y0 + 26, 5}, {x0 + 32, y0 + 15, 4}};
    for (const auto& z : zs) {
        const int zx = z[0], zy = z[1], s = z[2];
        for (int t = 0; t <= s; ++t) {
            c.set(zx + t, zy, front::chrome_mid);
            c.set(zx + s - t, zy + t, front::chrome_mid);
            c.set(zx + t, zy + s, front::chrome_mid);
        }
    }
}

// A bent antenna from the head at (x, y) to a ball at (tx, ty), lit in the
// worm's bright shade or dark.
void draw_antenna(Canvas& c, double x, double y, double tx, double ty, bool lit)
{
    const double mx = (x + tx) / 2 - (ty - y) * 0.25, my = (y + ty) / 2 + (tx - x) * 0.25;
    for (double t = 0; t <= 1.0; t += 0.02) {
        const double u = 1 - t;
        const double px = u * u * x + 2 * u * t * mx + t * t * tx, py = u * u * y + 2 * u * t * my + t * t * ty;
        c.disc(px, py, 1.1, front::chrome_light);
    }
    c.disc(tx, ty, 3.6, front::eye_black);
    c.disc(tx, ty, 2.6, static_cast<uint8_t>(band_entry(0, lit ? shade_light : shade_dark)));
    if (lit) c.set(static_cast<int>(tx) - 1, static_cast<int>(ty) - 1, front::eye_white);
}

// A chip in the card's corner, the sign of the machine: a dark body with
// pins on every side and a core in the worm's colour.
void draw_chip(Canvas& c, int x0, int y0, bool lit)
{
    const int x = x0 + 7, y = y0 + 7, size = 13;
    for (int i = 2; i < size - 1; i += 3) {
        c.fill_rect(x + i, y - 2, x + i, y + size + 1, front::chrome_mid);
        c.fill_rect(x - 2, y + i, x + size + 1, y + i, front::chrome_mid);
    }
    c.fill_rect(x, y, x + size, y + size, front::chrome_dark);
    c.frame_rect(x, y, x + size, y + size, front::chrome_light);
    c.fill_rect(x + 4, y + 4, x + size - 4, y + size - 4, static_cast<uint8_t>(band_entry(0, lit ? shade_main : shade_dark)));
    if (lit) c.set(x + 5, y + 5, static_cast<uint8_t>(band_entry(0, shade_light)));
}

// The computer's worm awake: the awake worm with square eyes, a lit antenna
// and the chip.
void draw_machine_worm(Canvas& c, int x0, int y0)
{
    draw_antenna(c, x0 + 44, y0 + 12, x0 + 55, y0 + 5, true);
    draw_awake_worm(c, x0, y0, Eyes::machine);
    draw_chip(c, x0, y0, true);
}

// The computer's worm asleep: the sleeping worm with its antenna drooping
// and the chip unlit.
void draw_sleeping_machine_worm(Canvas& c, int x0, int y0)
{
    draw_antenna(c, x0 + 55, y0 + 55, x0 + 67, y0 + 52, false);
    draw_sleeping_worm(c, x0, y0);
    draw_chip(c, x0, y0, false);
}

void draw_separator(Canvas& c)
{
    for (int x = 24; x < width - 24; ++x) {
        const double edge = std::min(x - 24, width - 25 - x) / 80.0;
        c.set(x, message_top - 5, edge > dither(x, 0) ? front::chrome_mid : front::background);
        c.set(x, message_top - 4, edge > dither(x, 1) ? front::chrome_dark : front::background);
    }
}

}  // namespace

Canvas front_picture()
{
    Canvas c(width, height, front::background);
    c.palette = front::palette();
    draw_backdrop(c);
    draw_faint_trails(c);
    c.fill_rect(0, key_band_top, width - 1, key_band_bottom, front::background);
    c.fill_rect(0, message_top, width - 1, height - 1, front::background);
    draw_title(c);
    for (int slot = 0; slot < 6; ++slot) draw_card(c, slot_x(slot), slot_top);
    draw_awake_worm(c, slot_x(card_awake), slot_top);
    draw_sleeping_worm(c, slot_x(card_asleep), slot_top);
    draw_machine_worm(c, slot_x(card_computer_awake), slot_top);
    draw_sleeping_machine_worm(c, slot_x(card_computer_asleep), slot_top);
    for (int slot = 4; slot < 6; ++slot) draw_sleeping_worm(c, slot_x(slot), slot_top);
    draw_separator(c);
    return c;
}

bool write_front_picture(const std::string& dir, const std::string& preview)
{
    const Canvas picture = front_picture();
    if (!preview.empty() && !write_png(picture, preview + "/front.png")) return false;
    return write_file(dir + "/data.002", encode_pcx(picture));
}

}  // namespace art
