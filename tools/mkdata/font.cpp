// SPDX-License-Identifier: GPL-2.0-or-later
// data.001, the font sheet: 16 x 16 cells of bold letters for codes 32 to
// 122, then the three key-name letters Ä, Å and Ö. Each letter is the game's
// 8 x 8 grid (platform/files/glyphs.h), doubled with rounded corners (the EPX
// rule) and made two pixels shorter, shaded from white at the top to ice blue
// at the bottom, with a drop shadow. The cell's last pixel row stays empty: the menu's row box is drawn
// there, and taking the box away again clears that row.
#include <algorithm>
#include <iterator>
#include <string>

#include "assets.h"
#include "canvas.h"
#include "front_palette.h"
#include "platform/files/glyphs.h"

namespace art {
namespace {

constexpr int cell = glyphs::doubled_size;
constexpr int cells_per_row = 40;

// The doubled glyph without the lower pixel row of grid row 3 (where most
// middle bars lie) and of grid row 7 (the descenders' ends): 14 rows, so
// that the shadow below them ends above the cell's last row.
glyphs::Doubled shortened(const glyphs::Doubled& full)
{
    constexpr int dropped[] = {7, 15};
    glyphs::Doubled out{};
    int to = 0;
    for (int y = 0; y < cell; ++y)
        if (std::find(std::begin(dropped), std::end(dropped), y) == std::end(dropped)) out[to++] = full[y];
    return out;
}

void draw_glyph(Canvas& sheet, const glyphs::Grid& g, int cx, int cy)
{
    const glyphs::Doubled shape = shortened(glyphs::doubled(g));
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
    for (const glyphs::Grid& g : glyphs::grids) {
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
