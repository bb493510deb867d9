// SPDX-License-Identifier: GPL-2.0-or-later
// The graphics kit's drawing calls, raster blocks, pictures and palette.
#include "platform/dos/svgacc.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/machine/clock.h"
#include "platform/machine/vga.h"

namespace {


bool on_screen(int x, int y)
{
    const vga::Display& d = vga::display();
    return x >= 0 && y >= 0 && x < d.width && y < d.height;
}

// Clips each pixel by itself, so drwline and drwbox may run partly or wholly off the screen. The
// mark reports the changed pixel to the display.
void plot(int mode, int colour, int x, int y)
{
    if (!on_screen(x, y)) return;
    uint8_t* p = vga::pixel(x, y);
    *p = vga::combine(mode, *p, colour);
    vga::mark(x, y, x, y);
}

// A horizontal run of pixels from x1 to x2 (x1 <= x2), clipped.
void span(int mode, int colour, int x1, int x2, int y)
{
    const vga::Display& d = vga::display();
    if (y < 0 || y >= d.height) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, d.width - 1);
    // A run wholly outside ends up reversed by the clamping: -10 to -3 becomes 0 to -3, and
    // nothing is drawn or marked.
    if (x1 > x2) return;
    uint8_t* p = vga::pixel(x1, y);
    for (int x = x1; x <= x2; ++x, ++p) *p = vga::combine(mode, *p, colour);
    vga::mark(x1, y, x2, y);
}

// Puts a block with its top-left pixel at (x, y); pixels equal to `skip`
// are left out when skip is 0-255.
void put_block(int mode, int skip, int x, int y, const RasterBlock* block)
{
    const vga::Display& d = vga::display();
    const int w = block->width + 1;
    const int h = block->height + 1;
    const int x1 = std::max(x, 0), x2 = std::min(x + w - 1, d.width - 1);
    const int y1 = std::max(y, 0), y2 = std::min(y + h - 1, d.height - 1);
    if (x1 > x2 || y1 > y2) return;
    const uint8_t* src = raster_pixels(block);
    for (int row = y1; row <= y2; ++row) {
        // Rows in the block are always w pixels apart, however much is clipped. With x = -3, x1 is
        // 0 and each row starts at its fourth pixel.
        const uint8_t* s = src + static_cast<size_t>(row - y) * w + (x1 - x);
        uint8_t* p = vga::pixel(x1, row);
        for (int col = x1; col <= x2; ++col, ++s, ++p) {
            if (*s != skip) *p = vga::combine(mode, *p, *s);
        }
    }
    vga::mark(x1, y1, x2, y2);
}

bool valid_range(int first, int last)
{
    return first >= 0 && last <= 255 && first <= last;
}

// The colour registers are written in two halves, each after a retrace.
template <typename Value>
void write_registers_in_halves(int first, int last, Value value)
{
    // Registers 0 to 255 split into 0-127 and 128-255. For a single register the first half is
    // empty, yet both retraces are still waited for.
    const int middle = first + (last - first + 1) / 2;
    machine::wait_retraces(1);
    for (int i = first; i < middle; ++i) {
        const RGB c = value(i);
        vga::set_register(i, c.r, c.g, c.b);
    }
    machine::wait_retraces(1);
    for (int i = middle; i <= last; ++i) {
        const RGB c = value(i);
        vga::set_register(i, c.r, c.g, c.b);
    }
}

}  // namespace

int whichcpu()
{
    return 586;
}

int whichvga()
{
    return vga::has_adapter() ? 1 : 0;
}

int whichmem()
{
    return vga::has_adapter() ? 1024 : 0;
}

int videomodeget()
{
    return vga::display().mode;
}

void videomodeset(int mode)
{
    vga::set_mode(mode);
}

int res640()
{
    vga::set_mode(VMODE_640);
    return vga::graphics_mode() ? 1 : 0;
}

void videooff()
{
    vga::Display& d = vga::display();
    // The whole screen is marked for redrawing only when the state changes, so a repeated call
    // costs nothing.
    if (!d.blanked) d.all_dirty = true;
    d.blanked = true;
}

void videoon()
{
    vga::Display& d = vga::display();
    if (d.blanked) d.all_dirty = true;
    d.blanked = false;
}

void drwpoint(int mode, int colour, int x, int y)
{
    plot(mode, colour, x, y);
}

int getpoint(int x, int y)
{
    // Off the screen the result is 0, which a caller cannot tell from a pixel of colour 0.
    return on_screen(x, y) ? *vga::pixel(x, y) : 0;
}

