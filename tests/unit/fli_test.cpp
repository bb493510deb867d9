// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the FLI player and the animation writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/files/dac.h"
#include "platform/dos/fli.h"
#include "platform/session/script.h"
#include "platform/dos/svgacc.h"
#include "support/fli_bytes.h"
#include "support/fresh_game.h"
#include "support/headless_host.h"
#include "support/kivo_run.h"
#include "tools/mkdata/fli_writer.h"

namespace {

using fli_bytes::Bytes;
using fli_bytes::chunk;
using fli_bytes::flic;
using fli_bytes::frame;
using fli_bytes::header;
using fli_bytes::operator+;
using fli_bytes::put_word;

// Plays small FLI files built byte by byte, then reads the screen and the colour registers back to
// see what the player drew. Chunk bodies are wrapped into frames and frames into a file, which
// play writes to disk and hands to fli_once, returning its code. The screen keeps its picture
// between plays, so a test can see that a refused file left it untouched. The encoder's tests
// start from canvases instead: they encode them, then play the result and compare, or walk its
// frames and chunks directly.
constexpr int width = 320, height = 200;
constexpr unsigned fli_color = 11, fli_lc = 12, fli_black = 13, fli_brun = 15, fli_copy = 16;

// Reads two bytes, low byte first, without checking the range, so the caller makes sure that at +
// 1 lies within b.
unsigned word_at(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8);
}

size_t dword_at(const Bytes& b, size_t at)
{
    return word_at(b, at) | (size_t(word_at(b, at + 2)) << 16);
}

// Byte runs that paint the whole frame in one colour.
Bytes solid_brun(uint8_t v)
{
    Bytes body;
    // Packets of 127, 127 and 66 pixels make a line of 320 in seven bytes; BadFilesGiveTheirCodes
    // cuts off one such line by that size.
    for (int y = 0; y < height; ++y) body = body + Bytes{3, 127, v, 127, v, 66, v};
    return body;
}

Bytes solid_frame(uint8_t v)
{
    return frame({chunk(fli_brun, solid_brun(v))});
}

std::string fixture_path(const Bytes& bytes)
{
    static const std::string dir = kivo_test::make_temp_dir();
    // The counter gives each fixture a name of its own, so a path from an earlier call still holds
    // its file after further plays.
    static int count = 0;
    const std::string path = dir + "/fixture" + std::to_string(count++) + ".fli";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

int play(const Bytes& file)
{
    return fli_once(fixture_path(file).c_str());
}

RGB reg(int i)
{
    PaletteData p{};
    // palget puts register i at p[i], not at the start of p.
    palget(p, i, i);
    return p[i];
}

class FliPlayer : public kivo_test::FreshGame {
protected:
    void SetUp() override { dos_set_vmode(0x13); }
};

TEST_F(FliPlayer, ByteRunsFillEveryLineAsWideAsTheFrame)
{
    // In byte runs a positive count repeats one byte and a negative one is followed by literal
    // bytes, so -20 brings the bytes 1 to 20. The packets add up to the line: 100 + 20 + 127 + 73
    // = 320.
    Bytes body;
    for (int y = 0; y < height; ++y) {
        // The packet count is 0 on purpose: the line's width ends it.
        body = body + Bytes{0, 100, uint8_t(y & 0x7F), uint8_t(-20)};
        for (int i = 0; i < 20; ++i) body.push_back(uint8_t(i + 1));
        body = body + Bytes{127, 200, 73, 201};
    }
    ASSERT_EQ(play(flic({frame({chunk(fli_brun, body)})})), 0);
    for (int y : {0, 77, 199}) {
        EXPECT_EQ(getpoint(0, y), y & 0x7F);
        EXPECT_EQ(getpoint(99, y), y & 0x7F);
        EXPECT_EQ(getpoint(100, y), 1);
        EXPECT_EQ(getpoint(119, y), 20);
        EXPECT_EQ(getpoint(120, y), 200);
        EXPECT_EQ(getpoint(246, y), 200);
        EXPECT_EQ(getpoint(247, y), 201);
        EXPECT_EQ(getpoint(319, y), 201);
    }
}

TEST_F(FliPlayer, LineDeltasChangeOnlyTheirPixels)
{
    Bytes lc;
    put_word(lc, 10);  // first line
    put_word(lc, 3);   // lines
    // In a delta the signs are the other way round: 3 is followed by three literal bytes and -4 by
    // one byte to repeat. A skip counts from the end of the packet before, so 5 + 3 + 2 puts the
    // run at pixels 10 to 13.
    lc = lc + Bytes{2, 5, 3, 1, 2, 3, 2, uint8_t(-4), 9};  // line 10: literal at 5, run at 10
    lc = lc + Bytes{0};                                   // line 11: no packets
    // A packet of skip 255 and count 0 just moves on; 60 more reach 315, and five bytes end the
    // line at 319.
    lc = lc + Bytes{2, 255, 0, 60, 5, 4, 4, 4, 4, 4};     // line 12: a skip longer than a byte, to the end
    ASSERT_EQ(play(flic({solid_frame(7), frame({chunk(fli_lc, lc)})})), 0);

    const struct {
        int x, y, colour;
    } expected[] = {{4, 10, 7},   {5, 10, 1},   {7, 10, 3},   {8, 10, 7},   {10, 10, 9}, {13, 10, 9},
                    {14, 10, 7},  {0, 11, 7},   {319, 11, 7}, {314, 12, 7}, {315, 12, 4}, {319, 12, 4},
                    {5, 9, 7},    {315, 13, 7}};
    for (const auto& e : expected) EXPECT_EQ(getpoint(e.x, e.y), e.colour) << e.x << ", " << e.y;
}

TEST_F(FliPlayer, CopyAndBlackFillTheWholeFrame)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(uint8_t(x + y));
    const Bytes copy = frame({chunk(fli_copy, pixels)});
    ASSERT_EQ(play(flic({copy})), 0);
    EXPECT_EQ(getpoint(0, 0), 0);
    EXPECT_EQ(getpoint(319, 0), 319 & 0xFF);
    EXPECT_EQ(getpoint(100, 199), (100 + 199) & 0xFF);

    // The copy comes first so that the black chunk has a picture to clear.
    ASSERT_EQ(play(flic({copy, frame({chunk(fli_black, {})})})), 0);
    int lit = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) lit += getpoint(x, y) != 0;
    EXPECT_EQ(lit, 0);
}

