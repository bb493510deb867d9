// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the scaler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/devices/scaler.h"

namespace {

using scaler::Scaling;

TEST(Scaler, FitsA43AreaIntoTheWindow)
{
    struct Case {
        int src_w, src_h, win_w, win_h;
        scaler::Rect area;
    };
    // The area is the largest of 4:3 that fits, in the middle of the window. At 1920 x 1080 the
    // height decides: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 = 240 on each side. At 800
    // x 1000 the width does: 600 high, 200 down. A 320 x 200 screen is stretched to 4:3 as well,
    // so its pixels are not square.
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
        // The maps give the screen column or row for each column or row of the area, so they have
        // to run from the first to the last without passing the end of the screen's memory.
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
    // The multiples are of 640 x 480, for a 320 x 200 screen too. In 1919 x 1439 three times is
    // one pixel too large each way, so twice is taken, at (1919 - 1280) / 2 = 319 and (1439 - 960)
    // / 2 = 239, halves dropped. Where not even once fits, the area is fitted as usual: 500 wide,
    // 500 * 3 / 4 = 375 high, 12 down.
    const Case cases[] = {
        {640, 480, 1280, 960, {0, 0, 1280, 960}},
        {640, 480, 1000, 600, {180, 60, 640, 480}},
        {640, 480, 1920, 1080, {320, 60, 1280, 960}},
        {320, 200, 1919, 1439, {319, 239, 1280, 960}},
        {640, 480, 500, 400, {0, 12, 500, 375}},  // smaller than the screen: fitted
    };
    for (const Case& c : cases) {
        const scaler::Layout l = scaler::fit(c.src_w, c.src_h, c.win_w, c.win_h, Scaling::integer);
        EXPECT_EQ(l.area.x, c.area.x) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.y, c.area.y) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.w, c.area.w) << c.win_w << "x" << c.win_h;
        EXPECT_EQ(l.area.h, c.area.h) << c.win_w << "x" << c.win_h;
    }
}

// A screen of the given size and a window to show it in.
struct Picture {
    vga::Display d;
    uint32_t lut[256];
    int win_w, win_h;
    std::vector<uint32_t> window;

    // The window starts as zeros, and no colour of the table is 0, so a pixel that still reads 0
    // has not been written by a nearest or integer conversion.
    Picture(int src_w, int src_h, int w, int h) : win_w(w), win_h(h), window(static_cast<size_t>(w) * h, 0)
    {
        d.width = src_w;
        d.height = src_h;
        // 251 divides neither 640 nor 320, so a pixel differs from the one above it as well as
        // from the one beside it, and a conversion that is off by a row or a column shows.
        for (int i = 0; i < src_w * src_h; ++i) d.mem[i] = static_cast<uint8_t>(i % 251);
        // The 256 colours all differ, so a wrong screen pixel cannot pass for the right one by
        // sharing its colour.
        for (int i = 0; i < 256; ++i) lut[i] = 0x01000000u * static_cast<uint32_t>(i + 1) + 0x00030507u * i;
    }
    uint8_t& at(int x, int y) { return d.mem[static_cast<size_t>(y) * d.width + x]; }
    uint32_t shown(int x, int y) const { return window[static_cast<size_t>(y) * win_w + x]; }
    uint8_t* pixels() { return reinterpret_cast<uint8_t*>(window.data()); }
    // The rectangle is in screen pixels and leaves out x2 and y2, as convert_all shows by passing
    // the full width and height. The last argument is the length of a window row in bytes, four to
    // a pixel.
    void convert(const scaler::Layout& l, int x1, int y1, int x2, int y2)
    {
        scaler::convert(d, lut, l, x1, y1, x2, y2, pixels(), win_w * 4);
    }
    void convert_all(const scaler::Layout& l) { convert(l, 0, 0, d.width, d.height); }
};

