// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the front-end screen's menus and worm row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "computer/computer.h"
#include "frontend/title.h"
#include "input/kscan.h"
#include "platform/machine/keyboard_port.h"
#include "support/fresh_game.h"
#include "support/headless_host.h"
#include "support/key_presses.h"
#include "support/screen_text.h"
#include "tools/mkdata/assets.h"

namespace {

using kivo_test::KeyPresses;

// Plays scheduled key presses through the front end, then checks the menu globals, the player
// records and the screen they leave behind. Keys must be scheduled before visit(), which returns
// only once they have ended the front end, by Esc or by starting a match. State carries over from
// one visit to the next within a test, and start_over() clears it where a case needs a new
// beginning. The later fixtures skip the keys and call the font and worm slot drawing directly.
class FrontEnd : public kivo_test::FreshGame {
protected:
    void SetUp() override { start_over(); }
    void TearDown() override { CloseKScanner(); }

    // The game as loaded again, on the screen of the front end.
    static void start_over()
    {
        kivo_test::reset_game();
        res640();
        InitKScanner();
    }

    // One visit of the front end with the keys already scheduled.
    int visit()
    {
        // The -1 in every setting is no real choice, so a value found after the visit was written
        // by it.
        settings = optionstype{-1, -1, -1, -1};
        return main_screen(player, &settings);
    }

    optionstype settings{};
};

TEST_F(FrontEnd, DownWalksTheMainMenuAndStopsAtTheLastRow)
{
    // Three Downs reach the last row and the fourth must stay there. Had it gone on to a further
    // row, the three Ups would end one row short of the worm row, and Esc there would quit.
    KeyPresses().tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_UP).tap(KEY_UP).tap(KEY_UP).tap(KEY_ESC);
    EXPECT_EQ(visit(), 0);
    EXPECT_EQ(cur_menu, &Main);
    EXPECT_EQ(big_quit, 0) << "Esc on the worm row leaves the front end without quitting";
}

TEST_F(FrontEnd, SubmenusRememberTheRowTheyWereLeftFrom)
{
    // Worm row, down to "Options", in, up to "Go back", back out.
    KeyPresses k;
    k.tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_ENTER);
    k.tap(KEY_UP).tap(KEY_UP).tap(KEY_ENTER);
    k.tap(KEY_ENTER);  // Options again: the row it was left from
    // From "Go back" on row 1, four Downs reach row 5 and the fifth has nowhere to go.
    k.tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_ESC);
    visit();
    EXPECT_EQ(cur_menu, &Options);
    EXPECT_EQ(curs_y, 5) << "Down on the last row of Options keeps the box there";
    // The main menu still holds the row of "Options", although the submenu is the current one.
    EXPECT_EQ(Main.cur_item, 3);
    EXPECT_EQ(big_quit, 1) << "Esc on a menu row ends the program";
}

TEST_F(FrontEnd, OptionsOpenOnTheHolePointsRowAndUpStopsAtTheTop)
{
    KeyPresses().tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_ENTER).tap(KEY_ESC);
    visit();
    EXPECT_EQ(curs_y, 2);

    // Without a new start the second visit would begin in Options, on the row the first one left.
    start_over();
    KeyPresses().tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_ENTER).tap(KEY_UP).tap(KEY_UP).tap(KEY_ESC);
    visit();
    EXPECT_EQ(curs_y, 1);
}

TEST_F(FrontEnd, ChoicesStepRoundAndAreWrittenToTheSettings)
{
    // Into Options on hole points; step it once, then speed twice, gap
    // spacing once and gap size three times.
    KeyPresses k;
    // Options opens on hole points, so one Down at a time leads to speed, gap spacing and gap
    // size. Speed starts at 1: two steps go to 2 and round to 0.
    k.tap(KEY_DOWN).tap(KEY_DOWN).tap(KEY_ENTER);
    k.tap(KEY_ENTER);
    k.tap(KEY_DOWN).tap(KEY_ENTER).tap(KEY_ENTER);
    k.tap(KEY_DOWN).tap(KEY_ENTER);
    k.tap(KEY_DOWN).tap(KEY_ENTER).tap(KEY_ENTER).tap(KEY_ENTER);
    k.tap(KEY_ESC);
    visit();
    EXPECT_EQ(settings.hole_points, 1);
    EXPECT_EQ(settings.speed, 0) << "normal, frantic, slow";
    EXPECT_EQ(settings.hole_spacing, 2);
    EXPECT_EQ(settings.hole_size, 1) << "three steps come round again";
    EXPECT_TRUE(kivo_test::shows_centred(kivo_test::current_screen(), "speed : slow", 384));
    EXPECT_TRUE(kivo_test::shows_centred(kivo_test::current_screen(), "gap spacing : far apart", 404));
}

