// SPDX-License-Identifier: GPL-2.0-or-later
// data.001, the font sheet: 16 x 16 cells of bold letters for codes 32 to
// 122, then the three key-name letters Ä, Å and Ö. Each letter is drawn on an
// 8 x 8 grid, doubled with rounded corners (the EPX rule) and made two pixels
// shorter, shaded from white at the top to ice blue at the bottom, with a drop
// shadow. The cell's last pixel row stays empty: the menu's row box is drawn
// there, and taking the box away again clears that row.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "assets.h"
#include "canvas.h"
#include "front_palette.h"

namespace art {
namespace {

using Glyph = std::array<const char*, 8>;

// Codes 32 to 122 in order, then Ä, Å, Ö.
const Glyph glyphs[] = {
    {"........", "........", "........", "........", "........", "........", "........", "........"},  // space
    {"..XX....", ".XXXX...", ".XXXX...", "..XX....", "..XX....", "........", "..XX....", "........"},  // !
    {"XX.XX...", "XX.XX...", ".X..X...", "........", "........", "........", "........", "........"},  // "
    {".XX.XX..", ".XX.XX..", "XXXXXXX.", ".XX.XX..", "XXXXXXX.", ".XX.XX..", ".XX.XX..", "........"},  // #
    {"..XX....", ".XXXXX..", "XX......", ".XXXX...", "....XX..", "XXXXX...", "..XX....", "........"},  // $
    {"XX...XX.", "XX..XX..", "...XX...", "..XX....", ".XX.....", "XX..XX..", "X...XX..", "........"},  // %
    {"..XXX...", ".XX.XX..", "..XXX...", ".XXX.XX.", "XX.XXX..", "XX..XX..", ".XXX.XX.", "........"},  // &
    {"..XX....", "..XX....", ".XX.....", "........", "........", "........", "........", "........"},  // '
    {"...XX...", "..XX....", ".XX.....", ".XX.....", ".XX.....", "..XX....", "...XX...", "........"},  // (
    {".XX.....", "..XX....", "...XX...", "...XX...", "...XX...", "..XX....", ".XX.....", "........"},  // )
    {"........", ".XX.XX..", "..XXX...", "XXXXXXX.", "..XXX...", ".XX.XX..", "........", "........"},  // *
    {"........", "..XX....", "..XX....", "XXXXXX..", "..XX....", "..XX....", "........", "........"},  // +
    {"........", "........", "........", "........", "........", "..XX....", "..XX....", ".XX....."},  // ,
    {"........", "........", "........", "XXXXXX..", "........", "........", "........", "........"},  // -
    {"........", "........", "........", "........", "........", "..XX....", "..XX....", "........"},  // .
    {".....XX.", "....XX..", "...XX...", "..XX....", ".XX.....", "XX......", "X.......", "........"},  // /
    {".XXXXX..", "XX...XX.", "XX..XXX.", "XX.X.XX.", "XXX..XX.", "XX...XX.", ".XXXXX..", "........"},  // 0
    {"...XX...", "..XXX...", ".XXXX...", "...XX...", "...XX...", "...XX...", ".XXXXXX.", "........"},  // 1
    {".XXXXX..", "XX...XX.", ".....XX.", "...XXX..", ".XXX....", "XX......", "XXXXXXX.", "........"},  // 2
    {".XXXXX..", "XX...XX.", ".....XX.", "..XXXX..", ".....XX.", "XX...XX.", ".XXXXX..", "........"},  // 3
    {"....XX..", "...XXX..", "..XXXX..", ".XX.XX..", "XXXXXXX.", "....XX..", "....XX..", "........"},  // 4
    {"XXXXXXX.", "XX......", "XXXXXX..", ".....XX.", ".....XX.", "XX...XX.", ".XXXXX..", "........"},  // 5
    {"..XXXX..", ".XX.....", "XX......", "XXXXXX..", "XX...XX.", "XX...XX.", ".XXXXX..", "........"},  // 6
    {"XXXXXXX.", ".....XX.", "....XX..", "...XX...", "..XX....", "..XX....", "..XX....", "........"},  // 7
    {".XXXXX..", "XX...XX.", "XX...XX.", ".XXXXX..", "XX...XX.", "XX...XX.", ".XXXXX..", "........"},  // 8
    {".XXXXX..", "XX...XX.", "XX...XX.", ".XXXXXX.", ".....XX.", "....XX..", ".XXXX...", "........"},  // 9
    {"........", "..XX....", "..XX....", "........", "..XX....", "..XX....", "........", "........"},  // :
    {"........", "..XX....", "..XX....", "........", "..XX....", "..XX....", ".XX.....", "........"},  // ;
    {"....XX..", "...XX...", "..XX....", ".XX.....", "..XX....", "...XX...", "....XX..", "........"},  // <
    {"........", "........", "XXXXXX..", "........", "XXXXXX..", "........", "........", "........"},  // =
    {".XX.....", "..XX....", "...XX...", "....XX..", "...XX...", "..XX....", ".XX.....", "........"},  // >
    {".XXXX...", "XX..XX..", "....XX..", "...XX...", "..XX....", "........", "..XX....", "........"},  // ?
    {".XXXXX..", "XX...XX.", "XX.XXXX.", "XX.XXXX.", "XX.XXX..", "XX......", ".XXXX...", "........"},  // @
    {"..XXX...", ".XX.XX..", "XX...XX.", "XX...XX.", "XXXXXXX.", "XX...XX.", "XX...XX.", "........"},  // A
    {"XXXXXX..", "XX...XX.", "XX...XX.", "XXXXXX..", "XX...XX.", "XX...XX.", "XXXXXX..", "........"},  // B
    {"..XXXX..", ".XX..XX.", "XX......", "XX......", "XX......", ".XX..XX.", "..XXXX..", "........"},  // C
    {"XXXXX...", "XX..XX..", "XX...XX.", "XX...XX.", "XX...XX.", "XX..XX..", "XXXXX...", "........"},  // D
    {"XXXXXXX.", "XX......", "XX......", "XXXXXX..", "XX......", "XX......", "XXXXXXX.", "........"},  // E
    {"XXXXXXX.", "XX......", "XX......", "XXXXXX..", "XX......", "XX......", "XX......", "........"},  // F
    {"..XXXX..", ".XX..XX.", "XX......", "XX.XXXX.", "XX...XX.", ".XX..XX.", "..XXXXX.", "........"},  // G
    {"XX...XX.", "XX...XX.", "XX...XX.", "XXXXXXX.", "XX...XX.", "XX...XX.", "XX...XX.", "........"},  // H
    {"..XXXX..", "...XX...", "...XX...", "...XX...", "...XX...", "...XX...", "..XXXX..", "........"},  // I
    {"....XXX.", ".....XX.", ".....XX.", ".....XX.", "XX...XX.", "XX...XX.", ".XXXXX..", "........"},  // J
    {"XX...XX.", "XX..XX..", "XX.XX...", "XXXX....", "XX.XX...", "XX..XX..", "XX...XX.", "........"},  // K
    {"XX......", "XX......", "XX......", "XX......", "XX......", "XX......", "XXXXXXX.", "........"},  // L
    {"XX...XX.", "XXX.XXX.", "XXXXXXX.", "XX.X.XX.", "XX...XX.", "XX...XX.", "XX...XX.", "........"},  // M
    {"XX...XX.", "XXX..XX.", "XXXX.XX.", "XX.XXXX.", "XX..XXX.", "XX...XX.", "XX...XX.", "........"},  // N
    {"..XXX...", ".XX.XX..", "XX...XX.", "XX...XX.", "XX...XX.", ".XX.XX..", "..XXX...", "........"},  // O
    {"XXXXXX..", "XX...XX.", "XX...XX.", "XXXXXX..", "XX......", "XX......", "XX......", "........"},  // P
    {"..XXX...", ".XX.XX..", "XX...XX.", "XX...XX.", "XX.X.XX.", ".XX.XX..", "..XX.XX.", "........"},  // Q
    {"XXXXXX..", "XX...XX.", "XX...XX.", "XXXXXX..", "XX.XX...", "XX..XX..", "XX...XX.", "........"},  // R
    {".XXXXX..", "XX...XX.", "XX......", ".XXXXX..", ".....XX.", "XX...XX.", ".XXXXX..", "........"},  // S
    {"XXXXXX..", "..XX....", "..XX....", "..XX....", "..XX....", "..XX....", "..XX....", "........"},  // T
    {"XX...XX.", "XX...XX.", "XX...XX.", "XX...XX.", "XX...XX.", "XX...XX.", ".XXXXX..", "........"},  // U
    {"XX...XX.", "XX...XX.", "XX...XX.", "XX...XX.", ".XX.XX..", "..XXX...", "...X....", "........"},  // V
    {"XX...XX.", "XX...XX.", "XX...XX.", "XX.X.XX.", "XXXXXXX.", "XXX.XXX.", "XX...XX.", "........"},  // W
    {"XX...XX.", "XX...XX.", ".XX.XX..", "..XXX...", ".XX.XX..", "XX...XX.", "XX...XX.", "........"},  // X
    {"XX..XX..", "XX..XX..", "XX..XX..", ".XXXX...", "..XX....", "..XX....", "..XX....", "........"},  // Y
    {"XXXXXXX.", ".....XX.", "....XX..", "...XX...", "..XX....", ".XX.....", "XXXXXXX.", "........"},  // Z
    {".XXXX...", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XX.....", ".XXXX...", "........"},  // [
    {"XX......", ".XX.....", "..XX....", "...XX...", "....XX..", ".....XX.", "......X.", "........"},  // backslash
    {".XXXX...", "...XX...", "...XX...", "...XX...", "...XX...", "...XX...", ".XXXX...", "........"},  // ]
    {"...X....", "..XXX...", ".XX.XX..", "XX...XX.", "........", "........", "........", "........"},  // ^
    {"........", "........", "........", "........", "........", "........", "........", "XXXXXXX."},  // _
    {".XX.....", "..XX....", "...X....", "........", "........", "........", "........", "........"},  // `
    {"........", "........", ".XXXX...", "....XX..", ".XXXXX..", "XX..XX..", ".XXX.XX.", "........"},  // a
    {"XX......", "XX......", "XXXXX...", "XX..XX..", "XX..XX..", "XX..XX..", "XXXXX...", "........"},  // b
    {"........", "........", ".XXXX...", "XX..XX..", "XX......", "XX..XX..", ".XXXX...", "........"},  // c
    {"....XX..", "....XX..", ".XXXXX..", "XX..XX..", "XX..XX..", "XX..XX..", ".XXXXX..", "........"},  // d
    {"........", "........", ".XXXX...", "XX..XX..", "XXXXXX..", "XX......", ".XXXX...", "........"},  // e
    {"..XXX...", ".XX.XX..", ".XX.....", "XXXX....", ".XX.....", ".XX.....", "XXXX....", "........"},  // f
    {"........", "........", ".XXXXX..", "XX..XX..", "XX..XX..", ".XXXXX..", "....XX..", "XXXXX..."},  // g
    {"XX......", "XX......", "XXXXX...", "XX..XX..", "XX..XX..", "XX..XX..", "XX..XX..", "........"},  // h
    {"..XX....", "........", ".XXX....", "..XX....", "..XX....", "..XX....", ".XXXX...", "........"},  // i
    {"....XX..", "........", "...XXX..", "....XX..", "....XX..", "....XX..", "XX..XX..", ".XXXX..."},  // j
    {"XX......", "XX......", "XX..XX..", "XX.XX...", "XXXX....", "XX.XX...", "XX..XX..", "........"},  // k
    {".XXX....", "..XX....", "..XX....", "..XX....", "..XX....", "..XX....", ".XXXX...", "........"},  // l
    {"........", "........", "XXX.XX..", "XXXXXXX.", "XX.X.XX.", "XX.X.XX.", "XX...XX.", "........"},  // m
    {"........", "........", "XXXXX...", "XX..XX..", "XX..XX..", "XX..XX..", "XX..XX..", "........"},  // n
    {"........", "........", ".XXXX...", "XX..XX..", "XX..XX..", "XX..XX..", ".XXXX...", "........"},  // o
    {"........", "........", "XXXXX...", "XX..XX..", "XX..XX..", "XXXXX...", "XX......", "XX......"},  // p
    {"........", "........", ".XXXXX..", "XX..XX..", "XX..XX..", ".XXXXX..", "....XX..", "....XX.."},  // q
    {"........", "........", "XX.XX...", "XXX.XX..", "XX......", "XX......", "XX......", "........"},  // r
    {"........", "........", ".XXXXX..", "XX......", ".XXXX...", "....XX..", "XXXXX...", "........"},  // s
    {"..XX....", "..XX....", "XXXXXX..", "..XX....", "..XX....", "..XX.XX.", "...XXX..", "........"},  // t
    {"........", "........", "XX..XX..", "XX..XX..", "XX..XX..", "XX..XX..", ".XXX.XX.", "........"},  // u
    {"........", "........", "XX..XX..", "XX..XX..", "XX..XX..", ".XXXX...", "..XX....", "........"},  // v
    {"........", "........", "XX...XX.", "XX.X.XX.", "XX.X.XX.", "XXXXXXX.", ".XX.XX..", "........"},  // w
    {"........", "........", "XX..XX..", ".XXXX...", "..XX....", ".XXXX...", "XX..XX..", "........"},  // x
    {"........", "........", "XX..XX..", "XX..XX..", "XX..XX..", ".XXXXX..", "....XX..", "XXXXX..."},  // y
    {"........", "........", "XXXXXX..", "...XX...", "..XX....", ".XX.....", "XXXXXX..", "........"},  // z
    {".XX.XX..", "........", "..XXX...", ".XX.XX..", "XX...XX.", "XXXXXXX.", "XX...XX.", "........"},  // Ä
    {"..XXX...", "..X.X...", "..XXX...", ".XX.XX..", "XX...XX.", "XXXXXXX.", "XX...XX.", "........"},  // Å
    {".XX.XX..", "........", ".XXXXX..", "XX...XX.", "XX...XX.", "XX...XX.", ".XXXXX..", "........"},  // Ö
};

constexpr int cell = 16;
constexpr int cells_per_row = 40;

bool ink(const Glyph& g, int x, int y)
{
    return x >= 0 && y >= 0 && x < 8 && y < 8 && g[y][x] == 'X';
}

// The glyph doubled: each grid square becomes four pixels, and a corner pixel
// follows its two neighbours where they agree, which rounds the diagonals.
std::array<std::array<bool, cell>, cell> doubled(const Glyph& g)
{
    std::array<std::array<bool, cell>, cell> out{};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool p = ink(g, x, y), a = ink(g, x, y - 1), b = ink(g, x + 1, y);
            const bool c = ink(g, x - 1, y), d = ink(g, x, y + 1);
            out[2 * y][2 * x] = (c == a && c != d && a != b) ? a : p;
            out[2 * y][2 * x + 1] = (a == b && a != c && b != d) ? b : p;
            out[2 * y + 1][2 * x] = (d == c && d != b && c != a) ? c : p;
            out[2 * y + 1][2 * x + 1] = (b == d && b != a && d != c) ? d : p;
        }
    return out;
}

// The doubled glyph without the lower pixel row of grid row 3 (where most
// middle bars lie) and of grid row 7 (the descenders' ends): 14 rows, so
// that the shadow below them ends above the cell's last row.
std::array<std::array<bool, cell>, cell> shortened(const std::array<std::array<bool, cell>, cell>& full)
{
    constexpr int dropped[] = {7, 15};
    std::array<std::array<bool, cell>, cell> out{};
    int to = 0;
    for (int y = 0; y < cell; ++y)
        if (std::find(std::begin(dropped), std::end(dropped), y) == std::end(dropped)) out[to++] = full[y];
    return out;
}

void draw_glyph(Canvas& sheet, const Glyph& g, int cx, int cy)
{
    const auto shape = shortened(doubled(g));
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < cell; ++x) {
            uint8_t c = front::background;
            if (shape[y][x]) c = static_cast<uint8_t>(front::text_first + std::min(front::text_shades - 1, y * front::text_shades / 14));
            else if (x > 0 && y > 0 && shape[y - 1][x - 1]) c = front::text_shadow;
            sheet.set(cx + x, cy + y, c);
        }
}

}  // namespace

Canvas font_sheet()
{
    Canvas sheet(640, 48, front::background);
    sheet.palette = front::palette();
    int n = 0;
    for (const Glyph& g : glyphs) {
        draw_glyph(sheet, g, cell * (n % cells_per_row), cell * (n / cells_per_row));
        ++n;
    }
    return sheet;
}

bool write_font(const std::string& dir, const std::string& preview)
{
    const Canvas sheet = font_sheet();
    if (!preview.empty() && !write_png(sheet, preview + "/font.png")) return false;
    return write_file(dir + "/data.001", encode_pcx(sheet));
}

}  // namespace art