// The right and bottom edges are outside, so rectangles side by side share no pixel.
bool inside(const scaler::Rect& r, int x, int y)
{
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

TEST(Scaler, ConvertWritesExactlyTheAreaOfTheRectangle)
{
    struct Case {
        int src_w, src_h, win_w, win_h;
        Scaling scaling;
    };
    const Case cases[] = {
        {320, 200, 1000, 750, Scaling::nearest}, {640, 480, 1366, 768, Scaling::nearest},
        {640, 480, 1280, 960, Scaling::fit},     {640, 480, 1366, 768, Scaling::fit},
        {640, 480, 1920, 1080, Scaling::fit},    {320, 200, 1000, 750, Scaling::fit},
        {640, 480, 1920, 1080, Scaling::integer},
    };
    for (const Case& c : cases) {
        const scaler::Layout l = scaler::fit(c.src_w, c.src_h, c.win_w, c.win_h, c.scaling);
        Picture whole(c.src_w, c.src_h, c.win_w, c.win_h), part(c.src_w, c.src_h, c.win_w, c.win_h);
        whole.convert_all(l);
        // Only this part of the screen is converted, into a window of zeros. Outside the rectangle
        // area_of gives, the window must still be 0, and inside it must match the whole
        // conversion, blended edges included.
        part.convert(l, 16, 32, 48, 64);
        const scaler::Rect r = scaler::area_of(l, 16, 32, 48, 64);
        for (int y = 0; y < c.win_h; ++y)
            for (int x = 0; x < c.win_w; ++x) {
                if (!inside(r, x, y)) {
                    ASSERT_EQ(part.shown(x, y), 0u) << x << "," << y << " in " << c.win_w;
                    continue;
                }
                ASSERT_EQ(part.shown(x, y), whole.shown(x, y)) << x << "," << y << " in " << c.win_w;
                // Fitting blends at the edges, so a window pixel need not have the colour of one
                // screen pixel. The other modes do: in 1366 x 768 the area is 1024 wide from x =
                // 171, so window column 181 shows screen column 10 * 640 / 1024 = 6.
                if (c.scaling == Scaling::fit) continue;
                // Each window pixel the screen pixel under its corner.
                const int sx = (x - l.area.x) * c.src_w / l.area.w, sy = (y - l.area.y) * c.src_h / l.area.h;
                ASSERT_EQ(whole.shown(x, y), whole.lut[whole.at(sx, sy)]) << x << "," << y << " in " << c.win_w;
            }
    }
}

TEST(Scaler, AWholeMultipleShowsEachScreenPixelAsASquareOfItsColourInEveryMode)
{
    for (const Scaling scaling : {Scaling::fit, Scaling::integer, Scaling::nearest}) {
        // 1280 / 640 and 960 / 480 are both exactly 2, so no screen pixel ends inside a window
        // pixel and even the fitting mode has nothing to blend.
        Picture p(640, 480, 1280, 960);
        const scaler::Layout l = scaler::fit(640, 480, 1280, 960, scaling);
        p.convert_all(l);
        for (int y = 0; y < 960; ++y)
            for (int x = 0; x < 1280; ++x) ASSERT_EQ(p.shown(x, y), p.lut[p.at(x / 2, y / 2)]) << x << "," << y;
    }
}

// How wide each screen pixel shows along a line of window pixels that crosses
// screen pixels of black (0) and white (255) in turn, black first, in
// window pixels: a window pixel of grey is shared out by its shade. False
// when two window pixels in a row are grey: an edge blended over more.
bool widths_along(const std::vector<int>& shades, std::vector<double>& widths)
{
    // Starts with one black pixel of width 0. The colours take turns, so the number of widths
    // tells the current one: odd is black, even is white. A line that begins with white would
    // leave that first width at 0.
    widths.assign(1, 0.0);
    bool grey_before = false;
    for (const int v : shades) {
        const bool white_now = widths.size() % 2 == 0;
        const bool grey = v != 0 && v != 255;
        if (grey && grey_before) return false;
        grey_before = grey;
        if (!grey) {
            // An edge that falls exactly between two window pixels has no grey, and the change of
            // pure colour alone starts the next screen pixel.
            if ((v == 255) != white_now) widths.push_back(0.0);
            widths.back() += 1.0;
            continue;
        }
        // A grey pixel ends one screen pixel and starts the next. For 0, 0, 191, 255, 128 the 191
        // is 0.749 white: black gets 2 + 0.251 = 2.251 and white starts at 0.749. Then 255 adds 1
        // and 128 adds 0.502, so white is 2.251 wide as well.
        const double white = v / 255.0;
        widths.back() += white_now ? white : 1.0 - white;
        widths.push_back(white_now ? 1.0 - white : white);
    }
    return true;
}

TEST(Scaler, FittedFullscreenShowsEveryScreenPixelEquallyWideWithEdgesBlendedOverOneWindowPixel)
{
    // Columns of black and white in turn, then rows: 1440 x 1080 in the
    // middle of 1920 x 1080, each screen pixel 2.25 window pixels.
    for (const bool columns : {true, false}) {
        Picture p(640, 480, 1920, 1080);
        // The screen below holds only the values 0 and 1, so these two entries are all the colours
        // it shows.
        p.lut[0] = 0x000000;
        p.lut[1] = 0xFFFFFF;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) p.at(x, y) = static_cast<uint8_t>((columns ? x : y) % 2);
        const scaler::Layout l = scaler::fit(640, 480, 1920, 1080);
        p.convert_all(l);
        // Across the area along a row, or down it along a column, both away from the middle.
        const int lines = columns ? 1080 : 1440;
        // Every seventh line is looked at. Lines here run across the stripes, so each should give
        // the same widths.
        for (int line = 0; line < lines; line += 7) {
            std::vector<int> shades;
            const int n = columns ? 1440 : 1080;
            for (int i = 0; i < n; ++i) {
                const uint32_t v = columns ? p.shown(240 + i, line) : p.shown(240 + line, i);
                shades.push_back(static_cast<int>(v & 0xFF));
                // All three colour parts must be equal and the top byte 0; only then does the
                // lowest byte stand for the whole shade.
                ASSERT_EQ(v, (v & 0xFF) * 0x010101u) << "grey, at " << i << " of line " << line;
            }
            std::vector<double> widths;
            ASSERT_TRUE(widths_along(shades, widths)) << "two blended pixels in a row along line " << line;
            ASSERT_EQ(widths.size(), columns ? 640u : 480u) << line;
            // The shades come in whole steps of 1/255, so the widths added up from them miss 2.25
            // by a little; the tolerance allows for that.
            for (size_t k = 0; k < widths.size(); ++k)
                ASSERT_NEAR(widths[k], 2.25, 0.02) << (columns ? "column " : "row ") << k << " along line " << line;
        }
    }
}