TEST_F(FliPlayer, ColourPacketsSetTheRegistersAfterTheirSkips)
{
    const RGB untouched = reg(5);
    Bytes colours;
    put_word(colours, 2);
    // A skip counts from the register after the last one set: 3 with a count of 2 sets registers 3
    // and 4, and 5 more passed over from there lead to 10.
    colours = colours + Bytes{3, 2, 10, 20, 30, 40, 50, 60} + Bytes{5, 1, 63, 0, 63};
    ASSERT_EQ(play(flic({frame({chunk(fli_color, colours)})})), 0);
    EXPECT_EQ(reg(3).r, 10);
    EXPECT_EQ(reg(4).b, 60);
    EXPECT_EQ(reg(5).r, untouched.r) << "registers skipped over keep their colour";
    EXPECT_EQ(reg(10).r, 63);
    EXPECT_EQ(reg(10).g, 0);

    Bytes all;
    put_word(all, 1);
    all = all + Bytes{0, 0};  // a count of 0 is all 256
    // i & 63 keeps red within the registers' 0 to 63, so register 255 gets 63 and register 64 gets
    // 0.
    for (int i = 0; i < 256; ++i) all = all + Bytes{uint8_t(i & 63), 1, 2};
    ASSERT_EQ(play(flic({frame({chunk(fli_color, all)})})), 0);
    EXPECT_EQ(reg(255).r, 63);
    EXPECT_EQ(reg(64).r, 0);
}

TEST_F(FliPlayer, ChunksOfOtherTypesArePassedOver)
{
    // Types 7, 18 and 4 are none of the five named at the top. Two of them stand before the byte
    // runs, so the player has to step over each by the size in its header to reach the picture.
    const Bytes file = flic({frame({chunk(7, {0xFF, 0xFF, 0xFF, 0xFF}), chunk(18, Bytes(300, 0xEE)),
                                    chunk(fli_brun, solid_brun(42)), chunk(4, {})})});
    ASSERT_EQ(play(file), 0);
    EXPECT_EQ(getpoint(160, 100), 42);
}

