// SPDX-License-Identifier: GPL-2.0-or-later
// The indexed canvas, and its PCX and PNG writers.
#include "canvas.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files/output_file.h"
#include "platform/files/png_file.h"

namespace art {
namespace {

// A complaint of the file writers, on the standard error stream under the
// program's name.
bool written(const std::string& complaint)
{
    // An empty complaint means success. Both file writers below go through here, so a failure is
    // printed once before they return false.
    if (!complaint.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, complaint.c_str());
    return complaint.empty();
}

}  // namespace

Canvas::Canvas(int width, int height, uint8_t fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill)
{
}

// Both corners are inclusive and the loops are clipped to the canvas, so no index falls outside
// pixels_. Corners in reverse order draw nothing.
void Canvas::fill_rect(int x1, int y1, int x2, int y2, uint8_t c)
{
    for (int y = std::max(y1, 0); y <= std::min(y2, height_ - 1); ++y)
        for (int x = std::max(x1, 0); x <= std::min(x2, width_ - 1); ++x) pixels_[index(x, y)] = c;
}

void Canvas::frame_rect(int x1, int y1, int x2, int y2, uint8_t c)
{
    // Each side is clipped by itself: a side beyond the canvas vanishes instead of moving to its
    // border.
    fill_rect(x1, y1, x2, y1, c);
    fill_rect(x1, y2, x2, y2, c);
    fill_rect(x1, y1, x1, y2, c);
    fill_rect(x2, y1, x2, y2, c);
}

void Canvas::disc(double cx, double cy, double radius, uint8_t c)
{
    const int x1 = static_cast<int>(std::floor(cx - radius)), x2 = static_cast<int>(std::ceil(cx + radius));
    const int y1 = static_cast<int>(std::floor(cy - radius)), y2 = static_cast<int>(std::ceil(cy + radius));
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            // Distances run from the pixel's centre, hence the half. With cx = cy = 5 and radius 1
            // the box is 4 to 6, but only pixels 4 and 5 each way pass, a 2 x 2 block.
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= radius * radius) set(x, y, c);
        }
}

void Canvas::thick_line(double x1, double y1, double x2, double y2, double radius, uint8_t c)
{
    const double length = std::hypot(x2 - x1, y2 - y1);
    // Two steps a pixel keep the discs at most half a pixel apart, so the line has no gaps. At
    // least one step avoids dividing by zero when both ends coincide.
    const int steps = std::max(1, static_cast<int>(std::ceil(length * 2)));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        disc(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, radius, c);
    }
}

void Canvas::blit(const Canvas& src, int sx, int sy, int w, int h, int dx, int dy)
{
    // Source pixels outside src are skipped and leave the target as it was; colour 0 is copied
    // like the others.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (src.inside(sx + x, sy + y)) set(dx + x, dy + y, src.get(sx + x, sy + y));
}

void ramp(std::array<Colour, 256>& palette, int first, int last, Colour a, Colour b)
{
    // Both ends are inclusive, and the minimum of 1 lets a ramp of a single entry take colour a.
    // Indices are not checked against the palette's 256.
    const int n = std::max(1, last - first);
    for (int i = first; i <= last; ++i) {
        const double t = static_cast<double>(i - first) / n;
        auto mix = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::lround(p + (q - p) * t)); };
        palette[i] = Colour{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
    }
}

namespace {

void put_word(std::vector<uint8_t>& out, size_t at, unsigned value)
{
    out[at] = static_cast<uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// One row coded in runs of at most 63; a lone byte below 0xC0 stands for itself.
void encode_row(std::vector<uint8_t>& out, const uint8_t* row, int n)
{
    for (int x = 0; x < n;) {
        int run = 1;
        while (x + run < n && run < 63 && row[x + run] == row[x]) ++run;
        // The top two bits mark a count and the low six hold it, hence the limit of 63. A lone
        // byte with both bits set would read as a count, so it gets its own: 0xC5 becomes C1 C5,
        // while three 7s become C3 07.
        if (run > 1 || (row[x] & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
        out.push_back(row[x]);
        x += run;
    }
}

}  // namespace

std::vector<uint8_t> encode_pcx(const Canvas& picture)
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The header holds the last column and row, not the size: a width of 320 is stored as 319,
    // bytes 3F 01.
    put_word(out, 8, static_cast<unsigned>(picture.width() - 1));
    put_word(out, 10, static_cast<unsigned>(picture.height() - 1));
    put_word(out, 12, 72);
    put_word(out, 14, 72);
    out[65] = 1;
    // Rows are padded to an even number of bytes, as PCX asks.
    const int bytes_per_line = (picture.width() + 1) & ~1;
    put_word(out, 66, static_cast<unsigned>(bytes_per_line));
    put_word(out, 68, 1);
    std::vector<uint8_t> row(static_cast<size_t>(bytes_per_line), 0);
    for (int y = 0; y < picture.height(); ++y) {
        // Only the picture's width is copied, so the padding byte of an odd width stays 0. Coding
        // row by row keeps runs from crossing into the next.
        std::copy_n(&picture.pixels()[static_cast<size_t>(y) * picture.width()], picture.width(), row.begin());
        encode_row(out, row.data(), bytes_per_line);
    }
    // This byte announces the 768 palette bytes, which must end the file because readers look for
    // them from its end.
    out.push_back(12);
    for (const Colour& c : picture.palette) {
        out.push_back(c.r);
        out.push_back(c.g);
        out.push_back(c.b);
    }
    return out;
}

bool write_png(const Canvas& picture, const std::string& path, int transparent)
{
    files::Palette palette;
    for (int i = 0; i < 256; ++i) palette[i] = files::Rgb{picture.palette[i].r, picture.palette[i].g, picture.palette[i].b};
    return written(files::write_indexed_png(path, picture.width(), picture.height(), picture.pixels().data(), palette,
                                            transparent));
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return written(files::write_whole_file(path, bytes.data(), bytes.size()));
}

}  // namespace art
