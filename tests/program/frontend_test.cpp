// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the front-end screen, on the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/kivo_run.h"
#include "support/screen_text.h"
#include "tools/mkdata/assets.h"

namespace {

using kivo_test::Picture;
using kivo_test::run_kivo;
using kivo_test::shows_centred;
using kivo_test::shows_text;

using kivo_test::Script;

// The frame is three lines deep, each line one pixel further in on both sides. For worm 0 the top
// edge runs over x 52 to 132 at y 180, 53 to 131 at 181 and 54 to 130 at 182; the bottom edge
// mirrors it up from y 274. One pixel in another colour than 10 makes it false. The upright sides
// are not looked at.
bool cursor_frame_on(const Picture& p, int worm)
{
    const int x1 = 52 + 89 * worm;
    for (int i = 0; i < 3; ++i)
        for (int x = x1 + i; x <= x1 + 80 - i; ++x)
            if (p.at(x, 180 + i) != 10 || p.at(x, 274 - i) != 10) return false;
    return true;
}

TEST(FrontEndProgram, FirstVisitOpensOnTheWormRow)
{
    const auto run = run_kivo(Script().shot("first").tap(1).text());
    Picture p;
    ASSERT_TRUE(run.shot("first", p)) << run.err;
    EXPECT_EQ(p.width, 640);
    EXPECT_TRUE(cursor_frame_on(p, 0));
    for (int w = 1; w < 6; ++w) EXPECT_FALSE(cursor_frame_on(p, w)) << w;
    EXPECT_TRUE(shows_centred(p, "cursor left, right selects worm", 340));
    EXPECT_TRUE(shows_centred(p, "press SPACE to enable/disable worm", 370));
    EXPECT_TRUE(shows_centred(p, "press RETURN to redefine keys", 400));
    // The slots show the disabled picture of data.002 in each worm's band.
    const art::Canvas front = art::front_picture();
    // The samples start five pixels inside the slot, between the frame's top and bottom edges, so
    // the same check holds for worm 0, which has the frame, and for the other five.
    for (int w = 0; w < 6; ++w)
        for (int y = 185; y < 270; y += 7)
            for (int x = 5; x < 76; x += 5) {
                // The disabled worm is taken from the picture's second slot, at 52 + 89 = 141, and
                // each slot repeats it in the worm's own colours. Colours 16 to 19 move up by four
                // a worm, so 17 becomes 25 for worm 2; the others stay.
                const int c = front.get(141 + x, y);
                const int expected = c >= 16 && c <= 19 ? c + 4 * w : c;
                ASSERT_EQ(p.at(52 + 89 * w + x, y), expected) << "worm " << w;
            }
    EXPECT_EQ(run.status, 0) << "Esc on the worm row with no worm ends the program";
    EXPECT_NE(run.out.find("Thanks for playing KIVO\n\n"), std::string::npos);
}

TEST(FrontEndProgram, EnablingAWormAndGivingItKeys)
{
    // Space (57) enables worm 0 and Enter (28) asks for its keys; A (30) then answers for left and
    // D (32) for right. The shot comes after the second answer, when the prompts have ended.
    const auto run = run_kivo(Script().tap(57).tap(28).tap(30).tap(32).shot("keys").tap(1).text());
    Picture p;
    ASSERT_TRUE(run.shot("keys", p)) << run.err;
    EXPECT_TRUE(shows_text(p, "A", 84, 138));
    EXPECT_TRUE(shows_text(p, "D", 84, 158));
    EXPECT_TRUE(cursor_frame_on(p, 0));
    EXPECT_TRUE(shows_centred(p, "press RETURN to redefine keys", 400)) << "the help lines are back";
    const art::Canvas front = art::front_picture();
    for (int y = 185; y < 270; y += 3)
        for (int x = 5; x < 76; x += 3) ASSERT_EQ(p.at(52 + x, y), front.get(52 + x, y)) << "the enabled picture";
}

TEST(FrontEndProgram, KeyPromptsAskForLeftThenRight)
{
    // Enter asks for keys though the worm is not enabled. Each shot is taken while its prompt
    // still waits, so the second also shows the answer to the first.
    const auto run = run_kivo(Script().tap(28).shot("left").tap(203).shot("right").tap(205).tap(1).text());
    Picture left, right;
    ASSERT_TRUE(run.shot("left", left));
    ASSERT_TRUE(run.shot("right", right));
    EXPECT_TRUE(shows_centred(left, "Hit key for LEFT", 373));
    EXPECT_TRUE(shows_centred(right, "Hit key for RIGHT", 373));
    // Key names end at x 92, eight pixels a letter: the ten letters here begin at 92 - 80 = 12,
    // and a single A at 84.
    EXPECT_TRUE(shows_text(right, "Left arrow", 92 - 80, 138));
}

TEST(FrontEndProgram, WalkingTheOptionsAndSteppingEveryChoice)
{
    // Down to "Options", Enter; then every row's choice stepped once.
    Script script;
    script.tap(208).shot("main").tap(208).tap(28).shot("options");
    script.tap(28).tap(208).tap(28).tap(208).tap(28).tap(208).tap(28).shot("stepped").tap(1);
    const auto run = run_kivo(script.text());
    Picture main_menu, options, stepped;
    ASSERT_TRUE(run.shot("main", main_menu));
    ASSERT_TRUE(run.shot("options", options));
    ASSERT_TRUE(run.shot("stepped", stepped));
    EXPECT_TRUE(shows_centred(main_menu, "Main Menu", 294));
    const char* main_rows[] = {"Choose worms", "Go worms!", "Options", "Quit"};
    // Rows are 20 pixels apart, from 344 to 404. The 15 leaves out the bottom line of the letters,
    // which the box covers on the row it stands on.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(shows_centred(main_menu, main_rows[i], 344 + 20 * i, 15)) << main_rows[i];
    EXPECT_EQ(main_menu.at(100, 362), 8) << "the row box on Go worms!";
    EXPECT_EQ(main_menu.at(540, 380), 8);

    EXPECT_TRUE(shows_centred(options, "Options", 294));
    const char* before[] = {"Go back to main menu", "hole points : none", "speed : normal", "gap spacing : normal"};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(shows_centred(options, before[i], 344 + 20 * i, 15)) << before[i];
    EXPECT_EQ(options.at(100, 362), 8) << "Options opens on the hole points row";

    const char* after[] = {"hole points : one", "speed : frantic", "gap spacing : far apart"};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shows_centred(stepped, after[i], 364 + 20 * i)) << after[i];
    EXPECT_EQ(stepped.at(100, 422), 8) << "the box on gap size";
    EXPECT_EQ(run.status, 0);
}