TEST_F(FrontEnd, TheWormRowEnablesWormsAndGivesThemKeys)
{
    KeyPresses k;
    // Two Rights lead to worm 2, Space enables it, and Enter takes the next two keys, scan codes
    // 30 and 32, as its left and right. Worm 1 is enabled without Enter and so keeps no keys.
    k.tap(KEY_RIGHT).tap(KEY_RIGHT).tap(KEY_SPACE).tap(KEY_ENTER).tap(30).tap(32);
    k.tap(KEY_LEFT).tap(KEY_SPACE).tap(KEY_ESC);
    // The visit returns the number of enabled worms.
    EXPECT_EQ(visit(), 2);
    EXPECT_EQ(curs_x, 1);
    EXPECT_EQ(player[2].in_game, 1);
    EXPECT_EQ(player[2].keyl, 30);
    EXPECT_EQ(player[2].keyr, 32);
    EXPECT_EQ(player[1].in_game, 1);
    EXPECT_EQ(player[1].keyl, 0);
    const auto screen = kivo_test::current_screen();
    // Slot centres are 89 pixels apart from 92 on, and a letter is 16 wide, so a single one starts
    // 8 to the left of its centre.
    EXPECT_TRUE(kivo_test::shows_text(screen, "A", 92 + 89 * 2 - 8, 138));
    EXPECT_TRUE(kivo_test::shows_text(screen, "D", 92 + 89 * 2 - 8, 158));
}

TEST_F(FrontEnd, HeldKeysActOncePerPress)
{
    // Right held for a second moves the frame one slot; Left and Right
    // together from worm 3 come back to worm 3.
    KeyPresses k;
    // One slot for the long press and two for the taps make worm 3. If the held key repeated, the
    // frame would end elsewhere.
    k.press(KEY_RIGHT).release(KEY_RIGHT, 1000);
    k.tap(KEY_RIGHT).tap(KEY_RIGHT);
    k.press(KEY_LEFT).press(KEY_RIGHT, 0).release(KEY_LEFT).release(KEY_RIGHT, 0);
    k.tap(KEY_ESC);
    visit();
    EXPECT_EQ(curs_x, 3);
}

TEST_F(FrontEnd, AConsumedKeyHeldOntoTheWormRowActsOnlyWhenPressedAgain)
{
    // The key goes down and is consumed before the visit, so the front end starts with Space held
    // but already used.
    keyboard::deliver(0x39);  // Space, held from the winner sequence
    ConsumeKey(KEY_SPACE);
    // Space is let go after half a second and pressed anew on worm 1. Esc stays down long enough
    // to be still held when the visit returns, which the last two checks need.
    KeyPresses().release(KEY_SPACE, 500).tap(KEY_RIGHT).tap(KEY_SPACE).tap(KEY_ESC, 100, 800);
    EXPECT_EQ(visit(), 1);
    EXPECT_EQ(player[0].in_game, 0) << "the held Space toggles nothing";
    EXPECT_EQ(player[1].in_game, 1) << "a new press does";
    // `keys` tells the physical state, while IsKeyDown leaves out a press that was consumed.
    EXPECT_EQ(keys[KEY_ESC], 1) << "the visit ends while Esc is held";
    EXPECT_EQ(IsKeyDown(KEY_ESC), 0) << "the match it starts does not see the same press";
}

TEST_F(FrontEnd, LeftAndRightTogetherOnTheFirstWormMoveRight)
{
    // Left comes first and has nowhere to go from worm 0, then Right moves one slot.
    KeyPresses().press(KEY_LEFT).press(KEY_RIGHT, 0).release(KEY_LEFT).release(KEY_RIGHT, 0).tap(KEY_ESC);
    visit();
    EXPECT_EQ(curs_x, 1);
}

