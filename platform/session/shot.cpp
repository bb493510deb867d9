// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the screen as indexed PNG files.
#include "platform/session/shot.h"

#include <filesystem>

#include "platform/files/dac.h"
#include "platform/files/output_file.h"
#include "platform/files/png_file.h"
#include "platform/machine/vga.h"

namespace shot {
namespace {

std::string directory;
void (*watcher)(const std::string&) = nullptr;

}  // namespace

void set_directory(const std::string& dir)
{
    directory = dir;
}

std::string write_png(const std::string& path)
{
    const vga::Display& d = vga::display();
    files::Palette palette;
    for (int i = 0; i < 256; ++i) palette[i] = files::Rgb{dac::widen(d.regs[i][0]), dac::widen(d.regs[i][1]), dac::widen(d.regs[i][2])};
    // Put in place whole, but not waited for onto the disk: the disk's wait
    // would hold the game up, and the other machines of a session with it.
    return files::write_indexed_png(path, d.width, d.height, d.mem.data(), palette, -1, false);
}

void set_watcher(void (*w)(const std::string&))
{
    watcher = w;
}

void write(const std::string& name)
{
    if (watcher) watcher(name);
    if (!vga::graphics_mode()) return;
    std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    path /= name + ".png";
    if (const std::string complaint = write_png(path.string()); !complaint.empty()) files::output_failed(complaint);
}

}  // namespace shot