TEST_F(FliPlayer, BadFilesGiveTheirCodes)
{
    const Bytes good = solid_frame(1);
    Bytes cut_frame = good;
    cut_frame.pop_back();
    Bytes frame_too_small = good;
    frame_too_small[0] = 8;
    Bytes colours_past_255;
    put_word(colours_past_255, 1);
    // Asks for registers 200 to 299 and brings all 300 bytes for them, so the range alone is
    // wrong.
    colours_past_255 = colours_past_255 + Bytes{200, 100} + Bytes(300, 1);
    Bytes lc_below_bottom;
    put_word(lc_below_bottom, 190);
    put_word(lc_below_bottom, 20);
    lc_below_bottom.resize(lc_below_bottom.size() + 20, 0);
    auto lc_line = [](const Bytes& packets) {
        Bytes b;
        put_word(b, 0);
        put_word(b, 1);
        return b + packets;
    };
    // The line under test comes first and 199 good ones follow, so the code comes from that line
    // and not from a picture that ends early.
    auto brun_first_line = [](const Bytes& line) {
        Bytes b = line;
        for (int y = 1; y < height; ++y) b = b + Bytes{3, 127, 0, 127, 0, 66, 0};
        return b;
    };
    Bytes short_header = header(1);
    short_header.resize(100);
    Bytes two_chunks_promised = frame({chunk(fli_black, {})});
    // Byte 6 of a frame is the low byte of its chunk count: two are promised and one is there.
    two_chunks_promised[6] = 2;
    Bytes brun_one_line_short = solid_brun(1);
    // Takes off one line of seven bytes before the chunk is built, so the chunk's size agrees with
    // its body and just the picture is incomplete.
    brun_one_line_short.resize(brun_one_line_short.size() - 7);

    // The lines that go past 320: three runs of 127 make 381, two runs and 70 literals make 324,
    // skips of 255 and 70 reach 325, and a run of 80 from 250 ends at 330. Where bytes run out,
    // the delta promises 50 and has 10, and four colours need 12 and have 6.
    const struct Case {
        const char* what;
        Bytes file;
        int code;
        const char* message;
    } cases[] = {
        {"empty file", {}, -5, "Not correct type of file"},
        {"shorter than the header", short_header, -5, "Not correct type of file"},
        {"another magic", header(1, 5, width, height, 0xAF12) + good, -5, "Not correct type of file"},
        {"640 wide", header(1, 5, 640, height) + good, -7, "Wrong resolution, not 320x200"},
        {"240 high", header(1, 5, width, 240) + good, -7, "Wrong resolution, not 320x200"},
        {"a frame missing", header(2) + good, -8, "File too short"},
        {"a frame header cut", header(1) + Bytes(good.begin(), good.begin() + 10), -8, "File too short"},
        {"a frame cut", header(1) + cut_frame, -8, "File too short"},
        {"a frame of another kind", flic({frame({chunk(fli_brun, solid_brun(1))}, 0xF100)}), -6,
         "File internally damaged"},
        {"a frame smaller than its header", header(1) + frame_too_small, -6, "File internally damaged"},
        {"a chunk past its frame", flic({frame({chunk(fli_black, {}, 1000)})}), -6, "File internally damaged"},
        {"a chunk smaller than its header", flic({frame({chunk(fli_black, {}, 4)})}), -6, "File internally damaged"},
        {"more chunks than the frame holds", header(1) + two_chunks_promised, -6, "File internally damaged"},
        {"a run past the line", flic({frame({chunk(fli_brun, brun_first_line({3, 127, 1, 127, 1, 127, 1}))})}), -6,
         "File internally damaged"},
        {"literal bytes past the line", flic({frame({chunk(fli_brun, brun_first_line(Bytes{3, 127, 1, 127, 1, uint8_t(-70)} + Bytes(70, 1)))})}),
         -6, "File internally damaged"},
        {"byte runs that end before the frame", flic({frame({chunk(fli_brun, brun_one_line_short)})}), -6,
         "File internally damaged"},
        {"delta lines past the bottom", flic({frame({chunk(fli_lc, lc_below_bottom)})}), -6, "File internally damaged"},
        {"a delta skip past the line", flic({frame({chunk(fli_lc, lc_line({2, 255, 0, 70, 1, 5}))})}), -6,
         "File internally damaged"},
        {"a delta run past the line", flic({frame({chunk(fli_lc, lc_line({1, 250, uint8_t(-80), 5}))})}), -6,
         "File internally damaged"},
        {"delta bytes past the chunk", flic({frame({chunk(fli_lc, lc_line(Bytes{1, 0, 50} + Bytes(10, 5)))})}), -6,
         "File internally damaged"},
        {"colours past register 255", flic({frame({chunk(fli_color, colours_past_255)})}), -6, "File internally damaged"},
        {"colours cut", flic({frame({chunk(fli_color, {1, 0, 0, 4, 1, 2, 3, 4, 5, 6})})}), -6, "File internally damaged"},
        {"a copy short of the frame", flic({frame({chunk(fli_copy, Bytes(1000, 3))})}), -6, "File internally damaged"},
    };
    for (const Case& c : cases) {
        const int code = play(c.file);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_STREQ(fli_error_message(code), c.message) << c.what;
    }

    const std::string missing = kivo_test::make_temp_dir() + "/absent.fli";
    EXPECT_EQ(fli_once(missing.c_str()), -3);
    EXPECT_STREQ(fli_error_message(-3), "Can't find file");
    EXPECT_STREQ(fli_error_message(0), "Everything seems ok");
}

