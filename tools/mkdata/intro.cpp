// SPDX-License-Identifier: GPL-2.0-or-later
// The title animation. On black, six worms come in from the edges trailing
// thin lines with gaps; each swells into a fat, shaded stroke of "KIVO" and
// the cyan one underlines the word. The letters flash white, the trails
// they came in on dim, a shine runs over the word and the tagline fades in;
// the last frame is the still logo.
#include "intro.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "assets.h"
#include "colours.h"
#include "fli_writer.h"

namespace art {
namespace {

constexpr double pi = 3.14159265358979323846;

// Palette roles.
constexpr uint8_t white = 1;
constexpr uint8_t pupil = 2;
constexpr uint8_t tagline_top = 3, tagline_bottom = 4;
constexpr int lead_first = 40;  // the line each worm draws on its way in

constexpr int worm_count = 6;

// The timeline, in frames of 1/35 s.
constexpr int gap_period = 14, gap_frames = 3;  // every trail gaps at the same moments
constexpr int flash_frame = 112;
constexpr int flash_white_frames = 2, flash_fade_frames = 12;
constexpr int dim_first = 96, dim_frames = 34;
constexpr int shine_first = 128, shine_frames = 22;
constexpr int tagline_first = 134, tagline_frames = 20;
constexpr int blink_first = 150, blink_frames = 3;
constexpr int frame_count = 162;

constexpr double lead_radius = 1.2;
constexpr double letter_radius = 6.0;
constexpr double sample_spacing = 0.5;

struct Point {
    double x, y;
};

// How a head looks: its eyes along the way it goes, at the player, or shut.
enum class Gaze { ahead, at_player, blink };

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
double length(Point a) { return std::hypot(a.x, a.y); }

// One worm's part: the waypoints of its way in from off screen, the stroke
// it draws, and when it comes and is done.
struct WormPlan {
    std::vector<Point> lead;
    std::vector<Point> stroke;
    double radius;
    bool stroke_gaps;  // the underline keeps the game's gaps; letters are solid
    int enter, done;
};

struct Sample {
    Point at;
    double radius;
    bool lead;
};

std::vector<Point> ellipse_from_top(Point centre, double rx, double ry)
{
    std::vector<Point> points;
    for (int i = 0; i <= 360; ++i) {
        const double a = -pi / 2 - 2 * pi * i / 360;  // leftwards from the top
        points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
    return points;
}

std::vector<Point> wave(double x1, double x2, double y, double amplitude, double waves)
{
    std::vector<Point> points;
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        points.push_back({x1 + (x2 - x1) * t, y + amplitude * std::sin(2 * pi * waves * t)});
    }
    return points;
}

// The letters stand between y 40 and 118, the underline below them.
std::vector<WormPlan> plans()
{
    return {
        // red: the stem of the K, after a swoop up the left side
        {{{14, 212}, {10, 150}, {12, 70}, {24, 24}}, {{41, 40}, {41, 118}}, letter_radius, false, 10, 100},
        // blue: the arms of the K, down from the top
        {{{150, -12}, {128, 10}, {104, 22}}, {{89, 40}, {50, 80}, {91, 118}}, letter_radius, false, 28, 100},
        // green: the I, up from the bottom
        {{{70, 212}, {78, 176}, {104, 150}}, {{117, 118}, {117, 40}}, letter_radius, false, 34, 102},
        // yellow: the V, in from the top right
        {{{236, -12}, {196, 14}, {160, 16}}, {{143, 40}, {171, 118}, {199, 40}}, letter_radius, false, 16, 98},
        // purple: the O, in from the right
        {{{332, 150}, {300, 120}, {296, 60}, {280, 30}}, ellipse_from_top({252, 79}, 26, 39), letter_radius, false, 4,
         104},
        // cyan: the underline, in from the left
        {{{-12, 186}, {10, 166}}, wave(36, 284, 141, 2.5, 3), 2.5, true, 22, 106},
    };
}

Point catmull_rom(Point p0, Point p1, Point p2, Point p3, double t)
{
    const double t2 = t * t, t3 = t2 * t;
    return (p1 * 2 + (p2 - p0) * t + (p0 * 2 - p1 * 5 + p2 * 4 - p3) * t2 + (p3 - p0 + (p1 - p2) * 3) * t3) * 0.5;
}

// The way in, smooth through its waypoints and into the stroke's direction.
std::vector<Point> lead_curve(const WormPlan& plan)
{
    std::vector<Point> knots = plan.lead;
    knots.push_back(plan.stroke[0]);
    knots.insert(knots.begin(), knots[0] * 2 - knots[1]);
    knots.push_back(plan.stroke[1]);
    std::vector<Point> points;
    for (size_t i = 1; i + 2 < knots.size(); ++i)
        for (int s = 0; s < 64; ++s) points.push_back(catmull_rom(knots[i - 1], knots[i], knots[i + 1], knots[i + 2], s / 64.0));
    return points;
}

// Points every `sample_spacing` pixels along a polyline.
void resample(const std::vector<Point>& line, double radius, bool lead, std::vector<Sample>& out)
{
    double carry = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Point d = line[i + 1] - line[i];
        const double len = length(d);
        for (double s = carry; s < len; s += sample_spacing) out.push_back({line[i] + d * (s / len), radius, lead});
        carry = std::fmod(carry - len, sample_spacing);
        if (carry < 0) carry += sample_spacing;
    }
    out.push_back({line.back(), radius, lead});
}

std::vector<Sample> path_of(const WormPlan& plan)
{
    std::vector<Sample> samples;
    resample(lead_curve(plan), lead_radius, true, samples);
    resample(plan.stroke, plan.radius, false, samples);
    return samples;
}

// The shade 0-3 of a point of a tube or ball lit from the upper left, from
// its offset from the centre as a fraction of the radius.
int shade(double nx, double ny)
{
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    const double light = -0.42 * nx - 0.52 * ny + 0.74 * nz;
    if (light > 0.9) return 3;
    if (light > 0.55) return 2;
    if (light > 0.2) return 1;
    return 0;
}

// The worm's band holds four shades, dark to bright, as in the game.
uint8_t band_entry(int worm, int shade_index)
{
    return static_cast<uint8_t>(band_of(worm) + shade_index);
}

// The trails laid so far. Strokes lie over the lines the worms came in on;
// within its own stroke a pixel takes its shade from the nearest point of
// the centre line, so the stroke reads as one smooth tube.
struct Trails {
    Canvas picture{fli_width, fli_height};
    std::vector<int> owner = std::vector<int>(fli_width * fli_height, -1);  // worm of the stroke, or -1
    std::vector<double> nearest = std::vector<double>(fli_width * fli_height, 1e9);
};

template <typename Visit>
void for_disc(Point c, double r, Visit visit)
{
    for (int y = static_cast<int>(std::floor(c.y - r)); y <= static_cast<int>(std::ceil(c.y + r)); ++y)
        for (int x = static_cast<int>(std::floor(c.x - r)); x <= static_cast<int>(std::ceil(c.x + r)); ++x) {
            const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
            if (x >= 0 && y >= 0 && x < fli_width && y < fli_height && dx * dx + dy * dy <= r * r) visit(x, y, dx, dy);
        }
}

void lay(Trails& trails, int worm, const Sample& s)
{
    if (s.lead) {
        for_disc(s.at, s.radius, [&](int x, int y, double, double) {
            if (trails.owner[y * fli_width + x] < 0) trails.picture.set(x, y, static_cast<uint8_t>(lead_first + worm));
        });
        return;
    }
    for_disc(s.at, s.radius, [&](int x, int y, double dx, double dy) {
        const size_t i = static_cast<size_t>(y) * fli_width + x;
        const double d = dx * dx + dy * dy;
        if (trails.owner[i] == worm && d >= trails.nearest[i]) return;
        trails.owner[i] = worm;
        trails.nearest[i] = d;
        trails.picture.set(x, y, band_entry(worm, shade(dx / s.radius, dy / s.radius)));
    });
}

bool in_gap(int frame)
{
    return frame % gap_period >= gap_period - gap_frames;
}

// A worm's head: a shaded ball a little wider than its trail, with eyes once
// it is big enough to have them.
void draw_head(Canvas& picture, int worm, Point at, Point heading, double trail_radius, Gaze gaze)
{
    const double r = std::max(2.6, trail_radius + 2.2);
    for_disc(at, r, [&](int x, int y, double dx, double dy) { picture.set(x, y, band_entry(worm, shade(dx / r, dy / r))); });
    if (r < 4) return;
    // Looking at the player, the eyes sit side by side a little above the middle.
    const Point ahead = gaze == Gaze::ahead ? heading * (1 / std::max(1e-9, length(heading))) : Point{0, -0.4};
    const Point across = gaze == Gaze::ahead ? Point{-ahead.y, ahead.x} : Point{1, 0};
    for (double sign : {-1.0, 1.0}) {
        const Point eye = at + ahead * (r * 0.35) + across * (sign * r * 0.42);
        if (gaze == Gaze::blink) {
            picture.fill_rect(static_cast<int>(eye.x) - 1, static_cast<int>(eye.y), static_cast<int>(eye.x) + 1,
                              static_cast<int>(eye.y), pupil);
            continue;
        }
        picture.disc(eye.x, eye.y, 1.6, white);
        const Point look = gaze == Gaze::ahead ? eye + ahead * 0.7 : eye + Point{0, 0.6};
        picture.set(static_cast<int>(std::floor(look.x)), static_cast<int>(std::floor(look.y)), pupil);
    }
}

struct Worm {
    std::vector<Sample> path;
    size_t laid = 0;  // samples drawn so far
};

size_t samples_due(const WormPlan& plan, const Worm& worm, int frame)
{
    if (frame < plan.enter) return 0;
    const double t = std::min(1.0, static_cast<double>(frame - plan.enter) / (plan.done - plan.enter));
    return static_cast<size_t>(std::lround(t * static_cast<double>(worm.path.size() - 1))) + 1;
}

void advance(Trails& trails, const std::vector<WormPlan>& plan, std::vector<Worm>& worms, int frame)
{
    for (int k = 0; k < worm_count; ++k) {
        Worm& w = worms[k];
        const size_t due = samples_due(plan[k], w, frame);
        for (; w.laid < due; ++w.laid) {
            const Sample& s = w.path[w.laid];
            if (!in_gap(frame) || (!s.lead && !plan[k].stroke_gaps)) lay(trails, k, s);
        }
    }
}

void draw_heads(Canvas& picture, const std::vector<Worm>& worms, Gaze gaze)
{
    for (int k = 0; k < worm_count; ++k) {
        const Worm& w = worms[k];
        if (w.laid == 0) continue;
        const Sample& s = w.path[w.laid - 1];
        const Point back = w.path[w.laid > 6 ? w.laid - 7 : 0].at;
        draw_head(picture, k, s.at, s.at - back, s.radius, gaze);
    }
}

// A small capital font for the tagline, 5 x 7.
const char* glyph(char c)
{
    switch (c) {
    case 'A': return " ### #   ##   #######   ##   ##   #";
    case 'B': return "#### #   ##   ##### #   ##   ##### ";
    case 'D': return "#### #   ##   ##   ##   ##   ##### ";
    case 'E': return "######    #    #### #    #    #####";
    case 'I': return " ###   #    #    #    #    #   ### ";
    case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
    case 'M': return "#   ### ### # ## # ##   ##   ##   #";
    case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
    case 'O': return " ### #   ##   ##   ##   ##   # ### ";
    case 'R': return "#### #   ##   ##### # #  #  # #   #";
    case 'S': return " #####    #     ###     #    ##### ";
    case 'W': return "#   ##   ##   ## # ## # ### ###   #";
    case 'X': return "#   ##   # # #   #   # # #   ##   #";
    case 'Y': return "#   ##   # # #   #    #    #    #  ";
    case '.': return "               ##   ##             ";
    default: return "                                   ";
    }
}

void draw_text(Canvas& picture, const std::string& text, int x, int y)
{
    for (char c : text) {
        const char* g = glyph(c);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row * 5 + col] == '#') picture.set(x + col, y + row, row < 4 ? tagline_top : tagline_bottom);
        x += 6;
    }
}

