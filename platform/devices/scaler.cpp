// SPDX-License-Identifier: GPL-2.0-or-later
// The screen memory as window pixels, enlarged.
#include "platform/devices/scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace scaler {
namespace {

// First window column (or row) of the area whose corner lies on screen
// column s or beyond.
int start_of(int s, int src, int dst)
{
    return static_cast<int>((static_cast<int64_t>(s) * dst + src - 1) / src);
}

// The window columns (or rows) of an area `dst` wide that show a screen `src`
// wide: the screen column under each one's left edge and, when it blends,
// how much of the window column lies past that screen column's right edge.
// Blending needs screen pixels wider than window pixels, so that an edge
// crosses a window pixel at most once.
void map_axis(int src, int dst, bool blend, std::vector<int>& map, std::vector<uint8_t>& next)
{
    map.resize(dst);
    next.assign(dst, 0);
    blend = blend && dst > src;
    for (int x = 0; x < dst; ++x) {
        const int64_t s = static_cast<int64_t>(x) * src / dst;
        map[x] = static_cast<int>(s);
        // In 1/src of a window pixel.
        const int64_t past = static_cast<int64_t>(x + 1) * src - (s + 1) * dst;
        if (blend && past > 0) next[x] = static_cast<uint8_t>(std::min<int64_t>(255, (past * 256 + src / 2) / src));
    }
}

// The window columns [first, end) of the area that show any of the screen
// columns [s1, s2): the one before the first whose corner lies on s1 shows
// s1 in part when an edge crosses it.
std::array<int, 2> span(const std::vector<uint8_t>& next, int s1, int s2, int src, int dst)
{
    int first = start_of(s1, src, dst);
    if (first > 0 && next[first - 1] != 0) --first;
    return {first, start_of(s2, src, dst)};
}

// a and b mixed byte by byte, b weighing w / 256.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w)
{
    const uint32_t v = 256 - w;
    const uint32_t low = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t high = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return low | high;
}

// The same for two rows of n pixels, a byte at a time and a block of bytes
// at once, which runs on vector registers.
void mix_rows(const uint8_t* __restrict upper, const uint8_t* __restrict lower, uint32_t w, int n,
              uint8_t* __restrict out)
{
    constexpr int block = 16;
    const uint16_t v = static_cast<uint16_t>(256 - w), u = static_cast<uint16_t>(w);
    const int bytes = 4 * n;
    int i = 0;
    for (; i + block <= bytes; i += block)
        for (int k = 0; k < block; ++k)
            out[i + k] = static_cast<uint8_t>((upper[i + k] * v + lower[i + k] * u) >> 8);
    for (; i < bytes; ++i) out[i] = static_cast<uint8_t>((upper[i] * v + lower[i] * u) >> 8);
}

// Screen row `row` across the window columns [c1, c2) of the area: each the
// screen pixel under its corner, mixed with the next where an edge crosses
// it, in one pass.
void across(const uint8_t* row, const uint32_t* lut, const Layout& l, int c1, int c2, uint32_t* out)
{
    if (l.area.w % l.src_w == 0) {
        // A whole-number scale: each pixel becomes a run of equal pixels.
        const int scale = l.area.w / l.src_w;
        for (int x = c1 / scale; x < c2 / scale; ++x) {
            const uint32_t v = lut[row[x]];
            for (int k = 0; k < scale; ++k) *out++ = v;
        }
        return;
    }
    const int* xmap = l.xmap.data();
    if (!l.blends) {
        for (int c = c1; c < c2; ++c) *out++ = lut[row[xmap[c]]];
        return;
    }
    const uint8_t* xnext = l.xnext.data();
    for (int c = c1; c < c2; ++c) {
        const uint32_t v = lut[row[xmap[c]]];
        *out++ = xnext[c] ? mix(v, lut[row[xmap[c] + 1]], xnext[c]) : v;
    }
}

// Screen rows across the window columns [c1, c2) of the area, the two last
// asked for kept: a window row that an edge crosses mixes two of them.
class Rows {
public:
    Rows(const vga::Display& d, const uint32_t* lut, const Layout& l, int c1, int c2)
        : d_(d), lut_(lut), l_(l), c1_(c1), c2_(c2)
    {
        for (auto& row : rows_) row.resize(static_cast<size_t>(c2 - c1));
    }

    const uint32_t* get(int sy)
    {
        for (int i = 0; i < 2; ++i)
            if (tags_[i] == sy) return rows_[i].data();
        const int older = tags_[0] < tags_[1] ? 0 : 1;
        across(&d_.mem[static_cast<size_t>(sy) * d_.width], lut_, l_, c1_, c2_, rows_[older].data());
        tags_[older] = sy;
        return rows_[older].data();
    }

private:
    const vga::Display& d_;
    const uint32_t* lut_;
    const Layout& l_;
    int c1_, c2_;
    std::array<std::vector<uint32_t>, 2> rows_;
    std::array<int, 2> tags_{-1, -1};
};

// The window rows of r, each made from the screen row its corner lies on,
// the same row copied again.
void convert_rows(const vga::Display& d, const uint32_t* lut, const Layout& l, const Rect& r, uint8_t* pixels,
                  int pitch)
{
    const int c1 = r.x - l.area.x;
    int previous_row = -1;
    const uint32_t* previous = nullptr;
    for (int dy = r.y - l.area.y; dy < r.y - l.area.y + r.h; ++dy) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(l.area.y + dy) * pitch) + r.x;
        const int sy = l.ymap[dy];
        if (sy == previous_row) {
            std::memcpy(out, previous, static_cast<size_t>(r.w) * sizeof(uint32_t));
            continue;
        }
        across(&d.mem[static_cast<size_t>(sy) * d.width], lut, l, c1, c1 + r.w, out);
        previous_row = sy;
        previous = out;
    }
}

