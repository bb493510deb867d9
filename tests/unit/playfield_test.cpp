// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the playfield picture and the score digits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/title.h"
#include "game/kivo.h"
#include "input/kscan.h"
#include "platform/machine/clock.h"
#include "platform/files/files.h"
#include "platform/dos/svgacc.h"
#include "playfield/screen.h"
#include "playfield/segment.h"
#include "support/failing_malloc.h"
#include "support/fresh_game.h"
#include "support/headless_host.h"
#include "support/key_presses.h"
#include "support/kivo_run.h"
#include "tools/mkdata/assets.h"

namespace {

// A data directory whose data.003 is the game's picture with some changes.
class PictureDir {
public:
    // Writes the picture into a fresh temporary directory and makes that the data directory. The
    // choice holds for the whole program while the object lives, so load_screen has to run inside
    // its scope.
    explicit PictureDir(const art::Canvas& picture) : dir_(kivo_test::make_temp_dir())
    {
        art::write_file(dir_ + "/data.003", art::encode_pcx(picture));
        files::choose_data_dir(dir_, "");
    }
    // Goes back to the built data directory, whichever one was chosen before, so that later tests
    // read the usual picture.
    ~PictureDir() { files::choose_data_dir(kivo_test::built_data_dir(), ""); }

private:
    std::string dir_;
};

// A block's width and height are each one less than its count of columns and rows: a block of 80
// by 94 holds 81 * 95 = 7695 pixels. The result is a copy, so it can be compared after the block
// itself has been replaced or released.
std::vector<uint8_t> piece_pixels(const RasterBlock* b)
{
    return std::vector<uint8_t>(raster_pixels(b), raster_pixels(b) + (b->width + 1) * (b->height + 1));
}

class Playfield : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        res640();
        setup_seg();
    }
    // Runs even when an assertion has ended the test early, so that neither a planned malloc
    // failure nor cut pieces reach the next test.
    void TearDown() override
    {
        kivo_test::stop_failing_malloc();
        FreeShapes();
    }

    // The order matters: the pieces are cut out of the picture that load_screen has put on the
    // screen.
    static void load_and_cut()
    {
        load_screen();
        cut_shapes();
    }
};

TEST_F(Playfield, TheFilesPaletteIsShownInSixBits)
{
    art::Canvas picture = art::playfield_picture();
    // The file holds eight bits a colour and the screen shows six, so each value is divided by 4:
    // 255 becomes 63, and 4, 8, 12 become 1, 2, 3.
    picture.palette[200] = art::Colour{255, 255, 255};
    picture.palette[201] = art::Colour{4, 8, 12};
    PictureDir dir(picture);
    load_screen();
    EXPECT_EQ(pcx_cols, 256);
    PaletteData shown;
    palget(shown, 0, 255);
    EXPECT_EQ(shown[200].r, 63);
    EXPECT_EQ(shown[200].b, 63);
    EXPECT_EQ(shown[201].r, 1);
    EXPECT_EQ(shown[201].g, 2);
    EXPECT_EQ(shown[201].b, 3);
    EXPECT_EQ(pcx_pal[201].b, 3) << "the buffer holds the palette on show";
    EXPECT_EQ(getpoint(30, 26), picture.get(30, 26));
}

TEST_F(Playfield, AMissingPictureChangesNothing)
{
    const std::string empty = kivo_test::make_temp_dir();
    files::choose_data_dir(empty, "");
    // A marker pixel: a picture drawn after all, or a cleared screen, would wipe it out.
    drwpoint(MODE_SET, 77, 5, 5);
    const int64_t before = machine::now_us();
    load_screen();
    files::choose_data_dir(kivo_test::built_data_dir(), "");
    EXPECT_EQ(getpoint(5, 5), 77);
    EXPECT_EQ(machine::now_us(), before) << "no tone, no palette wait";
}

TEST_F(Playfield, ScoresShowAsTwoDigitsOfTheWormsPieces)
{
    load_and_cut();
    struct Case {
        int score;
        int tens, units;  // -1: all dark
    };
    // Scores above 99 stay at 99, and -1 stands for two dark digits, which is not the same as 0,
    // shown as 00.
    const Case cases[] = {{-1, -1, -1}, {0, 0, 0}, {7, 0, 7}, {10, 1, 0}, {99, 9, 9}, {100, 9, 9}, {345, 9, 9}};
    // One point inside each of the seven segments of the first worm's tens digit. The units digit
    // is 35 pixels to the right and each further worm 74 pixels lower: segment 3 of worm 2's units
    // is looked up at 580 + 35 = 615, 43 + 148 = 191.
    constexpr int seg_x[7] = {580, 566, 593, 580, 566, 593, 580}, seg_y[7] = {18, 31, 31, 43, 56, 56, 68};
    for (int worm = 0; worm < 6; ++worm)
        for (const Case& c : cases) {
            draw_number(c.score, worm);
            for (int d = 0; d < 2; ++d) {
                const int value = d == 0 ? c.tens : c.units;
                for (int s = 0; s < 7; ++s) {
                    const int pixel = getpoint(seg_x[s] + 35 * d, seg_y[s] + 74 * worm);
                    // Each worm's lit segments use four colours of its own, from 16 + 4 * worm: 16
                    // to 19 for worm 0, 36 to 39 for worm 5. A segment lit in another worm's
                    // colours counts as dark and fails.
                    const bool lit = pixel >= 16 + 4 * worm && pixel <= 19 + 4 * worm;
                    // The test of value comes first so that on() is not asked about the -1 of a
                    // dark digit.
                    EXPECT_EQ(lit, value >= 0 && on(value, s) == 1) << "score " << c.score << " worm " << worm << " segment " << s;
                }
            }
        }
}