const std::string tagline = "SIX WORMS . ONE KEYBOARD";

void draw_tagline(Canvas& picture)
{
    const int width = static_cast<int>(tagline.size()) * 6 - 1;
    draw_text(picture, tagline, (fli_width - width) / 2, 162);
}

// A bright diagonal band across the letters, centred at x = `centre` on the
// letters' middle line.
void draw_shine(Canvas& picture, const Trails& trails, double centre)
{
    for (int y = 0; y < fli_height; ++y)
        for (int x = 0; x < fli_width; ++x) {
            const int worm = trails.owner[y * fli_width + x];
            if (worm < 0 || worm == worm_count - 1) continue;
            const double d = std::abs(x - centre + 0.45 * (y - 79));
            if (d < 2.5) picture.set(x, y, white);
            else if (d < 6) picture.set(x, y, band_entry(worm, 3));
        }
}

Colour scaled(Colour c, double k)
{
    return mix({0, 0, 0}, c, k);
}

double progress(int frame, int first, int frames)
{
    return std::clamp(static_cast<double>(frame - first) / frames, 0.0, 1.0);
}

// How white the letters are: full for the flash, then back to colour.
double flash_amount(int frame)
{
    if (frame < flash_frame) return 0;
    if (frame < flash_frame + flash_white_frames) return 1;
    return 1 - progress(frame, flash_frame + flash_white_frames, flash_fade_frames);
}

