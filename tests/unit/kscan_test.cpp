// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the keyboard scanner and the keyboard's scan codes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "input/kscan.h"
#include "platform/devices/sdl_events.h"
#include "platform/machine/clock.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_port.h"
#include "platform/session/script.h"
#include "support/fresh_game.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Delivers the bytes at once, in order, without waiting for the clock.
void send(const Bytes& bytes)
{
    for (uint8_t b : bytes) keyboard::deliver(b);
}

// Schedules bytes `ms` milliseconds from now on the program clock.
void send_later(int ms, const Bytes& bytes)
{
    // The clock counts microseconds, so 5 ms is 5000 from the time of the call.
    script::add_bytes(machine::now_us() + ms * 1000, bytes);
}

// Sums IsKeyDown over the whole code range, so a consumed key counts as up even while the table
// holds it.
int held_count()
{
    int n = 0;
    for (int k = 0; k < 256; ++k) n += IsKeyDown(k);
    return n;
}

// The scanner is installed before each test and closed after it. A test that closes it itself
// therefore gets a second close from TearDown, which has to do no harm.
class Scanner : public kivo_test::FreshGame {
protected:
    void SetUp() override { InitKScanner(); }
    void TearDown() override { CloseKScanner(); }
};

TEST_F(Scanner, ByteSequencesSetAndClearTheirKeys)
{
    // A release is the press byte with bit 7 set, and an 0xE0 prefix adds 128 to the code: 0x4B is
    // 75 on the keypad, while 0xE0 0x4B is 75 + 128 = 203.
    struct Case {
        const char* what;
        Bytes press, release;
        int code;
    };
    const Case cases[] = {
        {"Left arrow", {0xE0, 0x4B}, {0xE0, 0xCB}, 203},
        {"keypad 4", {0x4B}, {0xCB}, 75},
        {"Enter", {0x1C}, {0x9C}, 28},
        {"keypad Enter", {0xE0, 0x1C}, {0xE0, 0x9C}, 156},
        {"Left Ctrl", {0x1D}, {0x9D}, 29},
        {"Right Ctrl", {0xE0, 0x1D}, {0xE0, 0x9D}, 157},
        {"Alt", {0x38}, {0xB8}, 56},
        {"Alt Gr", {0xE0, 0x38}, {0xE0, 0xB8}, 184},
    };
    for (const Case& c : cases) {
        send(c.press);
        EXPECT_EQ(IsKeyDown(c.code), 1) << c.what;
        // A count of one shows that neither the prefix byte nor the key's unprefixed twin was
        // entered as a key too.
        EXPECT_EQ(held_count(), 1) << c.what;
        send(c.release);
        EXPECT_EQ(IsKeyDown(c.code), 0) << c.what;
        EXPECT_EQ(held_count(), 0) << c.what;
    }
}

TEST_F(Scanner, PauseSequenceLeavesNoKeyHeld)
{
    // 0xE1 is no prefix to the scanner but reads as the release of 0xE1 - 128 = 97. With that key
    // set by hand, the empty count at the end proves it was cleared.
    keys[97] = 1;
    send({0xE1, 0x1D});
    EXPECT_EQ(IsKeyDown(29), 1);
    // 0x45 presses 69, 0xE1 releases 97 once more and 0x9D releases 29, so only 69 is left for the
    // final 0xC5.
    send({0x45, 0xE1, 0x9D});
    EXPECT_EQ(IsKeyDown(69), 1);
    EXPECT_EQ(IsKeyDown(29), 0);
    send({0xC5});
    EXPECT_EQ(held_count(), 0);
}

TEST_F(Scanner, ReplyBytesReadAsReleases)
{
    // The codes left when bit 7 is taken off the three replies: 0xFA gives 122, 0xFE gives 126 and
    // 0xFF gives 127.
    keys[122] = keys[126] = keys[127] = 1;
    send({0xFA, 0xFE, 0xFF});
    EXPECT_EQ(held_count(), 0);
}

TEST_F(Scanner, AutoRepeatKeepsTheKeyHeld)
{
    // A repeat is the same press byte again. The table holds a state and not a count, so one
    // release undoes three presses.
    send({0x1E, 0x1E, 0x1E});
    EXPECT_EQ(IsKeyDown(30), 1);
    send({0x9E});
    EXPECT_EQ(IsKeyDown(30), 0);
}