TEST_F(Playfield, ASmallerScoreLeavesNoTraceOfALargerOne)
{
    load_and_cut();
    draw_number(1, 2);
    const std::vector<uint8_t> fresh = kivo_test::current_screen().pixels;
    // 88 lights every segment of both digits, so a segment that drawing 01 fails to darken again
    // shows as a difference from the first screen.
    draw_number(88, 2);
    draw_number(1, 2);
    EXPECT_EQ(kivo_test::current_screen().pixels, fresh);
}

TEST_F(Playfield, PiecesAreCutOnceARunFromTheFirstMatchsPicture)
{
    InitKScanner();
    player[0].in_game = player[1].in_game = 1;
    players = 2;
    // Esc held ends each match after its first round.
    const auto play_quick_match = [] {
        kivo_test::KeyPresses().press(KEY_ESC, 10).release(KEY_ESC, 3000);
        play_match();
    };
    play_quick_match();
    // The pixels are copied, not the pointer, so that the comparison is with what the first match
    // cut, whatever the second does to the piece.
    const std::vector<uint8_t> first = piece_pixels(horizontal_piece[3]);
    art::Canvas recoloured = art::playfield_picture();
    // Repaints this part of the picture in colour 200, all but its pixels of colour 7, so that
    // pieces cut again in the second match would differ from the first ones.
    for (int y = 24; y <= 65; ++y)
        for (int x = 25; x <= 102; ++x)
            if (recoloured.get(x, y) != 7) recoloured.set(x, y, 200);
    {
        // The changed picture has to stay chosen until the second match is over, since the match
        // loads it as it runs.
        PictureDir dir(recoloured);
        play_quick_match();
    }
    EXPECT_EQ(piece_pixels(horizontal_piece[3]), first);
    EXPECT_EQ(shapes_cut, 1);
    CloseKScanner();
}

TEST_F(Playfield, AFailedPieceAllocationLeavesItsRowEmptyAndTheDigitsUndrawn)
{
    load_screen();
    // Calls are counted from 0 after this line, so it has to come after load_screen, whose own
    // allocations would otherwise be counted.
    kivo_test::fail_malloc_call(3);  // the fourth horizontal piece
    EXPECT_EQ(cut_shapes(), 1);
    // One failure empties the whole horizontal row, the three pieces already allocated included,
    // while the vertical row is still cut in full.
    for (int i = 0; i < piece_kinds; ++i) {
        EXPECT_EQ(horizontal_piece[i], nullptr) << i;
        EXPECT_NE(vertical_piece[i], nullptr) << i;
    }
    const std::vector<uint8_t> before = kivo_test::current_screen().pixels;
    // With half of the pieces gone neither a score nor the dark digits of -1 may touch the screen:
    // no digit is drawn in part.
    draw_number(42, 1);
    draw_number(-1, 2);
    EXPECT_EQ(kivo_test::current_screen().pixels, before);
    FreeShapes();
    FreeShapes();  // nothing is released twice
}

TEST(FrontEndAllocations, FailuresEndTheProgramWithTheirMessages)
{
    // In this style the child process runs the test afresh from its start, so res640 below is run
    // there too. The planned failures are set inside the child and leave this process's malloc
    // alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    res640();
    // No memory for a glyph.
    EXPECT_EXIT(
        {
            kivo_test::fail_malloc_call(10);
            open_font();
        },
        ::testing::ExitedWithCode(255), "^malloc failed\n$");
    // No memory for a recoloured worm picture; the message goes to standard
    // output, here sent on to the error stream to be seen.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            std::vector<uint8_t> picture(81 * 95 + 4);
            auto* block = reinterpret_cast<RasterBlock*>(picture.data());
            block->width = 80;
            block->height = 94;
            unsigned char table[256] = {};
            kivo_test::fail_malloc_call(0);
            conv_cols(block, table);
        },
        ::testing::ExitedWithCode(255), "AN ERROR HAS OCCURED : malloc failed\n");
}

}  // namespace
