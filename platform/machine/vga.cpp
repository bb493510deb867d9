// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated display adapter.
#include "platform/machine/vga.h"


namespace vga {
namespace {

// Holds the one emulated display and the record of what changed on it. set_mode picks the size,
// clears the memory, loads the default palette and flags everything as changed. After that, mark
// and set_register add the finer changes: tiles as bits in a row's mask, colours as one flag. The
// width also tells text from graphics and picks the refresh rate that next_retrace counts in.
Display the_display;
bool adapter_present = true;

using Rgb = std::array<uint8_t, 3>;

// The colour wheel of the adapter's power-on palette: 24 hues that run from
// blue through magenta, red, yellow, green and cyan, from five levels.
void fill_hue_wheel(int first, const std::array<uint8_t, 5>& level)
{
    const uint8_t lo = level[0];
    const uint8_t hi = level[4];
    int i = first;
    auto put = [&](uint8_t r, uint8_t g, uint8_t b) { the_display.regs[i++] = Rgb{r, g, b}; };
    // Each loop moves one channel and holds the other two. Rising loops stop short of `hi` and
    // falling ones short of `lo`, so no corner hue comes twice: 6 loops of 4 make 24.
    for (int k = 0; k < 4; ++k) put(level[k], lo, hi);
    for (int k = 4; k > 0; --k) put(hi, lo, level[k]);
    for (int k = 0; k < 4; ++k) put(hi, level[k], lo);
    for (int k = 4; k > 0; --k) put(level[k], hi, lo);
    for (int k = 0; k < 4; ++k) put(lo, hi, level[k]);
    for (int k = 4; k > 0; --k) put(lo, level[k], hi);
}

void load_default_palette()
{
    static constexpr uint8_t ega[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    static constexpr std::array<uint8_t, 5> wheels[9] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i) the_display.regs[i] = Rgb{ega[i][0], ega[i][1], ega[i][2]};
    for (int i = 0; i < 16; ++i) the_display.regs[16 + i] = Rgb{greys[i], greys[i], greys[i]};
    // Nine wheels of 24 fill registers 32 to 247, the last from 224.
    for (int w = 0; w < 9; ++w) fill_hue_wheel(32 + 24 * w, wheels[w]);
    for (int i = 248; i < 256; ++i) the_display.regs[i] = Rgb{0, 0, 0};
}

}  // namespace

Display& display()
{
    return the_display;
}

void set_adapter_present(bool present)
{
    adapter_present = present;
}

bool has_adapter()
{
    return adapter_present;
}

bool graphics_mode()
{
    return the_display.width != 0;
}

void set_mode(int mode)
{
    Display& d = the_display;
    switch (mode) {
    case 0x13:
        // Returns before anything is written, so the old mode and picture stay.
        if (!adapter_present) return;  // no adapter to switch
        d.width = 320;
        d.height = 200;
        break;
    case 0x101:
        if (!adapter_present) return;
        d.width = 640;
        d.height = 480;
        break;
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x07:
        d.width = 0;
        d.height = 0;
        break;
    default:
        return;  // a mode this adapter does not have: nothing changes
    }
    d.mode = mode;
    d.mem.fill(0);
    d.blanked = false;
    load_default_palette();
    d.all_dirty = true;
    d.regs_changed = true;
}

int retrace_hz()
{
    return the_display.width == 640 ? play_retrace_hz : other_retrace_hz;
}

void mark(int x1, int y1, int x2, int y2)
{
    Display& d = the_display;
    // all_dirty already covers every tile.
    if (d.all_dirty) return;
    const int tx1 = x1 / tile, tx2 = x2 / tile;
    // For x from 32 to 70 the tiles are 2 to 4: (2 << 2) - 1 is 7, moved up by 2 to set bits 2, 3
    // and 4.
    const uint64_t bits = ((2ull << (tx2 - tx1)) - 1) << tx1;
    for (int ty = y1 / tile; ty <= y2 / tile; ++ty) d.dirty_rows[ty] |= bits;
}

void set_register(int index, uint8_t r, uint8_t g, uint8_t b)
{
    // Cut to six bits before the comparison, so that writing the colour already there raises no
    // flag.
    Rgb value{static_cast<uint8_t>(r & 63), static_cast<uint8_t>(g & 63), static_cast<uint8_t>(b & 63)};
    if (the_display.regs[index] != value) {
        the_display.regs[index] = value;
        the_display.regs_changed = true;
    }
}

int64_t next_retrace(int64_t now)
{
    const int64_t hz = retrace_hz();
    // The retrace is strictly after `now`, and its time is rounded up. At 60 Hz, 16667 gives index
    // 2 and 33334. Rounded down it would be 33333, which still counts as before retrace 2, so
    // asking again from there would give 33333 once more.
    const int64_t index = now * hz / 1000000 + 1;
    return (index * 1000000 + hz - 1) / hz;
}

}  // namespace vga
