// SPDX-License-Identifier: GPL-2.0-or-later
// The six worm slots with their key names, and the cursor frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "computer/computer.h"
#include "input/kscan.h"
#include "platform/dos/dos.h"
#include "shared/layout.h"
#include "title.h"

playertype* player_info;
int curs_x;
RasterBlock* worm_on;
RasterBlock* worm_off;
RasterBlock* worm_cpu_on;
RasterBlock* worm_cpu_off;

namespace {

constexpr int glyph_size = 16;
constexpr int name_rows[2] = {key_band_top, key_band_top + glyph_size + 4};
// A computer worm's one label, "CPU" and its level, in the middle of the key
// band: five glyphs, 80 pixels, within the card's width.
constexpr const char* computer_label = "CPU";
constexpr int computer_label_row = (name_rows[0] + name_rows[1]) / 2;
constexpr int cursor_colour = 10;

struct Extent {
    int x1 = 0, x2 = -1;  // empty when x2 < x1
    int y = 0;
};

// Where each worm's two key names (or its label) were drawn last, so a
// shorter new name leaves nothing of an old one behind.
Extent name_extent[max_players][2];

bool overlaps(const Extent& a, const Extent& b)
{
    return a.x1 <= b.x2 && b.x1 <= a.x2;
}

void draw_key_names(int worm)
{
    const bool computer = is_computer(worm);
    const char* names[2] = {GetAscii(player_info[worm].keyl), GetAscii(player_info[worm].keyr)};
    char label[16];
    if (computer) {
        std::snprintf(label, sizeof label, "%s %d", computer_label, computer_slot[worm].level);
        names[0] = label;
        names[1] = nullptr;
    }
    for (int row = 0; row < 2; ++row) {
        const char* name = names[row];
        Extent& e = name_extent[worm][row];
        e = Extent{};
        if (!name) continue;
        const int n = static_cast<int>(std::strlen(name));
        const int x = slot_x(worm) + slot_width / 2 - 8 * n;
        const int y = computer ? computer_label_row : name_rows[row];
        drawstr(MODE_SET, 1, 0, name, x, y);
        e = Extent{x, x + glyph_size * n - 1, y};
    }
}

// Clears the worm's old names and mends the names of other worms that
// reached into them.
void blank_key_names(int worm)
{
    for (int row = 0; row < 2; ++row) {
        const Extent old = name_extent[worm][row];
        if (old.x2 < old.x1) continue;
        drwfillbox(MODE_SET, 0, old.x1, old.y, old.x2, old.y + glyph_size - 1);
        name_extent[worm][row] = Extent{};
        for (int other = 0; other < max_players; ++other)
            if (other != worm && (overlaps(old, name_extent[other][0]) || overlaps(old, name_extent[other][1])))
                draw_key_names(other);
    }
}

}  // namespace

void show_worm(int worm)
{
    unsigned char table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    // The cards are drawn in the first worm's band.
    for (int i = band_first; i < band_first + band_size; ++i)
        table[i] = static_cast<unsigned char>(i - band_first + band_of(worm));
    const bool in_game = player_info[worm].in_game;
    RasterBlock* const picture =
        is_computer(worm) ? (in_game ? worm_cpu_on : worm_cpu_off) : (in_game ? worm_on : worm_off);
    RasterBlock* copy = conv_cols(picture, table);
    blkput(MODE_SET, slot_x(worm), slot_top, copy);
    blank_key_names(worm);
    draw_key_names(worm);
    std::free(copy);
}

RasterBlock* conv_cols(const RasterBlock* src, const unsigned char* table)
{
    const size_t pixels = static_cast<size_t>(src->height + 1) * (src->width + 1);
    auto* copy = static_cast<RasterBlock*>(std::malloc(pixels + sizeof(RasterBlock)));
    if (!copy) an_error("malloc failed");
    copy->width = src->width;
    copy->height = src->height;
    const uint8_t* from = raster_pixels(src);
    uint8_t* to = raster_pixels(copy);
    for (size_t i = 0; i < pixels; ++i) to[i] = table[from[i]];
    return copy;
}

void draw_curs()
{
    const int x1 = slot_x(curs_x);
    for (int i = 0; i < 3; ++i)
        drwbox(MODE_SET, cursor_colour, x1 + i, slot_top + i, x1 + slot_width - 1 - i, slot_top + slot_height - 1 - i);
}

void clr_curs()
{
    show_worm(curs_x);
}

void an_error(const char* mess)
{
    std::printf("AN ERROR HAS OCCURED : %s\n", mess);
    dos::exit(255);
}