TEST_F(FliPlayer, AFileOverTheSizeLimitIsRefusedUnplayed)
{
    const std::string path = fixture_path(flic({solid_frame(9)}));
    // The file grows with zeros behind its one frame; the frame count in the header ends the play
    // before them.
    std::filesystem::resize_file(path, fli_max_file_bytes);
    EXPECT_EQ(fli_once(path.c_str()), 0) << "a file of the limit plays";
    EXPECT_EQ(getpoint(0, 0), 9);
    std::filesystem::resize_file(path, fli_max_file_bytes + 1);
    // Painting 5 in between gives the last check its meaning: had the oversized file played, the
    // pixel would be 9 again.
    ASSERT_EQ(play(flic({solid_frame(5)})), 0);
    EXPECT_EQ(fli_once(path.c_str()), -2);
    EXPECT_STREQ(fli_error_message(-2), "Out of memory");
    EXPECT_EQ(getpoint(0, 0), 5) << "nothing of it is shown";
}

TEST_F(FliPlayer, FramesAreShownAtTheFileSpeedOnTheProgramClock)
{
    const std::vector<Bytes> frames = {solid_frame(1), solid_frame(2), solid_frame(3), solid_frame(4)};
    const std::string path = fixture_path(flic(frames, 7));  // 7/70 s: 100 ms a frame
    const int64_t start = machine::now_us();
    // Each shot is set for the middle of a 100 ms frame, at 50, 150, 250 and 350 ms. The play
    // returns at 300 ms, before the fourth is due, so the loop below checks three.
    for (int k = 0; k < 4; ++k) script::add_shot(start + 50000 + k * 100000, "speed-" + std::to_string(k));
    ASSERT_EQ(fli_once(path.c_str()), 0);
    // Four frames have three gaps of 100 ms between them; the last frame's own time is not waited
    // for.
    EXPECT_EQ(machine::now_us() - start, 300000) << "it returns as the last frame is shown";
    for (int k = 0; k < 3; ++k) {
        kivo_test::Picture shot;
        ASSERT_TRUE(kivo_test::read_png(kivo_test::headless_shots_dir() + "/speed-" + std::to_string(k) + ".png", shot));
        EXPECT_EQ(shot.at(0, 0), k + 1) << "halfway through frame " << k;
    }
}

// Five frames that ask for every kind of packet: runs and literals longer
// than a packet holds, skips longer than a byte, short unchanged stretches
// inside a change, the last pixel of a line, a frame without changes, a
// frame that changes only colours.
std::vector<art::Canvas> encoder_frames()
{
    uint32_t seed = 12345;
    auto noise = [&seed] {
        // The fixed seed gives the same picture on each run. Unsigned arithmetic wraps by rule,
        // and the byte comes from bits 16 to 23 because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    art::Canvas first(width, height);
    // Every third line is noise, which calls for long literals; the others change value every 40
    // pixels, which calls for runs.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) first.set(x, y, y % 3 == 0 ? noise() : uint8_t(x / 40 + y / 25));
    for (int i = 0; i < 256; ++i) first.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};

    art::Canvas second = first;
    // Between pixels 2 and 300 lie 297 unchanged ones, more than one skip byte can hold.
    second.set(2, 5, 99);
    second.set(300, 5, 99);
    second.fill_rect(10, 50, 209, 50, 77);
    for (int x = 0; x < 150; ++x) second.set(x, 61, noise());
    for (int x : {20, 22, 25}) second.set(x, 70, 250);
    second.set(319, 199, 5);
    second.palette[3] = {1, 2, 3};
    second.palette[4] = {4, 5, 6};
    second.palette[200] = {255, 255, 255};

    art::Canvas third = second;
    art::Canvas fourth = third;
    fourth.palette[255] = {12, 34, 56};
    art::Canvas fifth = fourth;
    fifth.fill_rect(0, 0, 319, 0, 9);
    fifth.fill_rect(0, 199, 319, 199, 10);
    return {first, second, third, fourth, fifth};
}