// The card of data.002 at `card_x` in worm `worm`'s colours, inside the
// cursor frame of slot `worm`.
void expect_card(const kivo_test::Picture& screen, int worm, int card_x)
{
    // Made once and shared by later calls, as the picture is only read.
    static const art::Canvas front = art::front_picture();
    // The cursor frame covers the outer three pixels of the 81 by 95 card, so only columns 3 to 77
    // and rows 183 to 271 are compared.
    for (int y = 183; y <= 271; ++y)
        for (int x = 3; x <= 77; ++x) {
            // Colours 16 to 19 are the worm's own and move up by four for each slot: for worm 2,
            // 16 becomes 24. The others are the same in every slot.
            const int c = front.get(card_x + x, y);
            ASSERT_EQ(screen.at(52 + 89 * worm + x, y), c >= 16 && c <= 19 ? c + 4 * worm : c) << x << "," << y;
        }
}

TEST_F(FrontEnd, CHandsAWormToTheComputerAndBack)
{
    constexpr int key_c = 46;
    const int centre = 92 + 89 * 2;
    // Worm 2 given A and D, then handed to the computer.
    KeyPresses().tap(KEY_RIGHT).tap(KEY_RIGHT).tap(KEY_ENTER).tap(30).tap(32).tap(key_c).tap(KEY_ESC);
    EXPECT_EQ(visit(), 1) << "a computer worm is enabled at once";
    EXPECT_EQ(is_computer(2), 1);
    EXPECT_EQ(player[2].keyl, computer_left_key(2));
    EXPECT_EQ(player[2].keyr, computer_right_key(2));
    auto screen = kivo_test::current_screen();
    expect_card(screen, 2, 230);
    // The 3 is the computer's level, not the worm's number. Five characters of 16 pixels are 80
    // wide, so the label starts 40 left of the centre.
    EXPECT_TRUE(kivo_test::shows_text(screen, "CPU 3", centre - 40, 148));

    // Space still disables it: the computer's card asleep.
    KeyPresses().tap(KEY_SPACE).tap(KEY_ESC);
    EXPECT_EQ(visit(), 0);
    screen = kivo_test::current_screen();
    expect_card(screen, 2, 319);
    EXPECT_TRUE(kivo_test::shows_text(screen, "CPU 3", centre - 40, 148));

    // Handed back: the human worm with the keys it had.
    KeyPresses().tap(key_c).tap(KEY_ESC);
    visit();
    EXPECT_EQ(is_computer(2), 0);
    EXPECT_EQ(player[2].keyl, 30);
    EXPECT_EQ(player[2].keyr, 32);
    screen = kivo_test::current_screen();
    expect_card(screen, 2, 141);
    EXPECT_TRUE(kivo_test::shows_text(screen, "A", centre - 8, 138));
    EXPECT_TRUE(kivo_test::shows_text(screen, "D", centre - 8, 158));
    // Row 155 lies between the two key names, which cover rows 138 to 153 and 158 to 173, but
    // inside the label's rows 148 to 163. A pixel there can only be left from the label.
    for (int x = centre - 40; x < centre + 40; ++x) EXPECT_EQ(getpoint(x, 155), 0) << "nothing left of the label";

    // Enter on a computer worm hands it back and asks for new keys.
    KeyPresses().tap(key_c).tap(KEY_ENTER).tap(44).tap(45).tap(KEY_ESC);
    visit();
    EXPECT_EQ(is_computer(2), 0);
    EXPECT_EQ(player[2].keyl, 44);
    EXPECT_EQ(player[2].keyr, 45);
}

