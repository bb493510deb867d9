// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated display adapter: screen memory, colour registers, the video
// mode and the blanking bit, with a record of what changed since the window
// last showed it. Only the platform layer includes this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vga {

constexpr int max_width = 640;
constexpr int max_height = 480;
constexpr int tile = 16;
constexpr int tiles_x = max_width / tile;
constexpr int tiles_y = max_height / tile;

struct Display {
    int mode = 0x03;
    int width = 0;  // 0 in text mode
    int height = 0;
    bool blanked = false;
    std::array<uint8_t, max_width * max_height> mem{};  // row stride is width
    std::array<std::array<uint8_t, 3>, 256> regs{};     // 0-63 each

    // Change record for the presenter.
    std::array<uint64_t, tiles_y> dirty_rows{};  // bit t of row r: tile (t, r) redrawn
    bool all_dirty = true;
    bool regs_changed = false;
};

Display& display();

// Whether there is a graphics adapter to switch to its modes: a run whose
// window cannot open has none, as a PC without VGA. The host tells.
void set_adapter_present(bool present);
bool has_adapter();

bool graphics_mode();
void set_mode(int mode);  // also clears memory, resets the registers, unblanks
// The refresh of the 640 x 480 mode the game plays in, and of the others.
constexpr int play_retrace_hz = 60;
constexpr int other_retrace_hz = 70;
int retrace_hz();

// Pixel access for kit code that has already clipped to the screen.
inline uint8_t* pixel(int x, int y)
{
    Display& d = display();
    return &d.mem[static_cast<size_t>(y) * d.width + x];
}
// One pixel written in drawing mode 0 (nothing), 1 (set), 2 (xor), 3 (or), 4 (and).
inline uint8_t combine(int mode, uint8_t old, int colour)
{
    const auto c = static_cast<uint8_t>(colour);
    switch (mode) {
    case 1: return c;
    case 2: return old ^ c;
    case 3: return old | c;
    case 4: return old & c;
    default: return old;
    }
}

void mark(int x1, int y1, int x2, int y2);  // inclusive, already clipped
void set_register(int index, uint8_t r, uint8_t g, uint8_t b);

// Microseconds of the program clock at which the next vertical retrace
// after `now` begins.
int64_t next_retrace(int64_t now);

}  // namespace vga