TEST_F(Scanner, ReturnKeySkipsTheFakeShiftAroundCursorKeys)
{
    // The fake shift is entered as 0x2A + 128 = 170 and Up as 0x48 + 128 = 200, so two codes are
    // held when ReturnKey starts.
    send({0xE0, 0x2A, 0xE0, 0x48});  // fake shift, Up
    EXPECT_EQ(IsKeyDown(170), 1);
    send_later(5, {0xE0, 0xC8, 0xE0, 0xAA});
    const int64_t start = machine::now_us();
    EXPECT_EQ(ReturnKey(), 200);
    // ReturnKey doesn't come back on the press, which was there already, but waits for the release
    // 5 ms later.
    EXPECT_GE(machine::now_us() - start, 5000);
    EXPECT_EQ(IsKeyDown(170), 0);
}

TEST_F(Scanner, ReturnKeyTakesTheHighestHeldCodeAfterItsRelease)
{
    send({0x1E, 0x20});  // A and D held
    // The lower code goes up first, at 3 ms; the answer must still be 32, whose release comes at 6
    // ms.
    send_later(3, {0x9E});
    send_later(6, {0xA0});
    EXPECT_EQ(ReturnKey(), 32);
    EXPECT_EQ(IsKeyDown(30), 0);
}

TEST_F(Scanner, ReturnKeyWaitsForAPressWhenNothingIsHeld)
{
    send_later(40, {0x39});
    send_later(45, {0xB9});
    const int64_t start = machine::now_us();
    EXPECT_EQ(ReturnKey(), 57);
    // 45 ms is the time of the release; returning at the press would take only 40.
    EXPECT_GE(machine::now_us() - start, 45000);
}

TEST_F(Scanner, AConsumedKeyReadsAsUpUntilItIsPressedAnew)
{
    send({0x1E});
    // Consuming hides the key from IsKeyDown but leaves the table entry set, so a later look at
    // `keys` still finds 1.
    ConsumeKey(30);
    EXPECT_EQ(IsKeyDown(30), 0);
    send({0x1E, 0x1E});  // auto-repeat
    EXPECT_EQ(IsKeyDown(30), 0) << "a repeat is not a new press";
    EXPECT_EQ(keys[30], 1) << "the table still holds the key";
    // Only a release followed by a press ends the consumption; the repeats above had no release
    // between them.
    send({0x9E, 0x1E});
    EXPECT_EQ(IsKeyDown(30), 1) << "pressed again";

    // Consuming a key that is up must leave no mark behind, or the press that follows would be
    // hidden.
    ConsumeKey(31);  // not held: nothing to consume
    send({0x1F});
    EXPECT_EQ(IsKeyDown(31), 1);
    // Lets go of both keys, so that Esc is the only one held in the next part.
    send({0x9E, 0x9F});

    send({0x01});  // Esc held and consumed: ReturnKey waits for another key
    ConsumeKey(1);
    send_later(5, {0x1E});
    send_later(10, {0x9E});
    EXPECT_EQ(ReturnKey(), 30);
    send({0x81});
}

// What a loop of the game sees of key `code` at each of `count` looks, with
// `waits` waits of 10 ms from one look to the next.
std::vector<int> looks(int code, int waits, int count)
{
    std::vector<int> seen;
    for (int i = 0; i < count; ++i) {
        // The waits come before the look, so the first look is a full interval after the call. The
        // events below lie 1 to 4 ms ahead and have all happened by then, even with a single wait
        // of 10 ms.
        for (int w = 0; w < waits; ++w) dos::delay(10);
        seen.push_back(IsKeyDown(code));
    }
    return seen;
}