std::array<Colour, 256> palette_at(int frame)
{
    std::array<Colour, 256> p{};
    const Colour white_colour{255, 255, 255};
    p[white] = white_colour;
    p[pupil] = {8, 8, 24};
    const double text = progress(frame, tagline_first, tagline_frames);
    p[tagline_top] = scaled({208, 212, 224}, text);
    p[tagline_bottom] = scaled({128, 132, 150}, text);
    const double flash = flash_amount(frame);
    const double dim = progress(frame, dim_first, dim_frames);
    for (int k = 0; k < worm_count; ++k) {
        const Colour c = worm_colour(k);
        const Colour shades[4] = {scaled(c, 0.38), scaled(c, 0.66), c, mix(c, white_colour, 0.55)};
        for (int s = 0; s < 4; ++s) p[band_entry(k, s)] = mix(shades[s], white_colour, flash);
        p[lead_first + k] = scaled(c, 0.8 - 0.58 * dim);
    }
    return p;
}

// Along their way the worms look ahead; from the flash on they look at the
// player, and blink once before the end.
Gaze gaze_at(int frame)
{
    if (frame < flash_frame) return Gaze::ahead;
    if (frame >= blink_first && frame < blink_first + blink_frames) return Gaze::blink;
    return Gaze::at_player;
}

}  // namespace

