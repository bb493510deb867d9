// SPDX-License-Identifier: GPL-2.0-or-later
// window_check SHOT.png WINDOW.ppm X Y W H [BX BY BW BH]: the picture of a
// window (a PPM taken with ImageMagick's import) shows the indexed picture of
// the screen stretched to the area W x H at (X, Y), each window pixel the
// colour of the screen pixel under it, and black around the area. With the
// rectangle of the overlay's band, that holds outside it, and inside it the
// band hides the screen: nearly every pixel differs from it, and the band's
// white letters are there.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 11) {
        std::fprintf(stderr, "usage: window_check SHOT.png WINDOW.ppm X Y W H [BX BY BW BH]\n");
        return 2;
    }
    kivo_test::Picture screen;
    Rgb24 window;
    if (!kivo_test::read_png(argv[1], screen) || !read_ppm(argv[2], window)) {
        std::fprintf(stderr, "window_check: cannot read the pictures\n");
        return 2;
    }
    const int ax = std::atoi(argv[3]), ay = std::atoi(argv[4]), aw = std::atoi(argv[5]), ah = std::atoi(argv[6]);
    const bool banded = argc == 11;
    const int bx = banded ? std::atoi(argv[7]) : 0, by = banded ? std::atoi(argv[8]) : 0;
    const int bw = banded ? std::atoi(argv[9]) : 0, bh = banded ? std::atoi(argv[10]) : 0;
    long wrong = 0, band_pixels = 0, band_hidden = 0, band_white = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const bool inside = x >= ax && x < ax + aw && y >= ay && y < ay + ah;
            std::array<uint8_t, 3> want{0, 0, 0};
            if (inside) want = screen.palette[screen.at((x - ax) * screen.width / aw, (y - ay) * screen.height / ah)];
            const unsigned char* got = &window.bytes[(static_cast<size_t>(y) * window.width + x) * 3];
            const bool same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
            if (x >= bx && x < bx + bw && y >= by && y < by + bh) {
                ++band_pixels;
                band_hidden += !same;
                band_white += got[0] == 255 && got[1] == 255 && got[2] == 255;
                continue;
            }
            if (same) continue;
            if (wrong++ == 0)
                std::printf("first wrong pixel (%d, %d): %d %d %d instead of %d %d %d\n", x, y, got[0], got[1], got[2],
                            want[0], want[1], want[2]);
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
