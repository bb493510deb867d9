// SPDX-License-Identifier: GPL-2.0-or-later
// 8-bit indexed PNG files: the pictures of the screen and the artwork's
// pictures to look at.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace files {

struct Rgb {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb, 256>;

// Writes the picture, `width` x `height` palette indices row after row, as
// the whole of `target` (see OutputFile): an 8-bit indexed PNG with all 256
// colours of `palette`, of which entry `transparent` (when not -1) is
// see-through. `synced` as for OutputFile::commit. Returns "" or the
// complaint.
std::string write_indexed_png(const std::string& target, int width, int height, const uint8_t* pixels,
                              const Palette& palette, int transparent = -1, bool synced = true);

}  // namespace files