TEST_F(Scanner, EveryChangeOfAKeyBetweenTheGamesLooksIsSeenAtItsNextLooks)
{
    struct Case {
        const char* what;
        std::vector<Bytes> events;  // one a millisecond, from the game's look on
        int code;
        int waits;  // from one look of the game to the next
        std::vector<int> seen;
        bool paused = false;  // the game had not looked for a while
    };
    // In the first case the key goes down at 1 ms and up at 2 ms, yet the look at 10 ms must give
    // 1 and only the one at 20 ms gives 0. The order of the cases matters: the press of another
    // key leaves 32 held, and the case after it sends the release 0xA0. The last two show that a
    // tap is not kept for a game that has stopped looking.
    const Case cases[] = {
        {"a quick tap", {{0x1E}, {0x9E}}, 30, 1, {1, 0}},
        {"... with two waits from look to look", {{0x1E}, {0x9E}}, 30, 2, {1, 0}},
        {"... with three", {{0x1E}, {0x9E}}, 30, 3, {1, 0}},
        {"a quick tap of a prefixed key", {{0xE0, 0x4B}, {0xE0, 0xCB}}, 203, 2, {1, 0}},
        {"two quick taps", {{0x1E}, {0x9E}, {0x1E}, {0x9E}}, 30, 2, {1, 0, 1, 0}},
        {"auto-repeat, then the release", {{0x1E}, {0x1E}, {0x1E}, {0x9E}}, 30, 2, {1, 0}},
        {"a press of another key between", {{0x1E}, {0x20}, {0x9E}}, 32, 2, {1, 1}},
        {"... and the tapped key", {{0xA0}}, 30, 2, {0, 0}},
        {"the Pause key, one event", {{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}}, 69, 2, {0, 0}},
        {"a quick tap while the game does not look", {{0x1E}, {0x9E}}, 30, 2, {0, 0}, true},
        {"a quick tap, then half a second without a look", {{0x1E}, {0x9E}}, 30, 50, {0}},
    };
    for (const Case& c : cases) {
        // The result is dropped; the call counts as the game's latest look, from which the gap to
        // the next one runs.
        IsKeyDown(c.code);
        if (c.paused) dos::delay(200);
        for (size_t i = 0; i < c.events.size(); ++i) send_later(1 + static_cast<int>(i), c.events[i]);
        EXPECT_EQ(looks(c.code, c.waits, static_cast<int>(c.seen.size())), c.seen) << c.what;
    }
    EXPECT_EQ(held_count(), 0);
}

TEST_F(Scanner, KeysStayAsTheyWereAfterClosing)
{
    send({0x39});
    CloseKScanner();
    send({0xB9});  // reaches the system's handler, not the table
    EXPECT_EQ(IsKeyDown(57), 1);
}

TEST_F(Scanner, InstalledTwiceItStillGivesTheSystemItsHandlerBack)
{
    // A second install on top of the one in SetUp. One close must bring back the system's handler
    // and not the scanner's own, saved by mistake as the previous one.
    InitKScanner();
    CloseKScanner();
    send({0x39});
    EXPECT_EQ(IsKeyDown(57), 0) << "the byte reaches the system's handler, not the table";
    // Closing again when already closed must not spoil a later install.
    CloseKScanner();
    InitKScanner();
    send({0x39});
    EXPECT_EQ(IsKeyDown(57), 1) << "installed again after a second close";
}

TEST(KeyNames, NamesAndKeysWithout)
{
    struct Case {
        int code;
        const char* name;  // null: no name
    };
    // 0x8F, 0x99 and 0x8E are the letters Å, Ö and Ä in the DOS character set. Pad inputs and
    // touch buttons take codes from 128 up that no key uses, which is why they sit between the
    // prefixed keys.
    const Case cases[] = {
        {0, nullptr},      {1, "Esc"},          {26, "\x8F"},        {39, "\x99"},      {40, "\x8E"},
        {41, ""},          {69, "Num Lock"},    {85, nullptr},       {86, nullptr},     {87, "F11"},
        {156, "Enter (pad)"}, {182, nullptr},   {183, "PrtScr"},     {199, "Home"},     {200, "Up arrow"},
        {201, "Page Up"},  {204, nullptr},      {208, "Down arrow"}, {209, nullptr},    {211, "Delete"},
        {255, nullptr},
        // The pads' inputs: pad 1's d-pad up first, pad 4's stick pushed right last.
        {128, "1 D^"},     {132, "1 A"},        {137, "1 RB"},       {144, nullptr},    {159, "2 S>"},
        {163, "3 D^"},     {189, "3 S>"},       {212, "4 LB"},       {217, "4 S>"},     {218, nullptr},
        // The web page's touch buttons.
        {202, "T <"},      {206, "T >"},
    };
    for (const Case& c : cases) {
        const char* name = GetAscii(c.code);
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.code;
            EXPECT_STREQ(name, c.name) << c.code;
        } else {
            EXPECT_EQ(name, nullptr) << c.code;
        }
    }
    int named = 0;
    for (int k = 0; k < 256; ++k) named += GetAscii(k) != nullptr;
    // 100 keys, 14 inputs on each of four pads and the two touch buttons: 158 names.
    EXPECT_EQ(named, 100 + 4 * 14 + 2);
}

