// data.002, the front-end picture: a night-blue backdrop with faint trails,
// the title written by six worms, and the worm cards: the enabled worm
// (awake, rearing up) at the first slot and the disabled one (asleep) at the
// second. The worm bodies use entries 16 to 19, which the game moves to each
// worm's own band.
#include <algorithm>
#include <cmath>
#include <string>

#include "assets.h"
#include "canvas.h"
#include "colours.h"
#include "front_palette.h"
#include "tube.h"

namespace art {
namespace {

constexpr int width = 640, height = 480;
constexpr int key_band_top = 138, key_band_bottom = 173;
constexpr int slots_top = 180, slot_w = 81, slot_h = 95, slot_step = 89, slot_left = 52;
constexpr int message_top = 284;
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

// A worm's head: a disc in the body colour with two eyes side by side that
// look along (dx, dy); closed eyes are two short dark arcs.
void draw_head(Canvas& c, double x, double y, double r, const TubeColours& colours, double dx, double dy, bool awake)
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
        if (awake) {
            c.disc(ex, ey, eye, front::eye_white);
            c.disc(ex + ux * eye * 0.4, ey + uy * eye * 0.4, eye * 0.55, front::eye_black);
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
    draw_head(c, k, top - 2, r + 3, worm_tube(0), -0.4, -1, true);
    draw_tube(c, k_leg, worm_tube(1), 100, 22, 78);
    draw_tube(c, k_arm, worm_tube(1));
    draw_head(c, k + 58, top - 2, r + 3, worm_tube(1), 1, -0.8, true);

    const Path i_stem = spline({{i, bottom, r}, {i, top + 6, r}});
    draw_tube(c, i_stem, worm_tube(2), 100, 22, 70);
    draw_head(c, i, top + 2, r + 3, worm_tube(2), 0, -1, true);

    const Path v_path = spline({{v - 2, top, r}, {v + 18, 62, r}, {v + 34, bottom, r}, {v + 50, 62, r}, {v + 70, top, r}});
    draw_tube(c, v_path, worm_tube(3), 85, 22, 40);
    draw_head(c, v + 70, top - 2, r + 3, worm_tube(3), 0.4, -1, true);

    const Path o_ring = arc(o + 38, (top + bottom) / 2, 38, (bottom - top) / 2, -pi / 2 + 0.5, 3 * pi / 2 + 0.05, r, r);
    draw_tube(c, o_ring, worm_tube(4), 125, 22, 65);
    draw_head(c, o_ring.back().x + 2, o_ring.back().y, r + 3, worm_tube(4), 1, -0.2, true);

    const Path underline = spline({{40, 126, 4.5}, {120, 118, 4.5}, {200, 129, 4.5}, {280, 122, 4.5}, {360, 127, 4.5},
                                   {440, 118, 4.5}, {520, 129, 4.5}, {596, 124, 4.5}});
    draw_tube(c, underline, worm_tube(5), 60, 14, 25);
    draw_head(c, 600, 124, 6.5, worm_tube(5), 1, 0, true);
}

// A worm card: a dark plate with a chrome edge.
void draw_card(Canvas& c, int x0, int y0)
{
    for (int y = 0; y < slot_h; ++y)
        for (int x = 0; x < slot_w; ++x) {
            const double level = 0.25 + 0.75 * (1.0 - static_cast<double>(y) / slot_h);
            c.set(x0 + x, y0 + y, gradient_shade(level * 0.8, x, y, front::card_first, front::card_shades));
        }
    c.frame_rect(x0, y0, x0 + slot_w - 1, y0 + slot_h - 1, front::chrome_dark);
    c.fill_rect(x0 + 1, y0 + 1, x0 + slot_w - 2, y0 + 1, front::chrome_mid);
    c.fill_rect(x0 + 1, y0 + 2, x0 + 1, y0 + slot_h - 2, front::chrome_dark);
}

// Awake: coiled at the bottom of the card and rearing up, eyes wide open.
void draw_awake_worm(Canvas& c, int x0, int y0)
{
    const Path coil = arc(x0 + 40, y0 + 76, 22, 9, pi * 0.95, pi * 2.9, 3.5, 6.0);
    const Path neck = spline({{coil.back().x, coil.back().y, 6.0}, {x0 + 58.0, y0 + 62.0, 6.5}, {x0 + 50.0, y0 + 44.0, 7.0},
                              {x0 + 36.0, y0 + 32.0, 7.0}, {x0 + 38.0, y0 + 24.0, 7.0}});
    draw_tube(c, join({coil, neck}), worm_tube(0));
    draw_head(c, x0 + 40, y0 + 22, 12, worm_tube(0), 0.6, 0.35, true);
    draw_smile(c, x0 + 41, y0 + 26, 5);
}

// Asleep: curled up low in the dark shades, eyes shut, dreaming.
void draw_sleeping_worm(Canvas& c, int x0, int y0)
{
    const TubeColours dim{front::eye_black, static_cast<uint8_t>(band_entry(0, shade_dark)),
                          static_cast<uint8_t>(band_entry(0, shade_dark))};
    const Path coil = arc(x0 + 38, y0 + 74, 24, 12, pi * 0.1, pi * 2.2, 3.5, 7.0);
    draw_tube(c, coil, dim);
    draw_head(c, x0 + 52, y0 + 64, 10, dim, 1, 0.15, false);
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
    for (int slot = 0; slot < 6; ++slot) draw_card(c, slot_left + slot_step * slot, slots_top);
    draw_awake_worm(c, slot_left, slots_top);
    for (int slot = 1; slot < 6; ++slot) draw_sleeping_worm(c, slot_left + slot_step * slot, slots_top);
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
