// SPDX-License-Identifier: GPL-2.0-or-later
// An indexed picture to draw the game's artwork on: one byte a pixel and a
// palette of 8-bit components.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Colour {
    uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int width, int height, uint8_t fill = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    uint8_t get(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, uint8_t c)
    {
        if (inside(x, y)) pixels_[index(x, y)] = c;
    }
    void fill_rect(int x1, int y1, int x2, int y2, uint8_t c);  // inclusive corners
    void frame_rect(int x1, int y1, int x2, int y2, uint8_t c);
    void disc(double cx, double cy, double radius, uint8_t c);
    // A line of round dots of the given radius from (x1, y1) to (x2, y2).
    void thick_line(double x1, double y1, double x2, double y2, double radius, uint8_t c);
    void blit(const Canvas& src, int sx, int sy, int w, int h, int dx, int dy);

    const std::vector<uint8_t>& pixels() const { return pixels_; }
    std::vector<uint8_t>& pixels() { return pixels_; }

    std::array<Colour, 256> palette{};

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

// A smooth ramp of palette entries first..last from `a` to `b`.
void ramp(std::array<Colour, 256>& palette, int first, int last, Colour a, Colour b);

// The run-length coded, 8-bit, version-5 PCX of the picture, palette marker
// 769 bytes before the end.
std::vector<uint8_t> encode_pcx(const Canvas& picture);

// An 8-bit indexed PNG of the picture, to look at; palette entry
// `transparent` (when not -1) is see-through.
bool write_png(const Canvas& picture, const std::string& path, int transparent = -1);

// The whole file at once, put in place only when complete (see
// files::OutputFile). Both writers say on the standard error stream why a
// file could not be written.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace art