// On a computer worm, + and - of the main keys and of the keypad step its
// level within 1 to 5, and its band shows the level at once. The level stays
// with the slot while its player has the worm; + and - do nothing to a
// player's worm.
TEST_F(FrontEnd, PlusAndMinusStepAComputerWormsLevelWithinOneToFive)
{
    constexpr int key_c = 46, plus = 12, minus = 53, pad_plus = 78, pad_minus = 74;
    struct Case {
        const char* what;
        std::vector<int> keys;  // tapped on worm 1 after C
        int level;
        bool computer;
    };
    // Levels start at 3. In the case up to 5 they go 4, 5, 5, 5 and then 4; the closing minus
    // shows that the extra presses were dropped and not counted on in secret. The case down to 1
    // does the same the other way: 2, 1, 1, 1, 2.
    const Case cases[] = {
        {"at first", {}, 3, true},
        {"+", {plus}, 4, true},
        {"+ of the keypad", {pad_plus}, 4, true},
        {"-", {minus}, 2, true},
        {"- of the keypad", {pad_minus}, 2, true},
        {"up to 5 and no further", {plus, pad_plus, plus, plus, minus}, 4, true},
        {"down to 1 and no further", {minus, pad_minus, minus, minus, plus}, 2, true},
        {"kept while its player has it", {minus, key_c, plus, plus, pad_plus, key_c}, 2, true},
        {"a player's worm has no level to step", {minus, key_c, plus}, 2, false},
    };
    // The area of slot 1's key names: 80 pixels across, centred on 181, from the first row of the
    // upper name to the last of the lower.
    const int left = 52 + 89, top = 138, bottom = 173;
    for (const Case& c : cases) {
        // The cases share one test, so the level, the frame's place and the worm's owner must be
        // put back each time.
        start_over();
        KeyPresses k;
        k.tap(KEY_RIGHT).tap(key_c);
        for (int key : c.keys) k.tap(key);
        k.tap(KEY_ESC);
        visit();
        EXPECT_EQ(is_computer(1), c.computer ? 1 : 0) << c.what;
        EXPECT_EQ(computer_slot[1].level, c.level) << c.what;
        const auto screen = kivo_test::current_screen();
        if (!c.computer) {
            // This worm was given no keys, so there are no names either and the middle column must
            // be empty all the way down.
            for (int y = top; y <= bottom; ++y) ASSERT_EQ(screen.at(left + 40, y), 0) << c.what << ": no label";
            continue;
        }
        const std::string label = "CPU " + std::to_string(c.level);
        EXPECT_TRUE(kivo_test::shows_text(screen, label, left, 148)) << c.what;
        // Everything around the label's 16 rows must be empty, and so must the column just right
        // of it within those rows, so that no part of a key name or an older label remains.
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= left + 80; ++x)
                if (y < 148 || y >= 164 || x == left + 80) {
                    ASSERT_EQ(screen.at(x, y), 0) << c.what << " " << x << "," << y;
                }
        EXPECT_EQ(player[1].in_game, 1) << c.what;
        EXPECT_EQ(curs_x, 1) << c.what;
    }
}

TEST_F(FrontEnd, StartGameNeedsTwoToSixWorms)
{
    // start_game() takes no arguments, so the players are put where the menu code can find them.
    player_info = player;
    for (int enabled = 0; enabled <= 6; ++enabled) {
        for (int i = 0; i < max_players; ++i) player[i].in_game = i < enabled;
        EXPECT_EQ(player_count(player), enabled);
        // start_game() only sets this flag when it succeeds, so a 1 from the round before would
        // hide a refusal.
        quit_menu = 0;
        start_game();
        EXPECT_EQ(quit_menu, enabled >= 2 ? 1 : 0) << enabled << " worms";
    }
    big_quit = 0;
    quit_game();
    EXPECT_EQ(quit_menu, 1);
    EXPECT_EQ(big_quit, 1);
}

TEST_F(FrontEnd, GoWormsStartsAMatchOnlyWithTwoWorms)
{
    // "Go worms!" with one worm only says so for a moment; with two it ends the visit.
    KeyPresses k;
    // Worm 0 alone is refused at the first Enter. The long wait before Up lets the message pass;
    // then worm 1 is enabled too, and the second Enter on "Go worms!" ends the visit.
    k.tap(KEY_SPACE).tap(KEY_DOWN).tap(KEY_ENTER).tap(KEY_UP, 1700).tap(KEY_RIGHT).tap(KEY_SPACE).tap(KEY_DOWN).tap(KEY_ENTER);
    EXPECT_EQ(visit(), 2);
    EXPECT_EQ(big_quit, 0);
    // Options was not opened, so this is the default speed, written over the -1.
    EXPECT_EQ(settings.speed, 1);
}

// Loads the font for a test and releases it afterwards; the glyphs in letblk can be used only in
// between.
class Font : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        res640();
        open_font();
    }
    void TearDown() override { close_font(); }
};

TEST(FontSheet, EveryCellKeepsItsLastRowEmptyForTheRowBox)
{
    const art::Canvas sheet = art::font_sheet();
    // The sheet holds 94 cells of 16 by 16, 40 to a row. Cell 93, the last, starts at x 208 in the
    // third row, so its bottom row is y 47.
    for (int cell = 0; cell < 94; ++cell) {
        const int x0 = 16 * (cell % 40), y = 16 * (cell / 40) + 15;
        for (int x = x0; x < x0 + 16; ++x) ASSERT_EQ(sheet.get(x, y), 0) << "cell " << cell << " at x " << x - x0;
    }
}