void expect_screen_shows(const art::Canvas& picture, const std::string& what)
{
    // Mismatches are counted and checked once at the end, so a wrong picture gives one failure and
    // not up to 64000.
    int wrong_pixels = 0, wrong_registers = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) wrong_pixels += getpoint(x, y) != picture.get(x, y);
    PaletteData regs{};
    palget(regs, 0, 255);
    for (int i = 0; i < 256; ++i) {
        const art::Colour c = picture.palette[i];
        // Canvas colours have 8 bits a part, so dac::narrow brings them to the registers' range
        // before they are compared.
        wrong_registers += regs[i].r != dac::narrow(c.r) || regs[i].g != dac::narrow(c.g) || regs[i].b != dac::narrow(c.b);
    }
    EXPECT_EQ(wrong_pixels, 0) << what;
    EXPECT_EQ(wrong_registers, 0) << what;
}

TEST_F(FliPlayer, EncodedFramesPlayBackExactly)
{
    const std::vector<art::Canvas> frames = encoder_frames();
    // A play leaves its last frame on the screen, so files of the first 1, 2 and up to 5 frames
    // let each frame be compared in turn, with the deltas that led to it.
    for (size_t n = 1; n <= frames.size(); ++n) {
        const std::vector<art::Canvas> first_n(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(play(art::encode_fli(first_n, 3)), 0);
        expect_screen_shows(frames[n - 1], "frame " + std::to_string(n - 1));
    }

    // Played one frame further, the ring frame brings the first frame back.
    Bytes looped = art::encode_fli(frames, 3);
    // Byte 6 is the low byte of the header's frame count. The encoder writes the ring frame behind
    // the counted ones, and raising 5 to 6 makes the player go on into it.
    looped[6] = uint8_t(frames.size() + 1);
    ASSERT_EQ(play(looped), 0);
    expect_screen_shows(frames[0], "the ring frame");
}

TEST(FliEncoder, WritesTheHeaderAndAByteRunThenDeltas)
{
    const std::vector<art::Canvas> frames = encoder_frames();
    const Bytes file = art::encode_fli(frames, 3);
    EXPECT_EQ(dword_at(file, 0), file.size());
    EXPECT_EQ(word_at(file, 4), 0xAF11u);
    EXPECT_EQ(word_at(file, 6), frames.size());
    EXPECT_EQ(word_at(file, 8), 320u);
    EXPECT_EQ(word_at(file, 10), 200u);
    EXPECT_EQ(word_at(file, 12), 8u);
    EXPECT_EQ(word_at(file, 16), 3u);

    // The chunk types of each frame, the ring frame last.
    const std::vector<std::vector<unsigned>> expected = {
        {fli_color, fli_brun}, {fli_color, fli_lc}, {}, {fli_color}, {fli_lc}, {fli_color, fli_lc}};
    // Frames begin after the 128-byte header. Each is found by adding the size of the one before,
    // and chunks are walked the same way from the end of the 16-byte frame header.
    size_t at = 128;
    for (const std::vector<unsigned>& types : expected) {
        ASSERT_LE(at + 16, file.size());
        const size_t end = at + dword_at(file, at);
        EXPECT_EQ(word_at(file, at + 4), 0xF1FAu);
        std::vector<unsigned> found;
        for (size_t c = at + 16; c < end; c += dword_at(file, c)) found.push_back(word_at(file, c + 4));
        EXPECT_EQ(found, types) << "frame at " << at;
        EXPECT_EQ(word_at(file, at + 6), types.size());
        at = end;
    }
    // The ring frame is left out of the count at byte 6 but has to end exactly where the file
    // does.
    EXPECT_EQ(at, file.size());
}

}  // namespace
