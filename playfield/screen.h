// SPDX-License-Identifier: GPL-2.0-or-later
// The playfield picture, data.003: the wall, the score panel and the palette
// of a match, and the fourteen score-digit pieces cut from it once a run.
#pragma once

#include "platform/dos/svgacc.h"

// The playfield picture's file.
extern const char* const screen_file;

extern PaletteData pcx_pal;
extern int pcx_cols, pcx_xsize, pcx_ysize;

constexpr int piece_kinds = 7;  // lit pieces for players 0 to 5, then the dark piece
constexpr int dark_piece = 6;
extern RasterBlock* horizontal_piece[piece_kinds];
extern RasterBlock* vertical_piece[piece_kinds];

void load_screen();
int cut_shapes();
void FreeShapes();
