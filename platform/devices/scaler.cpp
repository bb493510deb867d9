// SPDX-License-Identifier: GPL-2.0-or-later
// The screen memory as window pixels, enlarged.
#include "platform/devices/scaler.h"

#include <algorithm>
#include <cstring>

namespace scaler {
namespace {

// First window column (or row) of the area that shows screen column s.
int start_of(int s, int src, int dst)
{
    return static_cast<int>((static_cast<int64_t>(s) * dst + src - 1) / src);
}

}  // namespace

Layout fit(int src_w, int src_h, int win_w, int win_h, bool whole_multiples)
{
    Layout l;
    l.src_w = src_w;
    l.src_h = src_h;
    int w = std::min(win_w, win_h * 4 / 3);
    int h = w * 3 / 4;
    if (const int n = std::min(win_w / vga::max_width, win_h / vga::max_height); whole_multiples && n >= 1) {
        w = vga::max_width * n;
        h = vga::max_height * n;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    l.area = Rect{(win_w - w) / 2, (win_h - h) / 2, w, h};
    if (src_w <= 0 || src_h <= 0) return l;
    l.xmap.resize(w);
    l.ymap.resize(h);
    for (int x = 0; x < w; ++x) l.xmap[x] = static_cast<int>(static_cast<int64_t>(x) * src_w / w);
    for (int y = 0; y < h; ++y) l.ymap[y] = static_cast<int>(static_cast<int64_t>(y) * src_h / h);
    return l;
}

Rect area_of(const Layout& l, int x1, int y1, int x2, int y2)
{
    const int dx1 = start_of(x1, l.src_w, l.area.w), dx2 = start_of(x2, l.src_w, l.area.w);
    const int dy1 = start_of(y1, l.src_h, l.area.h), dy2 = start_of(y2, l.src_h, l.area.h);
    return Rect{l.area.x + dx1, l.area.y + dy1, dx2 - dx1, dy2 - dy1};
}

void convert(const vga::Display& d, const uint32_t lut[256], const Layout& l, int x1, int y1, int x2, int y2,
             uint8_t* pixels, int pitch)
{
    const Rect r = area_of(l, x1, y1, x2, y2);
    const int dx1 = r.x - l.area.x;
    int previous_src_row = -1;
    uint32_t* previous = nullptr;
    for (int dy = r.y - l.area.y; dy < r.y - l.area.y + r.h; ++dy) {
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(l.area.y + dy) * pitch) + r.x;
        const int sy = l.ymap[dy];
        if (sy == previous_src_row) {
            std::memcpy(out, previous, static_cast<size_t>(r.w) * sizeof(uint32_t));
            continue;
        }
        const uint8_t* row = &d.mem[static_cast<size_t>(sy) * d.width];
        if (l.area.w % l.src_w == 0) {
            // A whole-number scale: each pixel becomes a run of equal pixels.
            const int scale = l.area.w / l.src_w;
            uint32_t* o = out;
            for (int x = x1; x < x2; ++x) {
                const uint32_t v = lut[row[x]];
                for (int k = 0; k < scale; ++k) *o++ = v;
            }
        } else {
            const int* xmap = &l.xmap[dx1];
            for (int i = 0; i < r.w; ++i) out[i] = lut[row[xmap[i]]];
        }
        previous_src_row = sy;
        previous = out;
    }
}

}  // namespace scaler
