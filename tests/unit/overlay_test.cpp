// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the overlay: the band drawn for a window's size, and which
// messages and notes it holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/devices/overlay.h"
#include "platform/devices/overlay_band.h"
#include "platform/devices/real_time.h"
#include "platform/files/glyphs.h"

namespace {

constexpr uint32_t opaque = 0xff000000u;

uint32_t argb(glyphs::Rgb c)
{
    return opaque | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

bool between(uint32_t v, uint32_t a, uint32_t b, int shift)
{
    const uint32_t x = v >> shift & 0xff, lo = std::min(a >> shift & 0xff, b >> shift & 0xff),
                   hi = std::max(a >> shift & 0xff, b >> shift & 0xff);
    return x >= lo && x <= hi;
}

// The number of the band's pixels in the letter's square at (x, y) that are
// not what the doubled glyph of `c` makes them: its ink opaque, white on its
// top row, ice blue on its baseline's and between the two below; the paper
// behind it as the band's own, or the shadow down and to the right of ink.
int wrong_pixels(const overlay::Band& band, int scale, int x, int y, char c)
{
    const glyphs::Doubled shape = glyphs::doubled(*glyphs::of(c));
    auto ink = [&shape](int gx, int gy) { return gx >= 0 && gy >= 0 && gx < 16 && gy < 16 && shape[gy][gx]; };
    const uint32_t top = argb(glyphs::face_top), bottom = argb(glyphs::face_bottom);
    const uint32_t paper = band.at(band.width / 2, 1);
    int wrong = 0;
    for (int gy = 0; gy < 16; ++gy)
        for (int gx = 0; gx < 16; ++gx) {
            const uint32_t p = band.at(x + gx * scale + scale / 2, y + gy * scale + scale / 2);
            bool right;
            if (!ink(gx, gy)) right = p == (ink(gx - 1, gy - 1) ? argb(glyphs::shadow) : paper);
            else if (gy == 0) right = p == top;
            else if (gy == 13) right = p == bottom;
            else right = (p & opaque) == opaque && between(p, top, bottom, 16) && between(p, top, bottom, 8);
            wrong += !right;
        }
    return wrong;
}

TEST(OverlayBand, HoldsTheLinesInTheGamesLettersAtTheWindowsScale)
{
    struct Case {
        std::string text;
        int area_w, area_h;
        int x, y, width, height;
        std::vector<std::string> lines;
    };
    const std::string dropped = "you were dropped from the session: nothing came from you for 2 s";
    const std::vector<std::string> dropped_lines = {"you were dropped from the session:",
                                                    "nothing came from you for 2 s"};
    const Case cases[] = {
        {"bo joined", 640, 480, 236, 8, 168, 32, {"bo joined"}},
        {"bo joined", 1280, 960, 472, 16, 336, 64, {"bo joined"}},
        {"bo joined", 1440, 1080, 552, 16, 336, 64, {"bo joined"}},  // fullscreen: 2.25 times, letters twice
        {"bo joined", 800, 600, 316, 8, 168, 32, {"bo joined"}},
        {"waiting for machine 2 (3 s)\ncai left", 640, 480, 92, 8, 456, 52,
         {"waiting for machine 2 (3 s)", "cai left"}},
        // Wrapped at the last space that fits: 37 letters a line at 640 pixels, 57 at 960.
        {dropped, 640, 480, 36, 8, 568, 52, dropped_lines},
        {dropped, 1280, 960, 72, 16, 1136, 104, dropped_lines},
        {dropped, 960, 720, 20, 8, 920, 52, {"you were dropped from the session: nothing came from you", "for 2 s"}},
        // A word longer than a line is cut; the lines below the area's height are left out.
        {std::string(40, 'W'), 640, 480, 12, 8, 616, 52, {std::string(37, 'W'), "WWW"}},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11", 320, 240, 132, 8, 56, 212,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.area_w));
        const overlay::Band band = overlay::render(c.text, c.area_w, c.area_h);
        EXPECT_EQ(band.x, c.x);
        EXPECT_EQ(band.y, c.y);
        ASSERT_EQ(band.width, c.width);
        ASSERT_EQ(band.height, c.height);
        ASSERT_EQ(band.argb.size(), static_cast<size_t>(band.width) * band.height);
        const int scale = c.area_w >= 1280 ? 2 : 1;
        // The corners are rounded off; the edges between them are the band's paper, dark and see-through.
        EXPECT_EQ(band.at(0, 0) >> 24, 0u);
        EXPECT_EQ(band.at(band.width - 1, band.height - 1) >> 24, 0u);
        const uint32_t paper = band.at(0, band.height / 2);
        EXPECT_EQ(band.at(band.width / 2, 1), paper);
        EXPECT_GT(paper >> 24, 128u);
        EXPECT_LT(paper >> 24, 255u);
        EXPECT_LT(paper & 0xffffff, 0x202040u);
        for (size_t i = 0; i < c.lines.size(); ++i)
            for (size_t k = 0; k < c.lines[i].size(); ++k)
                EXPECT_EQ(wrong_pixels(band, scale, (12 + 16 * static_cast<int>(k)) * scale,
                                       (8 + 20 * static_cast<int>(i)) * scale, c.lines[i][k]),
                          0)
                    << "line " << i << " letter " << k;
    }
}

TEST(OverlayBand, NothingToShowGivesNoBand)
{
    for (const std::string& text : {std::string(), std::string("\n"), std::string("\n\n")}) {
        const overlay::Band band = overlay::render(text, 640, 480);
        EXPECT_EQ(band.width, 0);
        EXPECT_EQ(band.height, 0);
        EXPECT_TRUE(band.argb.empty());
    }
    EXPECT_EQ(overlay::render("bo joined", 40, 480).width, 0);  // no room for a letter
}

TEST(Overlay, NotesGoByThemselvesUnderTheMessage)
{
    constexpr int64_t minute = 60000000;
    const int64_t never = std::numeric_limits<int64_t>::max();
    overlay::show("looking for a KIVO host");
    overlay::show("waiting for machine 2");
    const int64_t before = real_time::now_us();
    overlay::note("bo joined", 60);
    const int64_t after = real_time::now_us();
    EXPECT_EQ(overlay::text_at(after), "waiting for machine 2\nbo joined");
    EXPECT_GE(overlay::next_change_us(), before + minute);
    EXPECT_LE(overlay::next_change_us(), after + minute);

    // Three notes stand at once: a fourth pushes the oldest out.
    overlay::note("cai joined", 120);
    overlay::note("dan joined", 120);
    overlay::note("eve joined", 120);
    EXPECT_EQ(overlay::text_at(after), "waiting for machine 2\ncai joined\ndan joined\neve joined");

    overlay::clear();
    EXPECT_EQ(overlay::text_at(after + minute), "cai joined\ndan joined\neve joined");
    EXPECT_EQ(overlay::text_at(real_time::now_us() + 2 * minute), "");
    EXPECT_EQ(overlay::next_change_us(), never);

    overlay::note("fay left", 0);
    EXPECT_EQ(overlay::text_at(real_time::now_us()), "");
}

}  // namespace