// The window rows of r, those that an edge crosses mixing two screen rows.
void convert_blended_rows(const vga::Display& d, const uint32_t* lut, const Layout& l, const Rect& r,
                          uint8_t* pixels, int pitch)
{
    const int c1 = r.x - l.area.x;
    Rows rows(d, lut, l, c1, c1 + r.w);
    for (int dy = r.y - l.area.y; dy < r.y - l.area.y + r.h; ++dy) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(l.area.y + dy) * pitch) + r.x;
        const uint32_t* upper = rows.get(l.ymap[dy]);
        const uint8_t w = l.ynext[dy];
        if (w == 0) {
            std::memcpy(out, upper, static_cast<size_t>(r.w) * sizeof(uint32_t));
            continue;
        }
        const uint32_t* lower = rows.get(l.ymap[dy] + 1);
        mix_rows(reinterpret_cast<const uint8_t*>(upper), reinterpret_cast<const uint8_t*>(lower), w, r.w,
                 reinterpret_cast<uint8_t*>(out));
    }
}

}  // namespace

Layout fit(int src_w, int src_h, int win_w, int win_h, Scaling scaling)
{
    Layout l;
    l.src_w = src_w;
    l.src_h = src_h;
    int w = std::min(win_w, win_h * 4 / 3);
    int h = w * 3 / 4;
    if (const int n = std::min(win_w / vga::max_width, win_h / vga::max_height);
        scaling == Scaling::integer && n >= 1) {
        w = vga::max_width * n;
        h = vga::max_height * n;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    l.area = Rect{(win_w - w) / 2, (win_h - h) / 2, w, h};
    if (src_w <= 0 || src_h <= 0) return l;
    map_axis(src_w, w, scaling == Scaling::fit, l.xmap, l.xnext);
    map_axis(src_h, h, scaling == Scaling::fit, l.ymap, l.ynext);
    const auto crossed = [](const std::vector<uint8_t>& next) {
        return std::any_of(next.begin(), next.end(), [](uint8_t n) { return n != 0; });
    };
    l.blends = crossed(l.xnext) || crossed(l.ynext);
    return l;
}

Rect area_of(const Layout& l, int x1, int y1, int x2, int y2)
{
    const auto [dx1, dx2] = span(l.xnext, x1, x2, l.src_w, l.area.w);
    const auto [dy1, dy2] = span(l.ynext, y1, y2, l.src_h, l.area.h);
    return Rect{l.area.x + dx1, l.area.y + dy1, dx2 - dx1, dy2 - dy1};
}

namespace {

// Writes the part r of the area.
void convert_area(const vga::Display& d, const uint32_t* lut, const Layout& l, const Rect& r, uint8_t* pixels,
                  int pitch)
{
    if (r.w <= 0 || r.h <= 0) return;
    if (l.blends) convert_blended_rows(d, lut, l, r, pixels, pitch);
    else convert_rows(d, lut, l, r, pixels, pitch);
}

}  // namespace

void convert(const vga::Display& d, const uint32_t lut[256], const Layout& l, int x1, int y1, int x2, int y2,
             uint8_t* pixels, int pitch)
{
    convert_area(d, lut, l, area_of(l, x1, y1, x2, y2), pixels, pitch);
}

std::vector<Rect> convert_dirty(const vga::Display& d, const uint32_t lut[256], const Layout& l, uint8_t* pixels,
                                int pitch)
{
    std::vector<Rect> rects;
    for (int ty = 0; ty * vga::tile < d.height; ++ty) {
        uint64_t bits = d.dirty_rows[ty];
        while (bits) {
            const int t1 = __builtin_ctzll(bits);
            int t2 = t1;
            while (t2 + 1 < 64 && (bits >> (t2 + 1) & 1)) ++t2;
            bits &= ~(((2ull << (t2 - t1)) - 1) << t1);
            const int x1 = t1 * vga::tile, x2 = std::min((t2 + 1) * vga::tile, d.width);
            const int y1 = ty * vga::tile, y2 = std::min((ty + 1) * vga::tile, d.height);
            if (x1 >= x2) continue;
            const Rect r = area_of(l, x1, y1, x2, y2);
            if (r.w <= 0 || r.h <= 0) continue;
            convert_area(d, lut, l, r, pixels, pitch);
            rects.push_back(r);
        }
    }
    return rects;
}

}  // namespace scaler
