// SPDX-License-Identifier: GPL-2.0-or-later
// The graphics kit: one screen of a byte a pixel and 256 colour registers,
// the drawing calls, raster blocks, PCX pictures and the palette.
#pragma once

#include <cstdint>

// A rectangle of pixels. width and height hold the pixel counts minus one;
// the pixels follow the header row by row, so a w x h block takes w*h + 4 bytes.
struct RasterBlock {
    uint16_t width;
    uint16_t height;
};

inline uint8_t* raster_pixels(RasterBlock* block)
{
    return reinterpret_cast<uint8_t*>(block) + sizeof(RasterBlock);
}

inline const uint8_t* raster_pixels(const RasterBlock* block)
{
    return reinterpret_cast<const uint8_t*>(block) + sizeof(RasterBlock);
}

struct RGB {
    uint8_t r, g, b;
};
using PaletteData = RGB[256];

// Drawing modes, the first argument of every drawing call.
enum DrawMode { MODE_NONE = 0, MODE_SET = 1, MODE_XOR = 2, MODE_OR = 3, MODE_AND = 4 };

// Video modes known to the kit.
enum VideoMode { VMODE_TEXT = 0x03, VMODE_13H = 0x13, VMODE_640 = 0x101 };

int whichcpu();
int whichvga();
int whichmem();
int videomodeget();
void videomodeset(int mode);
int res640();
void videooff();
void videoon();

void drwpoint(int mode, int colour, int x, int y);
int getpoint(int x, int y);
void drwline(int mode, int colour, int x1, int y1, int x2, int y2);
void drwbox(int mode, int colour, int x1, int y1, int x2, int y2);
void drwfillbox(int mode, int colour, int x1, int y1, int x2, int y2);

int blkget(int x1, int y1, int x2, int y2, RasterBlock* block);
void blkput(int mode, int x, int y, const RasterBlock* block);
void spriteput(int mode, int transparent, int x, int y, const RasterBlock* block);

int pcxgetinfo(const char* name, int* xsize, int* ysize, int* colours, PaletteData palette);
int pcxput(int mode, int x, int y, const char* name);

void palget(PaletteData palette, int first, int last);
void palset(const PaletteData palette, int first, int last);
void palchgstep(const PaletteData from, const PaletteData to, int first, int last, int step);
void palrotate(const PaletteData palette, int first, int last, int shift);

void sdelay(int count);
