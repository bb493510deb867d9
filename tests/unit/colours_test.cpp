// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the colours the pictures share.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "platform/files/dac.h"
#include "platform/dos/fli.h"
#include "platform/dos/svgacc.h"
#include "shared/layout.h"
#include "support/colour_vision.h"
#include "support/kivo_run.h"
#include "tools/mkdata/assets.h"
#include "tools/mkdata/intro.h"

namespace {

using kivo_test::Rgb8;
using kivo_test::Vision;

constexpr int worms = 6;
using Registers = std::array<RGB, 256>;
const char* const names[worms] = {"red", "blue", "green", "yellow", "purple", "cyan"};

// A colour register as the display shows it.
Rgb8 shown(const RGB& c)
{
    return {dac::widen(c.r), dac::widen(c.g), dac::widen(c.b)};
}

// The colour registers a PCX picture of the data set loads, as the game sets them.
Registers pcx_registers(const std::string& file)
{
    int w = 0, h = 0, colours = 0;
    PaletteData pal{};
    EXPECT_EQ(pcxgetinfo((kivo_test::built_data_dir() + "/" + file).c_str(), &w, &h, &colours, pal), 1) << file;
    Registers regs{};
    for (int i = 0; i < 256; ++i)
        regs[i] = RGB{dac::narrow(pal[i].r), dac::narrow(pal[i].g), dac::narrow(pal[i].b)};
    return regs;
}

// The colour registers at the end of the title animation.
Registers title_registers()
{
    dos_set_vmode(0x13);
    EXPECT_GE(fli_once((kivo_test::built_data_dir() + "/data.004").c_str()), 0);
    PaletteData pal{};
    palget(pal, 0, 255);
    Registers regs{};
    std::copy(std::begin(pal), std::end(pal), regs.begin());
    return regs;
}

// Each worm's trail colour, the entry the match draws it with.
constexpr int trail_entry[worms] = {16, 20, 24, 30, 32, 36};

TEST(WormColours, EveryTwoStayApartForEveryEye)
{
    const Registers playfield = pcx_registers("data.003");
    for (Vision v : kivo_test::visions)
        for (int a = 0; a < worms; ++a)
            for (int b = a + 1; b < worms; ++b) {
                const double d = kivo_test::ciede2000(kivo_test::seen(shown(playfield[trail_entry[a]]), v),
                                                      kivo_test::seen(shown(playfield[trail_entry[b]]), v));
                EXPECT_GE(d, 15.0) << names[a] << " and " << names[b] << " under " << kivo_test::vision_name(v);
            }
}

TEST(WormColours, EveryTrailStandsOutFromTheField)
{
    const Registers playfield = pcx_registers("data.003");
    const Rgb8 field = shown(playfield[empty_colour]);
    for (int w = 0; w < worms; ++w)
        EXPECT_GE(kivo_test::contrast_ratio(shown(playfield[trail_entry[w]]), field), 3.0)
            << names[w] << ", WCAG's least contrast for graphics";
}

TEST(WormColours, EveryPictureShowsTheSameSix)
{
    const Registers playfield = pcx_registers("data.003");
    const Registers front = pcx_registers("data.002");
    const Registers title = title_registers();
    kivo_test::Picture icon;
    ASSERT_TRUE(kivo_test::read_png(std::string(KIVO_ICON_DIR) + "/hicolor/256x256/apps/kivo.png", icon));
    for (int w = 0; w < worms; ++w) {
        const Rgb8 trail = shown(playfield[trail_entry[w]]);
        EXPECT_EQ(shown(front[trail_entry[w]]), trail) << names[w] << " in the front end";
        EXPECT_EQ(shown(title[18 + 4 * w]), trail) << names[w] << " in the title, its band's third shade";
        if (w < 2) {
            // The icon's red worm and blue trail: the bodies of the two tubes.
            const int body = w == 0 ? 4 : 7;
            EXPECT_EQ((Rgb8{icon.palette[body][0], icon.palette[body][1], icon.palette[body][2]}), trail) << names[w] << " in the icon";
        }
    }
}

}  // namespace

namespace {

struct Box {
    int x1, y1, x2, y2;
};

// The worm band most of the box's band pixels are drawn in.
int main_band(const art::Canvas& c, const Box& b)
{
    int count[worms] = {};
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x) {
            const int e = c.get(x, y);
            if (e >= 16 && e < 40) ++count[(e - 16) / 4];
        }
    return static_cast<int>(std::max_element(std::begin(count), std::end(count)) - std::begin(count));
}

TEST(Logo, TheTitleAndTheFrontEndWriteItInTheSameColours)
{
    // K's stem, K's arm and leg, I, V, O, the underline; the colour of each.
    const int bands[] = {0, 1, 2, 3, 4, 5};
    const Box title[] = {{34, 45, 48, 112}, {60, 45, 95, 112}, {110, 45, 124, 112}, {140, 40, 202, 118}, {222, 40, 282, 118}, {36, 136, 284, 146}};
    const Box front[] = {{143, 30, 161, 100}, {175, 40, 220, 106}, {253, 40, 271, 100}, {310, 30, 392, 100}, {440, 40, 530, 100}, {40, 118, 590, 132}};
    const art::Canvas last = art::intro_frames().back();
    const art::Canvas picture = art::front_picture();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(main_band(last, title[i]), bands[i]) << "stroke " << i << " of the title";
        EXPECT_EQ(main_band(picture, front[i]), bands[i]) << "stroke " << i << " of the front end";
    }
}

}  // namespace