TEST(Scaler, DirtyTilesShowTheScreenAsAWholeConversionWould)
{
    // Tiles changed at random, with their neighbours unchanged: the window
    // pixels across a tile's border that show both change with it.
    struct Case {
        int win_w, win_h;
        Scaling scaling;
    };
    const Case cases[] = {{1920, 1080, Scaling::fit}, {1366, 768, Scaling::fit}, {1920, 1080, Scaling::nearest}};
    // A fixed seed gives the same tiles on every run with the same library, so a failure can be
    // repeated.
    std::srand(7);
    for (const Case& c : cases) {
        const scaler::Layout l = scaler::fit(640, 480, c.win_w, c.win_h, c.scaling);
        Picture shown(640, 480, c.win_w, c.win_h);
        // The window has to agree with the screen before the tiles change, since only the dirty
        // tiles are converted again below.
        shown.convert_all(l);
        const std::vector<uint32_t> before = shown.window;
        // Clears every mark so that only the tiles changed below are dirty.
        shown.d.dirty_rows.fill(0);
        for (int i = 0; i < 40; ++i) {
            const int tx = std::rand() % vga::tiles_x, ty = std::rand() % vga::tiles_y;
            // Each row of tiles has a word with one bit for each tile across. Writing through at()
            // marks nothing, so the tile is marked here by hand; a tile picked twice is only
            // filled again.
            shown.d.dirty_rows[ty] |= 1ull << tx;
            for (int y = ty * vga::tile; y < (ty + 1) * vga::tile; ++y)
                for (int x = tx * vga::tile; x < (tx + 1) * vga::tile; ++x)
                    shown.at(x, y) = static_cast<uint8_t>(std::rand());
        }
        const std::vector<scaler::Rect> rects =
            scaler::convert_dirty(shown.d, shown.lut, l, shown.pixels(), c.win_w * 4);
        // The reference is made from the same screen memory in one whole conversion; its colour
        // table is the same because every Picture builds it alike.
        Picture whole(640, 480, c.win_w, c.win_h);
        whole.d.mem = shown.d.mem;
        whole.convert_all(l);
        for (int y = 0; y < c.win_h; ++y)
            for (int x = 0; x < c.win_w; ++x) {
                ASSERT_EQ(shown.shown(x, y), whole.shown(x, y)) << x << "," << y << " in " << c.win_w;
                const size_t i = static_cast<size_t>(y) * c.win_w + x;
                // Rectangles may cover pixels that stay as they were, but each pixel that did
                // change must lie in at least one: whoever shows the window copies no more than
                // these.
                if (before[i] == whole.window[i]) continue;
                bool told = false;
                for (const scaler::Rect& r : rects) told |= inside(r, x, y);
                ASSERT_TRUE(told) << "a changed window pixel outside the rectangles told, " << x << "," << y;
            }
    }
}

}  // namespace