TEST(FrontEndProgram, GoWormsWithFewerThanTwoWormsSaysSoThenShowsTheMenuAgain)
{
    // One worm enabled, then down to "Go worms!" and Enter.
    const auto run =
        run_kivo(Script().tap(57).tap(208).shot("menu").tap(28).shot("told").shot("again", 1700).tap(1).text());
    Picture menu, told, again;
    ASSERT_TRUE(run.shot("menu", menu)) << run.err;
    ASSERT_TRUE(run.shot("told", told));
    ASSERT_TRUE(run.shot("again", again));
    EXPECT_TRUE(shows_centred(told, "enable at least two worms", 373));
    EXPECT_FALSE(shows_centred(told, "Main Menu", 294));
    EXPECT_EQ(again.at(100, 362), 8) << "the row box still on Go worms!";
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(again.at(x, y), menu.at(x, y)) << "the menu as it was, at " << x << "," << y;
}

TEST(FrontEndProgram, QuickTapsOnTheWormRowAreEachSeen)
{
    // Each key goes down and up again within the same millisecond, between
    // two of the worm row's looks at the keys.
    Script s;
    // The second number is the wait before the step: each key goes down 100 ms after the last one
    // came up, and its release follows with no wait. Five Rights lead from slot 0 to slot 5, three
    // Lefts back to slot 2.
    for (int i = 0; i < 5; ++i) s.press(205, 100).release(205, 0);
    s.shot("right");
    for (int i = 0; i < 3; ++i) s.press(203, 100).release(203, 0);
    s.press(57, 100).release(57, 0).shot("left").tap(1);
    const auto run = run_kivo(s.text());
    Picture right, left;
    ASSERT_TRUE(run.shot("right", right)) << run.err;
    ASSERT_TRUE(run.shot("left", left));
    EXPECT_TRUE(cursor_frame_on(right, 5)) << "five taps of Right";
    EXPECT_TRUE(cursor_frame_on(left, 2)) << "three taps of Left";
    const art::Canvas front = art::front_picture();
    for (int y = 185; y < 270; y += 3)
        for (int x = 5; x < 76; x += 3) {
            // The enabled worm is the picture's first slot, at x 52; worm 2 shifts its four
            // colours by 4 * 2 = 8, so 16 shows as 24.
            const int c = front.get(52 + x, y);
            ASSERT_EQ(left.at(52 + 89 * 2 + x, y), c >= 16 && c <= 19 ? c + 8 : c) << "a tap of Space enables worm 2";
        }
}

