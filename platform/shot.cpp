// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the screen as indexed PNG files.
#include "shot.h"

#include <filesystem>

#include "dac.h"
#include "host.h"
#include "png_file.h"
#include "vga.h"

namespace shot {
std::string write_png(const std::string& path)
{
    const vga::Display& d = vga::display();
    files::Palette palette;
    for (int i = 0; i < 256; ++i) palette[i] = files::Rgb{dac::widen(d.regs[i][0]), dac::widen(d.regs[i][1]), dac::widen(d.regs[i][2])};
    // Put in place whole, but not waited for onto the disk: the disk's wait
    // would hold the game up, and the other machines of a session with it.
    return files::write_indexed_png(path, d.width, d.height, d.mem.data(), palette, -1, false);
}

void write(const std::string& name)
{
    if (!vga::graphics_mode()) return;
    const std::string& dir = host::options().shots;
    std::filesystem::path path = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    path /= name + ".png";
    if (const std::string complaint = write_png(path.string()); !complaint.empty()) host::output_failed(complaint);
}

}  // namespace shot
