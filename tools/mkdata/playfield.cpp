// SPDX-License-Identifier: GPL-2.0-or-later
// data.003, the playfield picture: a bevelled chrome wall around the play
// area, the score panel with a plate for each worm edged in its colours, and
// the sheet of score-digit pieces, which lies inside the play area and is
// painted over before play.
#include <algorithm>
#include <cmath>
#include <string>

#include "assets.h"
#include "canvas.h"
#include "colours.h"
#include "shared/layout.h"
#include "tube.h"

namespace art {
namespace {

constexpr int width = 640, height = 480;
constexpr uint8_t black = 0, gap = gap_colour, empty = empty_colour;
constexpr uint8_t chrome_first = 40;  // 40 to 47, dark to light
constexpr uint8_t sky_first = 48;     // 48 to 55, dark to light
constexpr uint8_t unlit_dark = 56, unlit_mid = 57, unlit_light = 58;
constexpr uint8_t plate_first = 60;  // 60 to 63, dark to light
constexpr int wall = 8;              // thickness of the wall around the play area

std::array<Colour, 256> playfield_palette()
{
    std::array<Colour, 256> p{};
    p[gap] = Colour{13, 15, 26};
    p[empty] = Colour{7, 8, 16};
    put_worm_bands(p);
    ramp(p, chrome_first, chrome_first + 7, Colour{34, 38, 54}, Colour{236, 240, 252});
    ramp(p, sky_first, sky_first + 7, Colour{3, 4, 10}, Colour{16, 22, 52});
    p[unlit_dark] = Colour{18, 20, 30};
    p[unlit_mid] = Colour{34, 38, 52};
    p[unlit_light] = Colour{52, 56, 74};
    ramp(p, plate_first, plate_first + 3, Colour{9, 10, 22}, Colour{20, 24, 46});
    return p;
}

uint8_t chrome(int level)
{
    return static_cast<uint8_t>(chrome_first + std::clamp(level, 0, 7));
}

// The wall: each ring around the play area is light on its top and left
// sides and dark on its bottom and right, like a raised frame with a groove;
// the nested rings meet along the corners' diagonals.
void draw_wall(Canvas& c)
{
    static constexpr int lit[wall] = {7, 6, 5, 4, 4, 2, 3, 1};  // ring 0 outermost
    static constexpr int shade[wall] = {1, 2, 3, 4, 4, 6, 5, 1};
    for (int ring = 0; ring < wall; ++ring) {
        const int x1 = play_left - wall + ring, y1 = play_top - wall + ring;
        const int x2 = play_right + wall - ring, y2 = play_bottom + wall - ring;
        for (int x = x1; x <= x2; ++x) {
            c.set(x, y1, chrome(lit[ring]));
            c.set(x, y2, chrome(shade[ring]));
        }
        for (int y = y1 + 1; y < y2; ++y) {
            c.set(x1, y, chrome(lit[ring]));
            c.set(x2, y, chrome(shade[ring]));
        }
    }
}

void draw_backdrop(Canvas& c)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double level = 1.0 - std::hypot(x - 600.0, y - 240.0) / 520.0;
            c.set(x, y, static_cast<uint8_t>(sky_first + std::clamp(static_cast<int>(level * 6), 0, 6)));
        }
}

// The plates of the score panel, one for each worm, edged in its band.
void draw_score_plates(Canvas& c)
{
    for (int worm = 0; worm < 6; ++worm) {
        const int x1 = 561, x2 = 634, y1 = 12 + 74 * worm, y2 = 75 + 74 * worm;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) c.set(x, y, static_cast<uint8_t>(plate_first + 3 - 3 * (y - y1) / (y2 - y1)));
        c.frame_rect(x1, y1, x2, y2, static_cast<uint8_t>(band_entry(worm, shade_dark)));
        c.frame_rect(x1 - 1, y1 - 1, x2 + 1, y2 + 1, static_cast<uint8_t>(band_entry(worm, shade_main)));
        for (int k = 0; k < 2; ++k) {  // rounded corners
            c.set(x1 - 1 + k * (x2 - x1 + 2), y1 - 1, black);
            c.set(x1 - 1 + k * (x2 - x1 + 2), y2 + 1, black);
        }
    }
}