// The slot the cursor frame stands on; -1 when none.
int cursor_slot(const Picture& p)
{
    for (int w = 0; w < 6; ++w)
        if (cursor_frame_on(p, w)) return w;
    return -1;
}

// The row of the menu the row box stands on; 0 when none.
int box_row(const Picture& p)
{
    // Row 1's box is looked for at y 342 and each further row 20 lower, so row 5 is looked for at
    // 422.
    for (int row = 1; row <= 5; ++row)
        if (p.at(100, 342 + 20 * (row - 1)) == 8) return row;
    return 0;
}

// Quick taps as a player makes them: from one press to the next, and how
// long each key is held.
constexpr int tap_spacings_ms[] = {110, 130, 170, 190};
// The longest hold must stay below the shortest spacing, or the wait from a release to the next
// press would turn negative; here it is at least 110 - 50 = 60 ms.
constexpr int tap_holds_ms[] = {1, 10, 20, 30, 40, 50};

// A case of taps, as a failure tells it.
std::string taps_told(int hold_ms, int spacing_ms)
{
    return "taps held " + std::to_string(hold_ms) + " ms, " + std::to_string(spacing_ms) + " ms apart";
}

// Taps of the keys `codes`, one after another, the first 300 ms after the
// script's last step.
void quick_taps(Script& s, std::initializer_list<int> codes, int spacing_ms, int hold_ms)
{
    int gap_ms = 300;
    for (const int code : codes) {
        s.press(code, gap_ms).release(code, hold_ms);
        // The hold already uses up part of the spacing: at 170 ms apart and held 40, the next
        // press waits 130 ms after the release, so press to press stays 170.
        gap_ms = spacing_ms - hold_ms;
    }
}

TEST(FrontEndProgram, EveryQuickTapOfRightMovesTheCursorOnTheWormRowAndInTheReplay)
{
    const std::string rec = kivo_test::make_temp_dir() + "/rec.txt";
    for (const int spacing : tap_spacings_ms)
        for (const int hold : tap_holds_ms) {
            Script s;
            quick_taps(s, {205, 205, 205, 205, 205}, spacing, hold);
            const auto run = run_kivo(s.shot("taps").tap(1).text(), {"--record", rec});
            // The record is read back as the script of the second run, so it has to carry the shot
            // as well as the keys. One path serves each case in turn, since the replay has its
            // text before the next run records.
            const auto replay = run_kivo(kivo_test::read_text(rec));
            Picture p, replayed;
            ASSERT_TRUE(run.shot("taps", p)) << run.err;
            ASSERT_TRUE(replay.shot("taps", replayed)) << replay.err;
            const std::string taps = taps_told(hold, spacing);
            EXPECT_EQ(cursor_slot(p), 5) << "five " << taps;
            EXPECT_EQ(replayed.pixels, p.pixels) << "the replay of five " << taps;
        }
}