TEST_F(Font, GlyphsAreCutFromTheirSheetCells)
{
    const art::Canvas sheet = art::font_sheet();
    struct Case {
        char c;
        int x, y;
    };
    // Cells follow the character codes from the space on: 'H' is 72 - 32 = 40, the first of the
    // second row, and 'z' is cell 90. The two codes above 127 come after it, in cells 91 and 93.
    const Case cases[] = {{' ', 0, 0}, {'H', 0, 16}, {'p', 0, 32}, {'z', 160, 32}, {'\x8E', 176, 32}, {'\x99', 208, 32}};
    for (const Case& c : cases) {
        // The cast matters for '\x8E' and '\x99', which are negative where char is signed and
        // would index before the table.
        const RasterBlock* glyph = letblk[static_cast<unsigned char>(c.c)];
        ASSERT_NE(glyph, nullptr) << c.c;
        EXPECT_EQ(glyph->width, 15);
        EXPECT_EQ(glyph->height, 15);
        const uint8_t* pixels = raster_pixels(glyph);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(pixels[i], sheet.get(c.x + i % 16, c.y + i / 16)) << c.c << " pixel " << i;
    }
    // 31 and 123 lie just outside the run from the space to 'z'.
    EXPECT_EQ(letblk[31], nullptr);
    EXPECT_EQ(letblk[123], nullptr);
}

TEST_F(Font, CentredTextStartsWhereTheScreenHalvesTheRest)
{
    struct Case {
        std::string s;
        int x;
    };
    // The start is (640 - 16 * length) / 2: nine characters take 144 pixels and start at 248, and
    // forty fill the row from 0.
    const Case cases[] = {{"Main Menu", 248}, {"press SPACE to enable/disable worm", 48}, {std::string(40, 'W'), 0}, {"A", 312}};
    for (const Case& c : cases) {
        clear_mess_area();
        drwcentx(1, 0, c.s.c_str(), 300);
        EXPECT_TRUE(kivo_test::shows_text(kivo_test::current_screen(), c.s, c.x, 300)) << c.s;
        centre_mess(c.s.c_str());
        EXPECT_TRUE(kivo_test::shows_text(kivo_test::current_screen(), c.s, c.x, 373)) << c.s;
    }
    drwfillbox(MODE_SET, 9, 0, 284, 639, 479);
    centre_mess("");
    // Steps of 13 from 284 land exactly on 479, so the area's first and last rows are both looked
    // at.
    for (int y = 284; y <= 479; y += 13) EXPECT_EQ(getpoint(320, y), 0) << "an empty message only clears the area";
}

TEST_F(Font, TextReplacesWholeCellsAndSkipsCharactersWithoutGlyphs)
{
    drawstr(MODE_SET, 1, 0, "Right shift", 100, 200);
    // Only the first four cells are replaced. The "t shift" of the longer text stays, which gives
    // the odd word below.
    drawstr(MODE_SET, 1, 0, "Left", 100, 200);
    EXPECT_TRUE(kivo_test::shows_text(kivo_test::current_screen(), "Leftt shift", 100, 200));
    // Colour 9 lies where the characters would go, so even a drawn blank cell would show.
    drwfillbox(MODE_SET, 9, 0, 0, 15, 15);
    drawchar('\x01', 0, 0);
    drawchar('\x7F', 0, 0);
    EXPECT_EQ(getpoint(8, 8), 9);
}

// Puts simple striped pictures in place of the worm cards, so that a pixel's colour tells which
// picture and which row it came from. The pictures belong to the fixture, which frees them and
// clears the pointers.
class Slots : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        res640();
        open_font();
        player_info = player;
        // Pictures whose rows hold the colours 14 to 21 in turn.
        worm_on = picture(0);
        // The offset gives 114 to 121, far from the colours 16 to 19 that are changed for each
        // worm.
        worm_off = picture(100);
    }
    void TearDown() override
    {
        std::free(worm_on);
        std::free(worm_off);
        worm_on = worm_off = nullptr;
        close_font();
    }
    // A block of 81 by 95 pixels with its header of four bytes; width and height hold the last
    // column and row. The caller frees it.
    static RasterBlock* picture(int offset)
    {
        auto* b = static_cast<RasterBlock*>(std::malloc(81 * 95 + 4));
        b->width = 80;
        b->height = 94;
        for (int i = 0; i < 81 * 95; ++i) raster_pixels(b)[i] = static_cast<uint8_t>(offset + 14 + (i / 81) % 8);
        return b;
    }
};