// The game's name in small worm trails under the score panel, in the
// colours of the title: the K's stem red and its arms blue, the I green, the
// V yellow, the O purple.
void draw_small_logo(Canvas& c)
{
    const double top = 452, bottom = 470, r = 1.6;
    auto tube = [](int worm) {
        return TubeColours{static_cast<uint8_t>(band_entry(worm, shade_dark)), static_cast<uint8_t>(band_entry(worm, shade_main)),
                           static_cast<uint8_t>(band_entry(worm, shade_light))};
    };
    draw_tube(c, spline({{570, top, r}, {570, bottom, r}}), tube(0));
    draw_tube(c, spline({{580, top, r}, {572, 461, r}, {580, bottom, r}}), tube(1));
    draw_tube(c, spline({{589, top, r}, {589, bottom, r}}), tube(2));
    draw_tube(c, spline({{597, top, r}, {603, bottom, r}, {609, top, r}}), tube(3));
    draw_tube(c, arc(622, 461, 6, 9, 0, 6.3, r, r), tube(4));
}

// Seven-segment pieces with bevelled ends: a horizontal piece is 25 x 6, a
// vertical one 6 x 23, and each shape leaves room where its neighbours overlap.
int bevel(int across)
{
    static constexpr int insets[6] = {2, 1, 0, 0, 1, 2};
    return insets[across];
}

bool in_horizontal(int x, int y)
{
    return x >= 3 + bevel(y) && x <= 21 - bevel(y);
}

bool in_vertical(int x, int y)
{
    return y >= 3 + bevel(x) && y <= 19 - bevel(x);
}

// Across the piece, the lit shades run light, main, main, dark; the unlit
// piece is a dim grey with a lighter edge.
uint8_t piece_shade(int kind, int across)
{
    if (kind == 6) return across == 0 ? unlit_light : across == 5 ? unlit_dark : unlit_mid;
    static constexpr Shade shades[6] = {shade_light, shade_main, shade_main, shade_main2, shade_main2, shade_dark};
    return static_cast<uint8_t>(band_entry(kind, shades[across]));
}

void draw_piece_sheet(Canvas& c)
{
    for (int kind = 0; kind < 7; ++kind) {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 25; ++x)
                if (in_horizontal(x, y)) c.set(25 + x, 24 + 6 * kind + y, piece_shade(kind, y));
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 6; ++x)
                if (in_vertical(x, y)) c.set(61 + 6 * kind + x, 24 + y, piece_shade(kind, x));
    }
}

// How the score panel looks in play, with the pieces put as the game puts
// them: worms 0 to 3 with scores, 4 and 5 not in the match.
Canvas in_play(const Canvas& picture)
{
    Canvas c = picture;
    static constexpr int on[10][7] = {{1, 1, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1},
                                      {0, 1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0},
                                      {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1}};
    static constexpr int px[7] = {568, 564, 591, 568, 564, 591, 568}, py[7] = {16, 20, 20, 41, 45, 45, 66};
    static constexpr int scores[6] = {7, 12, 30, 5, -1, -1};
    for (int worm = 0; worm < 6; ++worm)
        for (int d = 0; d < 2; ++d)
            for (int s = 0; s < 7; ++s) {
                const int value = d == 0 ? scores[worm] / 10 : scores[worm] % 10;
                const int kind = scores[worm] >= 0 && on[value][s] ? worm : 6;
                const bool horizontal = s == 0 || s == 3 || s == 6;
                const int sx = horizontal ? 25 : 61 + 6 * kind, sy = horizontal ? 24 + 6 * kind : 24;
                for (int y = 0; y < (horizontal ? 6 : 23); ++y)
                    for (int x = 0; x < (horizontal ? 25 : 6); ++x) {
                        const uint8_t v = picture.get(sx + x, sy + y);
                        if (v != empty) c.set(px[s] + 35 * d + x, py[s] + 74 * worm + y, v);
                    }
            }
    c.fill_rect(play_left, play_top, play_right, play_bottom, empty);
    return c;
}

}  // namespace

Canvas playfield_picture()
{
    Canvas c(width, height, black);
    c.palette = playfield_palette();
    draw_backdrop(c);
    c.fill_rect(play_left, play_top, play_right, play_bottom, empty);
    draw_wall(c);
    draw_score_plates(c);
    draw_small_logo(c);
    draw_piece_sheet(c);
    return c;
}

bool write_playfield(const std::string& dir, const std::string& preview)
{
    const Canvas picture = playfield_picture();
    if (!preview.empty() && (!write_png(picture, preview + "/playfield.png") ||
                             !write_png(in_play(picture), preview + "/playfield-in-play.png")))
        return false;
    return write_file(dir + "/data.003", encode_pcx(picture));
}

}  // namespace art