TEST(KeyNames, PadNamesSayPadAndInputInFiveLettersOfTheFont)
{
    for (int code = 128; code < 256; ++code) {
        const char* name = GetAscii(code);
        // Picks the pad names by their form, a digit from 1 to 4 and a space, which passes over
        // names such as "Enter (pad)". The tests run in this order so that a null name is not read
        // and an empty one not past its end.
        if (!name || name[0] < '1' || name[0] > '4' || name[1] != ' ') continue;
        EXPECT_LE(std::strlen(name), 5u) << name;
        for (const char* c = name; *c; ++c) EXPECT_TRUE(*c >= ' ' && *c <= 'z') << name;
    }
}

TEST(KeyNames, LettersOfALayoutThatTheFontCanDraw)
{
    struct Case {
        char32_t c;
        unsigned char letter;
    };
    // Small letters come out as capitals, and 0 means there is no letter to draw. '{' comes right
    // after 'z', the last character the font is taken to have.
    const Case cases[] = {
        {U'a', 'A'},   {U'z', 'Z'},   {U'Q', 'Q'},       {U'[', '['},        {U'`', '`'},        {U'!', '!'},
        {U'7', '7'},   {U' ', 0},     {U'{', 0},         {U'\r', 0},         {0, 0},             {U'\u00E4', 0x8E},
        {U'\u00C5', 0x8F}, {U'\u00F6', 0x99}, {U'\u00FC', 0},  {U'\u00B4', 0},     {U'\u20AC', 0},
    };
    for (const Case& c : cases) EXPECT_EQ(LayoutLetter(c.c), c.letter) << static_cast<unsigned>(c.c);
}

TEST(KeyNames, WithoutAWindowEveryKeyKeepsTheTablesName)
{
    NameKeysByLayout();
    // This compares the pointers and not the text: the name must be the table's own string, and
    // null where the table has none.
    for (int code = 0; code < 256; ++code) EXPECT_EQ(GetAscii(code), TableName(code)) << code;
    EXPECT_STREQ(GetAscii(26), "\x8F");
}

TEST(ScanCodes, KeyboardEventsBecomeControllerBytes)
{
    struct Case {
        SDL_Scancode key;
        Bytes press, release;
    };
    // Print Screen wraps its code in a fake shift, which its release undoes in reverse order.
    // Pause sends press and release together when it goes down, so nothing is left to send when it
    // comes up. A key without a scan code gives no bytes.
    const Case cases[] = {
        {SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {SDL_SCANCODE_KP_4, {0x4B}, {0xCB}},
        {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
        {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
        {SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
        {SDL_SCANCODE_GRAVE, {0x29}, {0xA9}},
        {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
        {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {SDL_SCANCODE_COPY, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_keys::scan_bytes(c.key, true), c.press) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(local_keys::scan_bytes(c.key, false), c.release) << SDL_GetScancodeName(c.key);
    }
}

TEST(ScanCodes, EveryKeyOfA105KeyKeyboardHasItsOwnCode)
{
    std::vector<SDL_Scancode> keys105;
    // The two ranges give 96 and 8 keys; with the two added below and one taken out again, that
    // makes 105.
    for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_KP_PERIOD; ++k) keys105.push_back(SDL_Scancode(k));
    for (int k = SDL_SCANCODE_LCTRL; k <= SDL_SCANCODE_RGUI; ++k) keys105.push_back(SDL_Scancode(k));
    keys105.push_back(SDL_SCANCODE_NONUSBACKSLASH);
    keys105.push_back(SDL_SCANCODE_APPLICATION);
    std::erase(keys105, SDL_SCANCODE_NONUSHASH);  // the same key as backslash, by layout
    ASSERT_EQ(keys105.size(), 105u);
    std::set<int> codes;
    for (SDL_Scancode key : keys105) {
        const Bytes press = local_keys::scan_bytes(key, true);
        ASSERT_FALSE(press.empty()) << SDL_GetScancodeName(key);
        // The same numbering as the scanner's, from the last byte of a prefixed sequence: Print
        // Screen starts with the fake shift, and its own 0x37 gives 128 + 55 = 183. Pause counts
        // by its first byte, 0xE1, since the 0x45 inside it would clash with Num Lock.
        const int code = press[0] == 0xE0 ? 128 + (press.back() & 0x7F) : press[0];
        EXPECT_TRUE(codes.insert(code).second) << SDL_GetScancodeName(key) << " repeats code " << code;
    }
}

}  // namespace
