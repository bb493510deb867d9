// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the PCX reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/svgacc.h"
#include "support/fresh_game.h"
#include "support/kivo_run.h"
#include "tools/mkdata/canvas.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string write_fixture(const std::string& name, const Bytes& bytes)
{
    // Made on the first call and shared by the later ones, so a name used again overwrites the
    // earlier file.
    static const std::string dir = kivo_test::make_temp_dir();
    const std::string path = dir + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the bytes are on disk before
    // the path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A 4 x 3 picture with pixel values 1 + x + 4y and a palette of (i, 2i, 3i).
Bytes small_picture()
{
    art::Canvas c(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) c.set(x, y, static_cast<uint8_t>(1 + x + 4 * y));
    // The casts keep the low byte: entry 255 becomes (255, 254, 253).
    for (int i = 0; i < 256; ++i) c.palette[i] = art::Colour{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
    return art::encode_pcx(c);
}

// A header of the given size and layout, followed by `data`.
Bytes picture_with(int width, int height, int bytes_per_line, const Bytes& data, bool palette = true)
{
    Bytes b(128, 0);
    b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8, b[65] = 1;
    // PCX stores the last column and row, low byte first, and not the size. The first column and
    // row stay 0, so 65536 is written as FFFF, the largest the field can hold.
    b[8] = uint8_t((width - 1) & 0xFF), b[9] = uint8_t((width - 1) >> 8);
    b[10] = uint8_t((height - 1) & 0xFF), b[11] = uint8_t((height - 1) >> 8);
    b[66] = uint8_t(bytes_per_line & 0xFF), b[67] = uint8_t(bytes_per_line >> 8);
    // The palette block is a marker byte and 256 entries of three bytes, 769 in all. Its colours
    // are left at zero.
    b.resize(128 + data.size() + (palette ? 769 : 0), 0);
    std::copy(data.begin(), data.end(), b.begin() + 128);
    if (palette) b[128 + data.size()] = 12;
    return b;
}

class Pcx : public kivo_test::FreshGame {
protected:
    void SetUp() override
    {
        res640();
        // No fixture has a pixel of 200, so a 200 read back means that nothing was drawn there.
        drwfillbox(MODE_SET, 200, 0, 0, 639, 479);
    }
};

TEST_F(Pcx, InfoAndPictureOfAGoodFile)
{
    const std::string path = write_fixture("good.pcx", small_picture());
    int w = 0, h = 0, colours = 0;
    PaletteData pal{};
    ASSERT_EQ(pcxgetinfo(path.c_str(), &w, &h, &colours, pal), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(colours, 256);
    EXPECT_EQ(pal[255].r, 255);
    // Entry 5 comes back as 10 and 15, just as stored, so the reader does not scale colours down
    // to six bits.
    EXPECT_EQ(pal[5].g, 10);
    EXPECT_EQ(pal[5].b, 15);

    ASSERT_EQ(pcxput(MODE_SET, 10, 20, path.c_str()), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(getpoint(10 + x, 20 + y), 1 + x + 4 * y);
    EXPECT_EQ(getpoint(14, 20), 200) << "the padding byte of each row is not drawn";
    EXPECT_EQ(getpoint(10, 23), 200);
}

TEST_F(Pcx, HeaderProblemsGiveTheirResults)
{
    Bytes good = small_picture();
    struct Case {
        const char* what;
        int offset;  // byte changed, or -1 to cut the file
        int value;
        int info, put;
    };
    // Each case changes one byte of a good file. Only the missing palette marker sets the two
    // calls apart: pcxgetinfo reports -3, while pcxput needs no palette and still draws.
    const Case cases[] = {
        {"not a PCX", 0, 0x0B, -1, -1},
        {"version 3", 1, 3, -1, -1},
        {"not run-length coded", 2, 0, -2, -2},
        {"no palette marker", int(good.size()) - 769, 0, -3, 1},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.offset] = uint8_t(c.value);
        const std::string path = write_fixture("bad.pcx", bad);
        int w, h, colours;
        PaletteData pal;
        EXPECT_EQ(pcxgetinfo(path.c_str(), &w, &h, &colours, pal), c.info) << c.what;
        EXPECT_EQ(pcxput(MODE_SET, 0, 0, path.c_str()), c.put) << c.what;
    }
    int w, h, colours;
    PaletteData pal;
    // 100 bytes end inside the 128-byte header, which counts as not a PCX (-1). A file that cannot
    // be opened gives 0 instead.
    const std::string short_header = write_fixture("short.pcx", Bytes(good.begin(), good.begin() + 100));
    EXPECT_EQ(pcxgetinfo(short_header.c_str(), &w, &h, &colours, pal), -1);
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, short_header.c_str()), -1);
    EXPECT_EQ(pcxgetinfo("/nonexistent/data.003", &w, &h, &colours, pal), 0);
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, "/nonexistent/data.003"), 0);
}

