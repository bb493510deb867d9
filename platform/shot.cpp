#include "shot.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "host.h"
#include "vga.h"

namespace shot {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A register value v of 0-63 as an 8-bit component.
png_byte widen(uint8_t v)
{
    return static_cast<png_byte>((v << 2) | (v >> 4));
}

}  // namespace

bool write_png(const std::string& path)
{
    const vga::Display& d = vga::display();
    if (!vga::graphics_mode()) return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, d.width, d.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = png_color{widen(d.regs[i][0]), widen(d.regs[i][1]), widen(d.regs[i][2])};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < d.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&d.mem[static_cast<size_t>(y) * d.width]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void write(const std::string& name)
{
    if (!vga::graphics_mode()) return;
    const std::string& dir = host::options().shots;
    std::filesystem::path path = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    path /= name + ".png";
    // Written aside and then renamed, so that the picture appears whole or not at all.
    const std::string part = path.string() + ".part";
    if (write_png(part)) std::filesystem::rename(part, path, ec);
    if (ec || !std::filesystem::exists(path)) {
        std::filesystem::remove(part, ec);
        std::fprintf(stderr, "kivo: cannot write %s\n", path.c_str());
    }
}

}  // namespace shot