void drwline(int mode, int colour, int x1, int y1, int x2, int y2)
{
    if (y1 == y2) {
        span(mode, colour, std::min(x1, x2), std::max(x1, x2), y1);
        return;
    }
    // Bresenham's algorithm for all directions: dy is kept negative and err says which axis steps
    // next, possibly both. From (0,0) to (3,1) err starts at 2 and the pixels are (0,0), (1,0),
    // (2,1), (3,1).
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        plot(mode, colour, x1, y1);
        // Tested after plotting, so both end points are drawn.
        if (x1 == x2 && y1 == y2) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void drwbox(int mode, int colour, int x1, int y1, int x2, int y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    span(mode, colour, x1, x2, y1);
    if (y2 == y1) return;
    span(mode, colour, x1, x2, y2);
    // The sides leave out the corner rows, and a box one pixel wide has one side, so no pixel is
    // combined twice; in a mode that depends on the old pixel a second pass would change the
    // result.
    for (int y = y1 + 1; y < y2; ++y) {
        plot(mode, colour, x1, y);
        if (x2 != x1) plot(mode, colour, x2, y);
    }
}

void drwfillbox(int mode, int colour, int x1, int y1, int x2, int y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    for (int y = y1; y <= y2; ++y) span(mode, colour, x1, x2, y);
}

int blkget(int x1, int y1, int x2, int y2, RasterBlock* block)
{
    // With the corners in order, checking these two covers the whole rectangle: nothing is clipped
    // here. A refused block gets a zeroed header, which reads as 1 x 1, so only the return value
    // tells.
    if (x1 > x2 || y1 > y2 || !on_screen(x1, y1) || !on_screen(x2, y2)) {
        block->width = 0;
        block->height = 0;
        return 0;
    }
    block->width = static_cast<uint16_t>(x2 - x1);
    block->height = static_cast<uint16_t>(y2 - y1);
    uint8_t* dst = raster_pixels(block);
    const int w = x2 - x1 + 1;
    // The caller's buffer must have room for w*h pixel bytes after the header; its size is not
    // known here.
    for (int y = y1; y <= y2; ++y, dst += w) std::copy_n(vga::pixel(x1, y), w, dst);
    return 1;
}

void blkput(int mode, int x, int y, const RasterBlock* block)
{
    // No pixel byte equals -1, so none is left out.
    put_block(mode, -1, x, y, block);
}

void spriteput(int mode, int transparent, int x, int y, const RasterBlock* block)
{
    put_block(mode, transparent, x, y, block);
}

void palget(PaletteData palette, int first, int last)
{
    if (!valid_range(first, last)) return;
    const vga::Display& d = vga::display();
    // Entries are indexed by register number, not counted from first.
    for (int i = first; i <= last; ++i) palette[i] = RGB{d.regs[i][0], d.regs[i][1], d.regs[i][2]};
}

void palset(const PaletteData palette, int first, int last)
{
    if (!valid_range(first, last)) return;
    write_registers_in_halves(first, last, [&](int i) { return palette[i]; });
}

void palchgstep(const PaletteData from, const PaletteData to, int first, int last, int step)
{
    if (!valid_range(first, last)) return;
    step = std::clamp(step, 0, 256);
    // Worked in int so that falling colours mix too: at step 64, 10 to 50 gives 20 and 50 to 10
    // gives 40. Step 0 gives `from` exactly and 256 gives `to`.
    auto mix = [step](int a, int b) { return static_cast<uint8_t>(a + (b - a) * step / 256); };
    write_registers_in_halves(first, last, [&](int i) {
        return RGB{mix(from[i].r, to[i].r), mix(from[i].g, to[i].g), mix(from[i].b, to[i].b)};
    });
}

void palrotate(const PaletteData palette, int first, int last, int shift)
{
    const int n = last - first + 1;
    // A shift beyond half the range, either way, does nothing: for registers 16-31 the limit is 8.
    if (!valid_range(first, last) || first == last || shift == 0 || std::abs(shift) > n / 2) return;
    // Register first + ((k + shift) mod n) takes entry first + k.
    write_registers_in_halves(first, last, [&](int reg) {
        // The remainder of a negative number is negative, so n is added before the second one.
        // With registers 16-31 and shift 3, register 16 has -3, then 13, and takes entry 29. The
        // palette itself stays unrotated, so shifts do not add up over calls.
        const int k = ((reg - first - shift) % n + n) % n;
        return palette[first + k];
    });
}

void sdelay(int count)
{
    machine::wait_retraces(count);
}
