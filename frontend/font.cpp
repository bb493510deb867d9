// SPDX-License-Identifier: GPL-2.0-or-later
// The bitmap font: 16 x 16 glyphs cut from the font sheet, and the message
// area below the worm slots.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "shared/layout.h"
#include "title.h"

RasterBlock* letblk[256];

const char* const font_file = "data.001";

namespace {

constexpr int glyph_size = 16;
constexpr int glyph_bytes = glyph_size * glyph_size + 4;
constexpr int first_code = 32, last_code = 122;
// The letters of three key names, code page 437 Ä, Å and Ö, follow the
// sheet's last glyph in this order.
constexpr unsigned char extra_codes[] = {0x8E, 0x8F, 0x99};

void cut_glyph(int code, int& x, int& y)
{
    letblk[code] = static_cast<RasterBlock*>(std::malloc(glyph_bytes));
    if (!letblk[code]) {
        std::fprintf(stderr, "malloc failed\n");
        dos::exit(255);
    }
    blkget(x, y, x + glyph_size - 1, y + glyph_size - 1, letblk[code]);
    x += glyph_size;
    if (x == 640) {
        x = 0;
        y += glyph_size;
    }
}

}  // namespace

void open_font()
{
    int xsize, ysize, colours;
    PaletteData unused;
    if (pcxgetinfo(font_file, &xsize, &ysize, &colours, unused) != 1) {
        std::fprintf(stderr, "Error opening pcx file %s\n", font_file);
        dos::exit(255);
    }
    videooff();
    pcxput(MODE_SET, 0, 0, font_file);
    int x = 0, y = 0;
    for (int code = first_code; code <= last_code; ++code) cut_glyph(code, x, y);
    for (unsigned char code : extra_codes) cut_glyph(code, x, y);
}

void close_font()
{
    for (RasterBlock*& glyph : letblk) {
        std::free(glyph);
        glyph = nullptr;
    }
}

void drawchar(char c, int x, int y)
{
    const RasterBlock* glyph = letblk[static_cast<unsigned char>(c)];
    if (glyph) blkput(MODE_SET, x, y, glyph);
}

void drawstr(int, int, int, const char* s, int x, int y)
{
    for (; *s; ++s, x += glyph_size) drawchar(*s, x, y);
}

void drwcentx(int fg, int bg, const char* s, int y)
{
    // The screen's width less the string's, halved, on 16-bit unsigned values.
    const auto width = static_cast<uint16_t>(glyph_size * std::strlen(s));
    const auto x = static_cast<uint16_t>(static_cast<uint16_t>(640 - width) >> 1);
    drawstr(MODE_SET, fg, bg, s, x, y);
}

void clear_mess_area()
{
    drwfillbox(MODE_SET, 0, 0, message_top, 639, 479);
}

void centre_mess(const char* mess)
{
    clear_mess_area();
    drawstr(MODE_SET, 1, 0, mess, 320 - 8 * static_cast<int>(std::strlen(mess)), 373);
}