TEST(FrontEndProgram, EveryQuickTapOfDownAndUpMovesTheRowBox)
{
    for (const int spacing : tap_spacings_ms)
        for (const int hold : tap_holds_ms) {
            // Into Options, whose box starts on row 2; three taps down, two up.
            Script s;
            s.tap(208).tap(208).tap(28);
            quick_taps(s, {208, 208, 208}, spacing, hold);
            // The wait completes the spacing, so the picture is taken when the next tap of the
            // series would have come; the box must have caught up by then.
            s.shot("down", spacing - hold);
            quick_taps(s, {200, 200}, spacing, hold);
            const auto run = run_kivo(s.shot("up").tap(1).text());
            Picture down, up;
            ASSERT_TRUE(run.shot("down", down)) << run.err;
            ASSERT_TRUE(run.shot("up", up));
            const std::string taps = taps_told(hold, spacing);
            EXPECT_EQ(box_row(down), 5) << "three " << taps;
            EXPECT_EQ(box_row(up), 3) << "and two more " << taps;
        }
}

TEST(FrontEndProgram, TheRowBoxLeavesEveryLetterWhereItWas)
{
    // Into Options, the box down over every row and back up again.
    Script script;
    script.tap(208).tap(208).tap(28);
    for (int i = 0; i < 3; ++i) script.tap(208);
    for (int i = 0; i < 4; ++i) script.tap(200);
    script.shot("options").tap(1);
    const auto run = run_kivo(script.text());
    Picture options;
    ASSERT_TRUE(run.shot("options", options)) << run.err;
    const char* rows[] = {"Go back to main menu", "hole points : none", "speed : normal", "gap spacing : normal",
                          "gap size : normal"};
    EXPECT_TRUE(shows_centred(options, rows[0], 344, 15)) << "under the box, but for its bottom line";
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(shows_centred(options, rows[i], 344 + 20 * i)) << rows[i];
}

TEST(FrontEndProgram, QuitEndsTheProgramWithTheFarewell)
{
    // Three Downs pass Go worms! and Options to reach Quit. The shot is set 3 s after Enter, so
    // its file would be there if the program were still running.
    const auto run = run_kivo(Script().tap(208).tap(208).tap(208).tap(28).shot("late", 3000).text());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("You've got a "), 0u);
    const size_t farewell = run.out.find("Thanks for playing KIVO\n\n");
    ASSERT_NE(farewell, std::string::npos);
    int lines_after = 0;
    // The farewell with its two line ends is 25 characters long, so counting starts just behind
    // it.
    for (size_t i = farewell + 25; i < run.out.size(); ++i) lines_after += run.out[i] == '\n';
    EXPECT_EQ(lines_after, 2) << "two credit lines";
    EXPECT_FALSE(std::filesystem::exists(run.dir + "/shots/late.png")) << "the program had ended";
}

TEST(FrontEndProgram, MissingPicturesGiveTheirOutcomes)
{
    const std::string font_gone = kivo_test::copy_of_data();
    std::filesystem::remove(font_gone + "/data.001");
    const auto no_font = run_kivo(Script().wait(2000).tap(1).text(), {}, font_gone);
    EXPECT_EQ(no_font.status, 255);
    EXPECT_NE(no_font.err.find("Error opening pcx file data.001\n"), std::string::npos) << no_font.err;
    EXPECT_EQ(no_font.out.find("Thanks for playing"), std::string::npos);

    const std::string picture_gone = kivo_test::copy_of_data();
    std::filesystem::remove(picture_gone + "/data.002");
    // Without data.002 the program still starts and takes its ordinary way out, farewell included,
    // while the missing data.001 stops it with an error and no farewell.
    const auto no_picture = run_kivo(Script().wait(2000).tap(1).text(), {}, picture_gone);
    EXPECT_EQ(no_picture.status, 0) << "no menu, no worm enabled: the program ends";
    EXPECT_EQ(no_picture.err, "");
    EXPECT_NE(no_picture.out.find("Thanks for playing KIVO"), std::string::npos);
}

}  // namespace