TEST_F(Slots, EachWormShowsItsPictureInItsOwnBand)
{
    player[3].in_game = 1;
    show_worm(3);
    show_worm(5);
    for (int y = 180; y < 188; ++y) {
        const int value = 14 + (y - 180) % 8;
        // Worm 3 moves 16 to 19 up by 4 * 3 = 12. The stripes also hold 14, 15, 20 and 21, which
        // must stay as they are.
        const int mapped = value >= 16 && value <= 19 ? value + 12 : value;
        // Slot 3 runs from 52 + 89 * 3 = 319 to 399, and the checks after the loop look one column
        // beyond on either side.
        EXPECT_EQ(getpoint(319, y), mapped);
        EXPECT_EQ(getpoint(399, y), mapped);
        EXPECT_EQ(getpoint(497, y), 100 + value) << "worm 5 is disabled and its picture has no band colours";
    }
    EXPECT_EQ(getpoint(318, 180), 0);
    EXPECT_EQ(getpoint(400, 180), 0);
}

TEST_F(Slots, TheCursorFrameComesOffWithoutATrace)
{
    curs_x = 2;
    show_worm(2);
    // Taken with the worm already drawn, as the frame covers part of its picture and removing it
    // must bring those pixels back.
    const auto before = kivo_test::current_screen();
    draw_curs();
    int framed = 0;
    for (int y = 175; y < 280; ++y)
        for (int x = 225; x < 315; ++x) framed += getpoint(x, y) == 10;
    // Three rectangles inside one another, one pixel thick. Each has 2 * (width + height) - 4
    // pixels, as the corners count once: 348 + 340 + 332 = 1020.
    EXPECT_EQ(framed, 2 * (81 + 95) - 4 + 2 * (79 + 93) - 4 + 2 * (77 + 91) - 4);
    // Slot 2 starts at x 230 and y 180, so 232 is the frame's innermost column, and 233, 183 is
    // the first pixel inside it.
    EXPECT_EQ(getpoint(232, 183), 10);
    EXPECT_NE(getpoint(233, 183), 10);
    clr_curs();
    EXPECT_EQ(kivo_test::current_screen().pixels, before.pixels);
}

TEST_F(Slots, ShorterKeyNamesLeaveNothingOfLongerOnes)
{
    player[1].keyl = 203;  // "Left arrow"
    player[1].keyr = 57;   // "Space"
    player[2].keyl = 42;   // "Left shift", reaching into slot 1's names
    // The order matters: worm 1 is drawn last, so its long name lies over the neighbour's, which
    // starts at x 190.
    show_worm(2);
    show_worm(1);
    player[1].keyl = 30;
    player[1].keyr = 0;
    show_worm(1);
    const auto screen = kivo_test::current_screen();
    EXPECT_TRUE(kivo_test::shows_text(screen, "A", 181 - 8, 138));
    EXPECT_TRUE(kivo_test::shows_text(screen, "Left shift", 270 - 80, 138)) << "the neighbour's name is mended";
    // "Left arrow" began at x 101, while the "A" that replaced it begins at 173. The columns
    // between must be empty again.
    for (int x = 100; x < 173; ++x) EXPECT_EQ(getpoint(x, 146), 0) << x;
    // Row 166 runs through the lower names. "Space" was the only one, so nothing may remain across
    // the screen.
    for (int x = 0; x < 640; ++x) EXPECT_EQ(getpoint(x, 166), 0) << x;
}

TEST_F(Slots, RecolouringCopiesTheBlockThroughTheTable)
{
    unsigned char table[256];
    // 255 - i differs from i for every byte, so a pixel copied without the table would be noticed.
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(255 - i);
    RasterBlock* copy = conv_cols(worm_on, table);
    EXPECT_EQ(copy->width, 80);
    EXPECT_EQ(copy->height, 94);
    for (int i = 0; i < 81 * 95; ++i) ASSERT_EQ(raster_pixels(copy)[i], 255 - raster_pixels(worm_on)[i]);
    // conv_cols allocates the copy, and its caller has to free it.
    std::free(copy);
}

}  // namespace
