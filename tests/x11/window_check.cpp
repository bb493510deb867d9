// SPDX-License-Identifier: GPL-2.0-or-later
// window_check SHOT.png WINDOW.ppm X Y W H SCALING [BX BY BW BH]: the picture
// of a window (a PPM taken with ImageMagick's import) shows the indexed
// picture of the screen enlarged to the area W x H at (X, Y) as the scaler
// does it in the mode SCALING (fit, integer or nearest), and black around
// the area. With the rectangle of the overlay's band, that holds outside it,
// and inside it the band hides the screen: nearly every pixel differs from
// it, and the band's white letters are there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/scaler.h"
#include "support/kivo_run.h"

namespace {

struct Rgb24 {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;
};

bool read_ppm(const std::string& path, Rgb24& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.width >> out.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || out.width <= 0 || out.height <= 0) return false;
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size())));
}

bool read_scaling(const std::string& word, scaler::Scaling& scaling)
{
    constexpr std::pair<const char*, scaler::Scaling> modes[] = {
        {"fit", scaler::Scaling::fit}, {"integer", scaler::Scaling::integer}, {"nearest", scaler::Scaling::nearest}};
    for (const auto& [name, mode] : modes)
        if (word == name) {
            scaling = mode;
            return true;
        }
    return false;
}

// The window as the scaler makes it from the screen.
std::vector<uint32_t> expected_window(const kivo_test::Picture& screen, const scaler::Layout& layout, int width,
                                      int height)
{
    vga::Display d;
    d.width = screen.width;
    d.height = screen.height;
    std::copy(screen.pixels.begin(), screen.pixels.end(), d.mem.begin());
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
        const auto& [r, g, b] = screen.palette[i];
        lut[i] = static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
    std::vector<uint32_t> want(static_cast<size_t>(width) * height, 0);
    scaler::convert(d, lut, layout, 0, 0, d.width, d.height, reinterpret_cast<uint8_t*>(want.data()), width * 4);
    return want;
}

}  // namespace

int main(int argc, char** argv)
{
    scaler::Scaling scaling{};
    if ((argc != 8 && argc != 12) || !read_scaling(argv[7], scaling)) {
        std::fprintf(stderr, "usage: window_check SHOT.png WINDOW.ppm X Y W H fit|integer|nearest [BX BY BW BH]\n");
        return 2;
    }
    kivo_test::Picture screen;
    Rgb24 window;
    if (!kivo_test::read_png(argv[1], screen) || !read_ppm(argv[2], window)) {
        std::fprintf(stderr, "window_check: cannot read the pictures\n");
        return 2;
    }
    const scaler::Rect area{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
    const scaler::Layout layout = scaler::fit(screen.width, screen.height, window.width, window.height, scaling);
    const scaler::Rect& a = layout.area;
    if (a.x != area.x || a.y != area.y || a.w != area.w || a.h != area.h) {
        std::printf("the scaler's area is %dx%d at (%d, %d)\n", a.w, a.h, a.x, a.y);
        return 1;
    }
    const bool banded = argc == 12;
    const int bx = banded ? std::atoi(argv[8]) : 0, by = banded ? std::atoi(argv[9]) : 0;
    const int bw = banded ? std::atoi(argv[10]) : 0, bh = banded ? std::atoi(argv[11]) : 0;
    const std::vector<uint32_t> want = expected_window(screen, layout, window.width, window.height);
    long wrong = 0, band_pixels = 0, band_hidden = 0, band_white = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const uint32_t w = want[static_cast<size_t>(y) * window.width + x];
            const unsigned char* got = &window.bytes[(static_cast<size_t>(y) * window.width + x) * 3];
            const bool same = got[0] == (w >> 16 & 0xFF) && got[1] == (w >> 8 & 0xFF) && got[2] == (w & 0xFF);
            if (x >= bx && x < bx + bw && y >= by && y < by + bh) {
                ++band_pixels;
                band_hidden += !same;
                band_white += got[0] == 255 && got[1] == 255 && got[2] == 255;
                continue;
            }
            if (same) continue;
            if (wrong++ == 0)
                std::printf("first wrong pixel (%d, %d): %d %d %d instead of %u %u %u\n", x, y, got[0], got[1], got[2],
                            w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF);
        }
    if (wrong) std::printf("%ld of %d x %d pixels wrong\n", wrong, window.width, window.height);
    // Only the outermost pixels of the band's rounded corners may let the
    // screen through unchanged.
    const bool band_missing = banded && (band_hidden < band_pixels * 97 / 100 || band_white == 0);
    if (band_missing)
        std::printf("no band at %d %d %d x %d: %ld of its %ld pixels hide the screen, %ld are white\n", bx, by, bw,
                    bh, band_hidden, band_pixels, band_white);
    return wrong || band_missing ? 1 : 0;
}
