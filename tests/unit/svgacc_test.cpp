// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the graphics kit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/files/dac.h"
#include "platform/dos/fli.h"
#include "platform/dos/svgacc.h"
#include "support/fresh_game.h"

namespace {

// Draws through the graphics kit and reads the result back, with getpoint for pixels, palget for
// colours and the program's clock for delays. The fixture enters the 640 by 480 mode before a test
// body runs, so expected counts start from an empty screen. Whole-screen counts also catch pixels
// that land in a wrong place. The palette tests build on the same fixture, while the mode, adapter
// and register tests set up what they need themselves.
class GraphicsKit : public kivo_test::FreshGame {
protected:
    void SetUp() override { res640(); }

    // Both corners belong to the rectangle, so 0, 0, 3, 3 covers 16 pixels.
    static int count_colour(int colour, int x1, int y1, int x2, int y2)
    {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += getpoint(x, y) == colour;
        return n;
    }

    // Room for w by h pixels of one byte, after the four bytes that hold the block's width and
    // height.
    static std::vector<uint8_t> block_memory(int w, int h) { return std::vector<uint8_t>(w * h + 4); }
};

TEST_F(GraphicsKit, DrawingModesCombineWithThePixel)
{
    struct Case {
        int mode;
        int expected;
    };
    // 0x5A and 0x0F share some bits and differ in others, so the five modes give five different
    // results and none can pass for another.
    const Case cases[] = {{MODE_NONE, 0x5A}, {MODE_SET, 0x0F}, {MODE_XOR, 0x55}, {MODE_OR, 0x5F}, {MODE_AND, 0x0A}};
    for (const Case& c : cases) {
        drwpoint(MODE_SET, 0x5A, 100, 100);
        drwpoint(c.mode, 0x0F, 100, 100);
        EXPECT_EQ(getpoint(100, 100), c.expected) << "mode " << c.mode;
        drwfillbox(MODE_SET, 0x5A, 0, 0, 3, 3);
        drwfillbox(c.mode, 0x0F, 0, 0, 3, 3);
        EXPECT_EQ(count_colour(c.expected, 0, 0, 3, 3), 16) << "fill, mode " << c.mode;
    }
}

TEST_F(GraphicsKit, DrawingIsClippedToTheScreen)
{
    // Of the columns and rows -50 to 10 only 0 to 10 are on the screen, which leaves 11 by 11
    // pixels.
    drwfillbox(MODE_SET, 9, -50, -50, 10, 10);
    EXPECT_EQ(count_colour(9, 0, 0, 639, 479), 11 * 11);
    drwline(MODE_SET, 3, -1000, 470, 2000, 470);
    EXPECT_EQ(count_colour(3, 0, 470, 639, 470), 640);
    // Both points are one past the last column or row. Counting over the whole screen also finds a
    // point that wrapped round to the next row.
    drwpoint(MODE_SET, 4, 640, 0);
    drwpoint(MODE_SET, 4, 0, 480);
    EXPECT_EQ(count_colour(4, 0, 0, 639, 479), 0);
}

TEST_F(GraphicsKit, LinesDrawBothEndsOnce)
{
    // XOR shows a pixel drawn twice as an empty one, so the count of 11, for columns 10 to 20,
    // holds only if the line visits its pixels once.
    drwline(MODE_XOR, 1, 10, 10, 20, 15);
    EXPECT_EQ(getpoint(10, 10), 1);
    EXPECT_EQ(getpoint(20, 15), 1);
    EXPECT_EQ(count_colour(1, 0, 0, 30, 30), 11);  // one pixel a column of the longer axis
    drwline(MODE_XOR, 1, 10, 10, 20, 15);
    EXPECT_EQ(count_colour(1, 0, 0, 30, 30), 0);
}

TEST_F(GraphicsKit, BoxOutlineDrawsEachPixelOnce)
{
    struct Case {
        int x1, y1, x2, y2, pixels;
    };
    // The first box has two rows of 441 pixels (100 to 540) and two sides of 17 (343 to 359), as
    // the corners belong to the rows. The others shrink to a column, a row and a single pixel,
    // where opposite edges coincide and a second XOR would erase them.
    const Case cases[] = {{100, 342, 540, 360, 2 * 441 + 2 * 17}, {5, 5, 5, 9, 5}, {5, 5, 9, 5, 5}, {7, 7, 7, 7, 1}};
    for (const Case& c : cases) {
        drwbox(MODE_XOR, 8, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(count_colour(8, 0, 0, 639, 479), c.pixels);
        drwbox(MODE_XOR, 8, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(count_colour(8, 0, 0, 639, 479), 0) << "a second XOR box removes the first";
    }
}

TEST_F(GraphicsKit, BlkgetRefusesReversedOrOffScreenRectangles)
{
    struct Case {
        int x1, y1, x2, y2;
    };
    // Reversed in x, reversed in y, then past the left, right and bottom edges by one.
    const Case refused[] = {{10, 10, 9, 20}, {10, 10, 20, 9}, {-1, 0, 5, 5}, {630, 0, 640, 5}, {0, 470, 5, 480}};
    auto memory = block_memory(20, 20);
    auto* block = reinterpret_cast<RasterBlock*>(memory.data());
    for (const Case& c : refused) {
        // The sevens make sure that the zeros below were written by the refused call.
        block->width = block->height = 7;
        EXPECT_EQ(blkget(c.x1, c.y1, c.x2, c.y2, block), 0);
        EXPECT_EQ(block->width, 0);
        EXPECT_EQ(block->height, 0);
    }
}

TEST_F(GraphicsKit, BlocksAndSpritesCopyRectangles)
{
    // Odd pixels get colour 7, which serves as the transparent colour below; the even ones get 40
    // to 54 by their position.
    for (int i = 0; i < 16; ++i) drwpoint(MODE_SET, i % 2 ? 7 : 40 + i, 100 + i % 4, 200 + i / 4);
    auto memory = block_memory(4, 4);
    auto* block = reinterpret_cast<RasterBlock*>(memory.data());
    ASSERT_EQ(blkget(100, 200, 103, 203, block), 1);
    // A block stores its last column and row, so four pixels across give 3.
    EXPECT_EQ(block->width, 3);
    EXPECT_EQ(block->height, 3);

    drwfillbox(MODE_SET, 2, 300, 300, 310, 310);
    blkput(MODE_SET, 300, 300, block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(getpoint(300 + i % 4, 300 + i / 4), i % 2 ? 7 : 40 + i);

    drwfillbox(MODE_SET, 2, 300, 300, 310, 310);
    // Colour 7 is skipped here, so the background of 2 shows through at the odd pixels.
    spriteput(MODE_SET, 7, 300, 300, block);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(getpoint(300 + i % 4, 300 + i / 4), i % 2 ? 2 : 40 + i);

    blkput(MODE_SET, 638, 478, block);  // clipped at the corner
    // Only the block's top left 2 by 2 pixels fit: pixel 0 is 40, and pixel 5, one right and one
    // down, is 7.
    EXPECT_EQ(getpoint(638, 478), 40);
    EXPECT_EQ(getpoint(639, 479), 7);
}

class Palette : public GraphicsKit {
protected:
    // Red equals the index for entries 0 to 63, which lets the tests below name an entry by its
    // red value. Green rises by one every four entries over the whole palette.
    static PaletteData& numbered()
    {
        static PaletteData p;
        for (int i = 0; i < 256; ++i) p[i] = RGB{uint8_t(i % 64), uint8_t((i / 4) % 64), uint8_t(63 - i % 64)};
        return p;
    }
};

TEST_F(Palette, SetAndGetCopyTheChosenEntries)
{
    palset(numbered(), 0, 255);
    PaletteData back{};
    palget(back, 0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(back[i].g, numbered()[i].g);

    PaletteData part{};
    // Entries 15 and 20 lie just outside the range and must keep the zeros of `part`.
    palget(part, 16, 19);
    EXPECT_EQ(part[15].r, 0);
    EXPECT_EQ(part[16].r, 16);
    EXPECT_EQ(part[19].r, 19);
    EXPECT_EQ(part[20].r, 0);
}

TEST_F(Palette, RotateShiftsTheBandUpWithoutChangingTheArray)
{
    palset(numbered(), 0, 255);
    PaletteData source;
    palget(source, 0, 255);
    palrotate(source, 16, 19, 1);
    PaletteData shown;
    palget(shown, 0, 255);
    EXPECT_EQ(shown[17].r, source[16].r);
    EXPECT_EQ(shown[18].r, source[17].r);
    EXPECT_EQ(shown[19].r, source[18].r);
    EXPECT_EQ(shown[16].r, source[19].r);
    EXPECT_EQ(shown[15].r, source[15].r);
    EXPECT_EQ(shown[20].r, source[20].r);
    EXPECT_EQ(source[16].r, 16);

    // The rotation starts from `source`, not from what is shown, so -1 puts entry 17 at 16 instead
    // of undoing the step before.
    palrotate(source, 16, 19, -1);
    palget(shown, 0, 255);
    EXPECT_EQ(shown[16].r, source[17].r);
    EXPECT_EQ(shown[19].r, source[16].r);
}

TEST_F(Palette, ChangeStepMixesTheTwoPalettes)
{
    PaletteData red{}, yellow{};
    red[10] = RGB{63, 0, 0};
    yellow[10] = RGB{63, 63, 0};
    struct Case {
        int step, green;
    };
    // Green is 63 * step / 256 rounded down: step 50 gives 12.3, so 12, and 128 gives 31.5, so 31.
    // Steps past 256 stay at the second palette.
    const Case cases[] = {{0, 0}, {50, 12}, {128, 31}, {250, 61}, {256, 63}, {300, 63}};
    for (const Case& c : cases) {
        palchgstep(red, yellow, 10, 10, c.step);
        PaletteData shown;
        palget(shown, 0, 255);
        EXPECT_EQ(shown[10].r, 63);
        EXPECT_EQ(shown[10].g, c.green) << "step " << c.step;
    }
}

TEST_F(Palette, WritesTakeTwoRetracesAndSdelayCountsRetraces)
{
    const int64_t start = machine::now_us();
    palset(numbered(), 0, 255);
    const int64_t after_palset = machine::now_us();
    // A retrace comes every 16667 us at 60 Hz. The write must outlast one whole period but end by
    // the second retrace.
    EXPECT_GT(after_palset - start, 16666);
    EXPECT_LE(after_palset - start, 2 * 16667);

    sdelay(60);
    const int64_t second = machine::now_us() - after_palset;
    EXPECT_NEAR(static_cast<double>(second), 1e6, 17);

    dos_set_vmode(0x13);
    // Waits for a retrace first, so that the 70 measured next are whole periods; this mode has 70
    // a second.
    sdelay(1);
    const int64_t t = machine::now_us();
    sdelay(70);
    EXPECT_NEAR(static_cast<double>(machine::now_us() - t), 1e6, 15);
}

TEST(VideoModes, ModesSetAndReadBack)
{
    dos_set_vmode(0x03);
    EXPECT_EQ(dos_get_vmode(), 0x03);
    EXPECT_EQ(videomodeget(), 0x03);
    drwpoint(MODE_SET, 5, 0, 0);  // no picture in text mode
    EXPECT_EQ(getpoint(0, 0), 0);

    dos_set_vmode(0x13);
    EXPECT_EQ(dos_get_vmode(), 0x13);
    drwpoint(MODE_SET, 5, 319, 199);
    EXPECT_EQ(getpoint(319, 199), 5);
    drwpoint(MODE_SET, 5, 320, 100);
    EXPECT_EQ(getpoint(320, 100), 0);

    EXPECT_EQ(res640(), 1);
    // The mode's number is read back and used again below, so the test does not depend on its
    // value.
    const int mode640 = videomodeget();
    EXPECT_EQ(getpoint(319, 199), 0) << "a mode change clears the screen";
    videomodeset(0x03);
    EXPECT_EQ(videomodeget(), 0x03);
    videomodeset(mode640);
    EXPECT_EQ(videomodeget(), mode640);
    drwpoint(MODE_SET, 5, 639, 479);
    EXPECT_EQ(getpoint(639, 479), 5);
}

TEST(Adapter, ReportsADisplayGoodEnoughForTheGame)
{
    EXPECT_GE(whichcpu(), 386);
    EXPECT_NE(whichvga(), 0);
    EXPECT_GE(whichmem(), 512);
}

}  // namespace

// The registers' six bits reach the whole 8-bit range, and a register value
// survives the way out to eight bits and back.
TEST(ColourRegisters, WidenToTheFullRangeAndNarrowBack)
{
    // Multiplying by four alone would give 128 for 32 and 252 for 63, short of full brightness.
    const struct {
        uint8_t reg, component;
    } cases[] = {{0, 0}, {1, 4}, {32, 130}, {62, 251}, {63, 255}};
    for (const auto& c : cases) EXPECT_EQ(dac::widen(c.reg), c.component) << int(c.reg);
    for (int v = 0; v < 64; ++v) EXPECT_EQ(dac::narrow(dac::widen(static_cast<uint8_t>(v))), v);
    EXPECT_EQ(dac::narrow(255), 63);
    EXPECT_EQ(dac::narrow(3), 0);
}
