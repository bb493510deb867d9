// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the script parser and the key bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine/key_bytes.h"
#include "platform/session/script.h"

namespace {

using script::Line;

// The bytes belong to the Script, and a line only leads to them. They are copied into a vector so
// that a test can compare them with a list of its own.
std::vector<uint8_t> bytes_of(const script::Script& s, size_t i)
{
    const auto bytes = s.bytes(s.lines[i]);
    return {bytes.begin(), bytes.end()};
}

TEST(Script, LinesBecomeTimedActionsInTimeOrder)
{
    // The press at 1500 ms stands before the lines at 20 ms, so the parser has to sort. The
    // comment and the blank line give no action: seven lines make five.
    const std::string text =
        "# a comment line\n"
        "\n"
        "1500 press 203   # Left arrow down\n"
        "20 release 30\n"
        "20 bytes E1 1d 45\n"
        "9000 shot menu_1\n"
        "9999 close\n";
    script::Script s;
    std::string error;
    ASSERT_TRUE(script::parse(text, s, error)) << error;
    const auto& lines = s.lines;
    ASSERT_EQ(lines.size(), 5u);
    // 20 ms are 20000 microseconds. The release of 30 is 0x1E with the top bit set, 0x9E.
    EXPECT_EQ(lines[0].time_us, 20000);
    EXPECT_EQ(bytes_of(s, 0), (std::vector<uint8_t>{0x9E}));
    EXPECT_EQ(bytes_of(s, 1), (std::vector<uint8_t>{0xE1, 0x1D, 0x45})) << "same time keeps file order";
    EXPECT_EQ(lines[2].time_us, 1500000);
    // 203 is 128 + 75, so the prefix 0xE0 goes before 75, which is 0x4B.
    EXPECT_EQ(bytes_of(s, 2), (std::vector<uint8_t>{0xE0, 0x4B}));
    EXPECT_EQ(lines[3].kind, Line::Kind::Shot);
    EXPECT_EQ(s.name(lines[3]), "menu_1");
    EXPECT_EQ(lines[4].kind, Line::Kind::Close);
}

TEST(Script, RecordingsAddMicrosecondTimesAndTickReadings)
{
    // Times are in milliseconds with up to three decimals, which makes them exact in microseconds:
    // 0.05 is 50 and 12133.3 is 12133300. The last line of the text is the earliest and has to
    // come out first.
    const std::string text =
        "16.667 bytes E0 4B\n"
        "12133.3 biostime 387091\n"
        "0.05 biostime 1573039\n";
    script::Script s;
    std::string error;
    ASSERT_TRUE(script::parse(text, s, error)) << error;
    const auto& lines = s.lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].time_us, 50);
    EXPECT_EQ(lines[0].at, 1573039u) << "the last tick before midnight";
    EXPECT_EQ(lines[1].time_us, 16667);
    EXPECT_EQ(lines[2].time_us, 12133300);
    EXPECT_EQ(lines[2].kind, Line::Kind::Biostime);
    EXPECT_EQ(lines[2].at, 387091u);
}

TEST(Script, TimesAreWrittenAsTheyAreRead)
{
    // Each time is written, read back and compared, from 0 up to the latest the parser takes,
    // which must itself still be accepted.
    for (const int64_t us : {int64_t{0}, int64_t{7}, int64_t{16667}, int64_t{8000000}, int64_t{12133334},
                             script::max_time_ms * 1000}) {
        script::Script s;
        std::string error;
        ASSERT_TRUE(script::parse(script::format_time(us) + " close\n", s, error)) << error;
        EXPECT_EQ(s.lines[0].time_us, us) << script::format_time(us);
    }
    EXPECT_EQ(script::format_time(8000000), "8000") << "whole milliseconds as before";
    EXPECT_EQ(script::format_time(16667), "16.667");
    // A fraction is written with all three digits, its closing zeros included; only whole
    // milliseconds go without a point.
    EXPECT_EQ(script::format_time(1050), "1.050");
}

