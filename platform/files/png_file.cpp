// SPDX-License-Identifier: GPL-2.0-or-later
// Indexed PNG files written with libpng.
#include "platform/files/png_file.h"

#include <png.h>

#include <algorithm>
#include <iterator>

#include "platform/files/output_file.h"

namespace files {
namespace {

// libpng's complaints are kept for the caller instead of going to the
// standard error stream.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    // Jumps back to the setjmp in write_indexed_png; libpng requires that an error handler never
    // return.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// A failed write becomes a libpng error, so encoding stops at once; the system's reason stays in
// the OutputFile, whose complaint is preferred over "write failed".
void write_to_output(png_structp png, png_bytep data, png_size_t size)
{
    if (!static_cast<OutputFile*>(png_get_io_ptr(png))->write(data, size)) png_error(png, "write failed");
}

// Given in place of null, for which libpng would use its own flush and treat the OutputFile
// pointer as a FILE.
void flush_nothing(png_structp) {}

void describe(png_structp png, png_infop info, int width, int height, const Palette& palette, int transparent)
{
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours, 256);
    // Any index outside 0 to 255, such as -1, leaves the tRNS chunk out; 3 makes alpha[3] 0 and
    // the other entries 255.
    if (transparent >= 0 && transparent < 256) {
        png_byte alpha[256];
        std::fill(std::begin(alpha), std::end(alpha), png_byte{255});
        alpha[transparent] = 0;
        png_set_tRNS(png, info, alpha, 256, nullptr);
    }
}

}  // namespace

std::string write_indexed_png(const std::string& target, int width, int height, const uint8_t* pixels,
                              const Palette& palette, int transparent, bool synced)
{
    OutputFile out;
    if (!out.open(target)) return out.complaint();
    // Declared before setjmp, as is `out`, so that the jump skips no destructor and the error
    // handler's pointer stays valid.
    std::string png_complaint;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_complaint, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot write " + target + ": out of memory";
    }
    // Reached again with a nonzero value after any libpng error below; returning without a commit
    // lets the destructor of `out` discard the partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return out.complaint().empty() ? "cannot write " + target + ": " + png_complaint : out.complaint();
    }
    png_set_write_fn(png, &out, write_to_output, flush_nothing);
    describe(png, info, width, height, palette, transparent);
    png_write_info(png, info);
    // Rows are packed without padding: at width 320, row 2 starts at byte 640.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out.commit(synced) ? "" : out.complaint();
}

}  // namespace files
