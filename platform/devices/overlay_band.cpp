// SPDX-License-Identifier: GPL-2.0-or-later
// The overlay's band, drawn.
#include "platform/devices/overlay_band.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/files/glyphs.h"
#include "platform/machine/vga.h"

namespace overlay {
namespace {

// In pixels of the doubled glyphs.
constexpr int glyph = glyphs::doubled_size;
constexpr int line_pitch = 20;  // as the menu's rows
constexpr int margin = 8;       // from the area's top and sides
constexpr int pad_x = 12, pad_y = 8;
constexpr int radius = 8;
// The face's last row above the descenders, where it reaches ice blue.
constexpr int face_rows = 14;

constexpr glyphs::Rgb paper{8, 10, 28};
constexpr int paper_alpha = 208;

uint32_t argb(glyphs::Rgb c, int alpha)
{
    return static_cast<uint32_t>(alpha) << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

glyphs::Rgb face(int row)
{
    const double t = std::min(1.0, static_cast<double>(row) / (face_rows - 1));
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    const glyphs::Rgb& a = glyphs::face_top;
    const glyphs::Rgb& b = glyphs::face_bottom;
    return glyphs::Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// The text's lines of at most `columns` characters, a line too long broken
// at its last space that fits (or cut where none does).
std::vector<std::string> wrapped(const std::string& text, size_t columns)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (line.size() > columns) {
            const size_t space = line.rfind(' ', columns);
            const size_t cut = space == std::string::npos || space == 0 ? columns : space;
            lines.push_back(line.substr(0, cut));
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(line);
    }
    return lines;
}

// How much of the pixel (x, y) lies inside the band's rounded corners.
double coverage(int x, int y, int w, int h, double r)
{
    const double cx = x + 0.5 < r ? r - (x + 0.5) : x + 0.5 > w - r ? x + 0.5 - (w - r) : 0.0;
    const double cy = y + 0.5 < r ? r - (y + 0.5) : y + 0.5 > h - r ? y + 0.5 - (h - r) : 0.0;
    if (cx == 0.0 || cy == 0.0) return 1.0;
    return std::clamp(r - std::hypot(cx, cy) + 0.5, 0.0, 1.0);
}

void fill_paper(Band& band, int scale)
{
    band.argb.resize(static_cast<size_t>(band.width) * band.height);
    for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < band.width; ++x) {
            const double c = coverage(x, y, band.width, band.height, radius * scale);
            band.argb[static_cast<size_t>(y) * band.width + x] =
                argb(paper, static_cast<int>(std::lround(paper_alpha * c)));
        }
}

// A square of the doubled glyph's pixel (gx, gy) from the glyph's corner at (x, y).
void put(Band& band, int scale, int x, int y, int gx, int gy, uint32_t colour)
{
    for (int dy = 0; dy < scale; ++dy)
        for (int dx = 0; dx < scale; ++dx)
            band.argb[static_cast<size_t>(y + gy * scale + dy) * band.width + x + gx * scale + dx] = colour;
}

// The letter's face and, down and to the right of it, its shadow, which
// may reach one pixel out of the glyph's square.
void put_letter(Band& band, int scale, int x, int y, const glyphs::Grid& grid)
{
    const glyphs::Doubled shape = glyphs::doubled(grid);
    auto ink = [&shape](int gx, int gy) { return gx >= 0 && gy >= 0 && gx < glyph && gy < glyph && shape[gy][gx]; };
    for (int gy = 0; gy <= glyph; ++gy)
        for (int gx = 0; gx <= glyph; ++gx) {
            if (ink(gx, gy)) put(band, scale, x, y, gx, gy, argb(face(gy), 255));
            else if (ink(gx - 1, gy - 1)) put(band, scale, x, y, gx, gy, argb(glyphs::shadow, 255));
        }
}

}  // namespace

Band render(const std::string& text, int area_w, int area_h)
{
    const int scale = std::max(1, area_w / vga::max_width);
    const int columns = (area_w - 2 * (margin + pad_x) * scale) / (glyph * scale);
    const int most_lines = (area_h - 2 * (margin + pad_y) * scale - glyph * scale) / (line_pitch * scale) + 1;
    if (columns < 1 || most_lines < 1) return Band{};
    std::vector<std::string> lines = wrapped(text, static_cast<size_t>(columns));
    if (lines.size() > static_cast<size_t>(most_lines)) lines.resize(static_cast<size_t>(most_lines));
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    if (longest == 0) return Band{};

    Band band;
    band.width = (2 * pad_x + glyph * static_cast<int>(longest)) * scale;
    band.height = (2 * pad_y + glyph + line_pitch * (static_cast<int>(lines.size()) - 1)) * scale;
    band.x = (area_w - band.width) / 2;
    band.y = margin * scale;
    fill_paper(band, scale);
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t k = 0; k < lines[i].size(); ++k)
            if (const glyphs::Grid* grid = glyphs::of(lines[i][k]))
                put_letter(band, scale, (pad_x + glyph * static_cast<int>(k)) * scale,
                           (pad_y + line_pitch * static_cast<int>(i)) * scale, *grid);
    return band;
}

}  // namespace overlay