TEST(Script, MalformedLinesAreRefusedWithTheirNumber)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"10 press\n", "line 1:"},
        {"0 shot a\nten press 1\n", "line 2:"},
        {"0 press 256\n", "line 1:"},
        {"0 press -1\n", "line 1:"},
        {"0 release 3 4\n", "line 1:"},
        {"0 bytes\n", "line 1:"},
        {"0 bytes 1FF\n", "line 1:"},
        {"0 bytes zz\n", "line 1:"},
        {"\n\n0 jump\n", "line 3:"},
        {"0 close now\n", "line 1:"},
        {"0 shot ../escape\n", "line 1:"},
        {"0 shot /etc/x\n", "line 1:"},
        {"0 shot .hidden\n", "line 1:"},
        {"0 shot a b\n", "line 1:"},
        {"5\n", "line 1:"},
        {"-5 close\n", "line 1:"},
        {"99999999999999999999 close\n", "line 1:"},
        {"1.2345 close\n", "line 1:"},
        {"1. close\n", "line 1:"},
        {".5 close\n", "line 1:"},
        {"1.-5 close\n", "line 1:"},
        {"0 biostime\n", "line 1:"},
        {"0 biostime 1573040\n", "line 1:"},
        {"0 biostime 12 13\n", "line 1:"},
        {"1000000000.001 close\n", "line 1:"},
        {"0 shot a\n1000000001 close\n", "line 2:"},
        {"0 settings a\n5 settings b\n", "line 2:"},
    };
    for (const Case& c : cases) {
        script::Script s;
        std::string error;
        EXPECT_FALSE(script::parse(c.text, s, error)) << c.text;
        // rfind from position 0 finds the text only at the very start, so the complaint must begin
        // with the line's number; the words after it are left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

TEST(Script, ComplaintsShowTheBytesThatCannotBePrintedEscaped)
{
    struct Case {
        std::string text;
        std::string error;
    };
    // A word longer than 60 characters is cut there and ends in "...". The literal "\x9b" "2J" is
    // written in two parts because a hex escape takes every hex digit that follows, and would
    // swallow the 2.
    const Case cases[] = {
        {"0 \x1b]0;title\x07 close\n", "line 1: unknown action \\x1B]0;title\\x07"},
        {"0 bytes 1\xff\n", "line 1: bad byte 1\\xFF"},
        {"\x9b" "2J close\n", "line 1: bad time \\x9B2J"},
        {"0 " + std::string(100, 'x') + "\n", "line 1: unknown action " + std::string(60, 'x') + "..."},
    };
    for (const Case& c : cases) {
        script::Script s;
        std::string error;
        EXPECT_FALSE(script::parse(c.text, s, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Script, AKeyLineOfMoreBytesThanALineHoldsStaysWholeAndInOrder)
{
    std::string text = "5 bytes";
    std::vector<uint8_t> sent;
    for (int i = 0; i < 70000; ++i) {
        sent.push_back(static_cast<uint8_t>(i));
        char hex[4];
        // Four characters are just enough: a space, two digits and the closing zero. The mask
        // keeps the number at two digits.
        std::snprintf(hex, sizeof hex, " %02X", i & 0xFF);
        text += hex;
    }
    script::Script s;
    std::string error;
    // The lines before and after have the same time as the bytes, so all the parts of the long
    // line must stay between them, as in the text.
    ASSERT_TRUE(script::parse("5 close\n" + text + "\n5 shot after\n", s, error)) << error;
    // Close, shot and at least two lines of bytes: the 70000 bytes do not fit in one.
    ASSERT_GE(s.lines.size(), 4u);
    EXPECT_EQ(s.lines.front().kind, Line::Kind::Close);
    EXPECT_EQ(s.lines.back().kind, Line::Kind::Shot);
    std::vector<uint8_t> got;
    // Leaves out the first and last line and joins the parts again. A byte lost, doubled or out of
    // order at a join would make the result differ from what was sent.
    for (size_t i = 1; i + 1 < s.lines.size(); ++i) {
        EXPECT_EQ(s.lines[i].time_us, 5000);
        const std::vector<uint8_t> part = bytes_of(s, i);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, sent);
}

TEST(Script, SettingsLinesAtTimeZeroKeepTheirText)
{
    script::Script s;
    std::string error;
    // The two spaces before "on" become one, since the words are joined again with single spaces.
    // Settings with no words still make a line, with an empty text.
    ASSERT_TRUE(script::parse("0 settings worm 1  on 30 32 # A, D\n0 settings\n0 press 1\n", s, error)) << error;
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0].kind, Line::Kind::Settings);
    EXPECT_EQ(s.name(s.lines[0]), "worm 1 on 30 32") << "the words, without the comment";
    EXPECT_EQ(s.lines[1].kind, Line::Kind::Settings);
    EXPECT_EQ(s.name(s.lines[1]), "") << "an empty line of the settings";
}

TEST(Script, KeyCodesAbove127SendThePrefixFirst)
{
    // Codes to 127 are one byte, with 0x80 added for a release: 127 gives 0xFF. From 128 on, the
    // prefix comes first and 128 is taken off: 208 - 128 = 80 is 0x50, and its release 0xD0.
    EXPECT_EQ(key_bytes::of(0, true), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(key_bytes::of(127, false), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(key_bytes::of(128, true), (std::vector<uint8_t>{0xE0, 0x00}));
    EXPECT_EQ(key_bytes::of(208, false), (std::vector<uint8_t>{0xE0, 0xD0}));
}

// The bytes read back as the key changes they make, the prefix adding 128 to
// the next byte only; and every code's press and release read back as itself,
// but for the releases of 96 and 224, whose byte is the prefix.
TEST(KeyBytes, ReadBackAsTheChangesTheyMake)
{
    using Changes = std::vector<std::pair<int, bool>>;
    auto read = [](const std::vector<uint8_t>& bytes) {
        Changes out;
        for (const key_bytes::Change& c : key_bytes::changes(bytes)) out.emplace_back(c.code, c.press);
        return out;
    };
    // 0x48 is 72, so it reads as 200 after a prefix and as 72 without one. A prefix with nothing
    // after it makes no change.
    const struct {
        std::vector<uint8_t> bytes;
        Changes changes;
    } cases[] = {
        {{0x1E}, {{30, true}}},
        {{0x9E}, {{30, false}}},
        {{0xE0, 0x48}, {{200, true}}},
        {{0xE0, 0xC8, 0x48}, {{200, false}, {72, true}}},
        {{0xE0, 0x2A, 0xE0, 0x37}, {{170, true}, {183, true}}},
        {{0xE0}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.changes) << testing::PrintToString(c.bytes);
    for (int code = 0; code < 256; ++code)
        for (bool press : {true, false}) {
            // Both codes have 0x60 as their low seven bits, and 0x60 + 0x80 is 0xE0, so their
            // releases cannot be told from a prefix.
            if (!press && (code & 0x7F) == 0x60) continue;
            EXPECT_EQ(read(key_bytes::of(code, press)), (Changes{{code, press}})) << code;
        }
}

}  // namespace
