// SPDX-License-Identifier: GPL-2.0-or-later
// Checks text on pictures of the front-end screen.
#include "screen_text.h"

#include "tools/mkdata/assets.h"

namespace kivo_test {
namespace {

// Compares pictures pixel by pixel with the font sheet, which is drawn on first use and kept. A
// character goes through cell_index() to a 16-pixel cell, 40 to a row, and shows_text() walks the
// string cell by cell.
const art::Canvas& sheet()
{
    static const art::Canvas font = art::font_sheet();
    return font;
}

int cell_index(unsigned char c)
{
    switch (c) {
    case 0x8E: return 91;
    case 0x8F: return 92;
    case 0x99: return 93;
    // 'a' is 97, so cell 65: column 25 of row 1, at x 400, y 16.
    default: return c - 32;
    }
}

}  // namespace

int glyph_cell_x(unsigned char c)
{
    return 16 * (cell_index(c) % 40);
}

int glyph_cell_y(unsigned char c)
{
    return 16 * (cell_index(c) / 40);
}

bool shows_text(const Picture& picture, const std::string& s, int x, int y, int rows)
{
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const int cx = glyph_cell_x(c), cy = glyph_cell_y(c);
        for (int dy = 0; dy < rows; ++dy)
            for (int dx = 0; dx < 16; ++dx) {
                const int px = x + 16 * static_cast<int>(i) + dx, py = y + dy;
                // Pixels outside the picture are skipped, so they cannot cause a mismatch.
                if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
                if (picture.at(px, py) != sheet().get(cx + dx, cy + dy)) return false;
            }
    }
    return true;
}

bool shows_centred(const Picture& picture, const std::string& s, int y, int rows)
{
    // 320 is the middle of a 640-pixel screen and 8 half a glyph: 5 characters start at 280.
    return shows_text(picture, s, 320 - 8 * static_cast<int>(s.size()), y, rows);
}

}  // namespace kivo_test
