// SPDX-License-Identifier: GPL-2.0-or-later
// SCREEN: the playfield picture and the score pieces cut from it.
#include "screen.h"

#include <cstdlib>

#include "shared/state.h"
#include "platform/dos/dos.h"

PaletteData pcx_pal;
int pcx_cols, pcx_xsize, pcx_ysize;
RasterBlock* horizontal_piece[piece_kinds];
RasterBlock* vertical_piece[piece_kinds];

const char* const screen_file = "data.003";

namespace {

constexpr int horizontal_bytes = 25 * 6 + 4;
constexpr int vertical_bytes = 6 * 23 + 4;

void beep(unsigned hz, unsigned ms)
{
    dos::sound(hz);
    dos::delay(ms);
    dos::nosound();
}

struct PieceRow {
    RasterBlock** pieces;
    int bytes;
    int x1, y1, x2, y2;  // piece 0
    int dx, dy;          // from one piece to the next
};

// Allocates and cuts one row of pieces. When an allocation fails, the
// pieces of the row allocated so far are released and the row stays empty:
// nothing is cut into, or later released from, a block that is not held.
void cut_row(const PieceRow& row)
{
    int shapes_done = 0;
    for (int i = 0; i < piece_kinds; ++i) {
        row.pieces[i] = static_cast<RasterBlock*>(std::malloc(row.bytes));
        if (!row.pieces[i]) {
            error("malloc failed");
            for (int k = 0; k < shapes_done; ++k) {
                std::free(row.pieces[k]);
                row.pieces[k] = nullptr;
            }
            return;
        }
        ++shapes_done;
        if (!blkget(row.x1 + i * row.dx, row.y1 + i * row.dy, row.x2 + i * row.dx, row.y2 + i * row.dy, row.pieces[i]))
            beep(5000, 200);
    }
}

}  // namespace

void load_screen()
{
    if (pcxgetinfo(screen_file, &pcx_xsize, &pcx_ysize, &pcx_cols, pcx_pal) == 0) return;
    beep(50000, 250);
    if (pcx_cols != 256) beep(1000, 1000);
    for (RGB& c : pcx_pal) c = RGB{static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2), static_cast<uint8_t>(c.b >> 2)};
    palset(pcx_pal, 0, 255);
    pcxput(MODE_SET, 0, 0, screen_file);
}

int cut_shapes()
{
    cut_row(PieceRow{horizontal_piece, horizontal_bytes, 25, 24, 49, 29, 0, 6});
    cut_row(PieceRow{vertical_piece, vertical_bytes, 61, 24, 66, 46, 6, 0});
    return 1;
}

void FreeShapes()
{
    for (int i = 0; i < piece_kinds; ++i) {
        std::free(horizontal_piece[i]);
        std::free(vertical_piece[i]);
        horizontal_piece[i] = vertical_piece[i] = nullptr;
    }
}
