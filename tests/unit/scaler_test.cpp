// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the scaler.
#include <gtest/gtest.h>

#include <vector>

#include "platform/devices/scaler.h"

namespace {

TEST(Scaler, FitsA43AreaIntoTheWindow)
{
    struct Case {
        int src_w, src_h, win_w, win_h;
        scaler::Rect area;
    };
    const Case cases[] = {
        {640, 480, 1280, 960, {0, 0, 1280, 960}},
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}},
        {320, 200, 1280, 960, {0, 0, 1280, 960}},
        {640, 480, 800, 1000, {0, 200, 800, 600}},
    };
    for (const Case& c : cases) {
        const scaler::Layout l = scaler::fit(c.src_w, c.src_h, c.win_w, c.win_h);
        EXPECT_EQ(l.area.x, c.area.x);
        EXPECT_EQ(l.area.y, c.area.y);
        EXPECT_EQ(l.area.w, c.area.w);
        EXPECT_EQ(l.area.h, c.area.h);
        EXPECT_EQ(l.xmap.front(), 0);
        EXPECT_EQ(l.xmap.back(), c.src_w - 1);
        EXPECT_EQ(l.ymap.back(), c.src_h - 1);
    }
}

TEST(Scaler, IntegerScalingTakesTheLargestWholeMultipleThatFits)
{
    struct Case {
        int src_w, src_h, win_w, win_h;
        scaler::Rect area;
    };
    const Case cases[] = {
        {640, 480, 1280, 960, {0, 0, 1280, 960}},
        {640, 480, 1000, 600, {180, 60, 640, 480}},
        {640, 480, 1920, 1080, {320, 60, 1280, 960}},
        {320, 200, 1919, 1439, {319, 239, 1280, 960}},
        {640, 480, 500, 400, {0, 12, 500, 375}},  // smaller than the screen: fitted
    };
    for (const Case& c : cases) {
        const scaler::Layout l = scaler::fit(c.src_w, c.src_h, c.win_w, c.win_h, true);
        EXPECT_EQ(l.area.x, c.area.x) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.y, c.area.y) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.w, c.area.w) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.h, c.area.h) << c.win_w << "x" << c.win_h;
    }
}

TEST(Scaler, ConvertWritesExactlyTheAreaOfTheRectangle)
{
    struct Case {
        int src_w, src_h, win_w, win_h;
    };
    const Case cases[] = {{320, 200, 1000, 750}, {640, 480, 1280, 960}, {640, 480, 1366, 768}};
    for (const Case& c : cases) {
        vga::Display d;
        d.width = c.src_w;
        d.height = c.src_h;
        for (int i = 0; i < c.src_w * c.src_h; ++i) d.mem[i] = static_cast<uint8_t>(i % 251);
        uint32_t lut[256];
        for (int i = 0; i < 256; ++i) lut[i] = 0x01000000u * (i + 1);
        const scaler::Layout l = scaler::fit(c.src_w, c.src_h, c.win_w, c.win_h);
        std::vector<uint32_t> window(static_cast<size_t>(c.win_w) * c.win_h, 0);
        scaler::convert(d, lut, l, 16, 32, 48, 64, reinterpret_cast<uint8_t*>(window.data()), c.win_w * 4);
        const scaler::Rect r = scaler::area_of(l, 16, 32, 48, 64);
        for (int y = 0; y < c.win_h; ++y)
            for (int x = 0; x < c.win_w; ++x) {
                const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                const uint32_t v = window[static_cast<size_t>(y) * c.win_w + x];
                if (!inside) {
                    ASSERT_EQ(v, 0u) << x << "," << y;
                    continue;
                }
                const int sx = l.xmap[x - l.area.x], sy = l.ymap[y - l.area.y];
                ASSERT_GE(sx, 16);
                ASSERT_LT(sx, 48);
                ASSERT_GE(sy, 32);
                ASSERT_LT(sy, 64);
                ASSERT_EQ(v, lut[d.mem[sy * c.src_w + sx]]) << c.win_w;
            }
    }
}

}  // namespace