TEST_F(Pcx, TruncatedDataDrawsTheRowsThatAreComplete)
{
    // Two full rows of 4 pixels, then half a row, then the file ends.
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Bytes below C0 are single pixels, so ten of them fill two rows and leave 9 and 10 over. The
    // palette is left out because its bytes would be read as further pixels.
    const std::string path = write_fixture("truncated.pcx", picture_with(4, 3, 4, data, false));
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, path.c_str()), 1);
    EXPECT_EQ(getpoint(3, 1), 8);
    EXPECT_EQ(getpoint(0, 2), 200);
}

TEST_F(Pcx, RunsAreBoundedByTheRowBufferAndThePicture)
{
    // A run of 63 across rows of 4, on a picture of 2 rows: 8 pixels, no more.
    const std::string path = write_fixture("longrun.pcx", picture_with(4, 2, 4, {0xFF, 9, 0xC5, 3}));
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, path.c_str()), 1);
    EXPECT_EQ(getpoint(3, 1), 9);
    EXPECT_EQ(getpoint(0, 2), 200);
    EXPECT_EQ(getpoint(4, 0), 200);
}

TEST_F(Pcx, OversizedPicturesAreClippedToTheScreen)
{
    // 65536 x 65536 pixels with a two-byte row: the picture is bigger than
    // its rows, and the rows reach far past the screen.
    const std::string wide = write_fixture("wide.pcx", picture_with(65536, 65536, 2, {0xC2, 4, 0xC2, 5}));
    int w, h, colours;
    PaletteData pal;
    EXPECT_EQ(pcxgetinfo(wide.c_str(), &w, &h, &colours, pal), 1);
    EXPECT_EQ(pcxput(MODE_SET, 638, 478, wide.c_str()), 1);
    EXPECT_EQ(getpoint(639, 478), 4);
    EXPECT_EQ(getpoint(639, 479), 5);

    // A row whose line length is zero draws nothing.
    const std::string empty_rows = write_fixture("zero.pcx", picture_with(100, 100, 0, {0xC2, 4}));
    // The call still counts as a success, although the header claims 100 x 100 pixels.
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, empty_rows.c_str()), 1);
    EXPECT_EQ(getpoint(0, 0), 200);
}

TEST_F(Pcx, ReversedCornersDrawNothing)
{
    Bytes b = picture_with(4, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    // The last column is 3, so the width comes to 3 - 9 + 1 = -5. The pixel data is complete, so a
    // blank screen can only come from the corners.
    b[4] = 9;  // xmin beyond xmax
    const std::string path = write_fixture("reversed.pcx", b);
    int w, h, colours;
    PaletteData pal;
    EXPECT_EQ(pcxgetinfo(path.c_str(), &w, &h, &colours, pal), 1);
    EXPECT_LE(w, 0);
    EXPECT_EQ(pcxput(MODE_SET, 0, 0, path.c_str()), 1);
    EXPECT_EQ(getpoint(0, 0), 200);
}

}  // namespace