std::vector<Canvas> intro_frames()
{
    const std::vector<WormPlan> plan = plans();
    std::vector<Worm> worms(worm_count);
    for (int k = 0; k < worm_count; ++k) worms[k].path = path_of(plan[k]);

    Trails trails;
    std::vector<Canvas> frames;
    for (int f = 0; f < frame_count; ++f) {
        advance(trails, plan, worms, f);
        Canvas frame = trails.picture;
        const double shine = progress(f, shine_first, shine_frames);
        if (shine > 0 && shine < 1) draw_shine(frame, trails, 20 + 300 * shine);
        draw_heads(frame, worms, gaze_at(f));
        if (f >= tagline_first) draw_tagline(frame);
        frame.palette = palette_at(f);
        frames.push_back(frame);
    }
    return frames;
}

bool write_intro(const std::string& dir, const std::string& preview)
{
    const std::vector<Canvas> frames = intro_frames();
    if (!preview.empty()) {
        for (int f : {20, 50, 80, 105, 113, 140}) {
            char name[32];
            std::snprintf(name, sizeof name, "/intro-%03d.png", f);
            if (!write_png(frames[f], preview + name)) return false;
        }
        if (!write_png(frames.back(), preview + "/intro-last.png")) return false;
    }
    return write_file(dir + "/data.004", encode_fli(frames, intro_speed));
}

}  // namespace art
