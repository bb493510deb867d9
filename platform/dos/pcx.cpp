// SPDX-License-Identifier: GPL-2.0-or-later
// PCX pictures: the 128-byte header, run-length coded rows and the 256-colour
// palette stored 769 bytes before the end of the file. Every read is bounded
// by the file and every write by one row buffer and the screen.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/files/files.h"
#include "platform/dos/svgacc.h"
#include "platform/machine/vga.h"

namespace {

constexpr int header_size = 128;
constexpr int palette_tail = 769;

using handles::File;

struct Header {
    int bits = 0;        // bits per pixel in each plane
    int planes = 0;
    int bytes_per_line = 0;
    int width = 0;
    int height = 0;
};

unsigned word(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

// Opens the file and checks the header: 1 with the header filled in, 0 when
// the file cannot be opened, -1 when it is not a version-5 PCX, -2 when it is
// not run-length coded.
int open_pcx(const char* name, File& file, Header& header)
{
    file = files::open_data_file(name);
    if (!file) return 0;
    uint8_t h[header_size];
    if (std::fread(h, 1, header_size, file.get()) != header_size) return -1;
    if (h[0] != 10 || h[1] != 5) return -1;
    if (h[2] != 1) return -2;
    header.bits = h[3];
    header.planes = h[65];
    header.bytes_per_line = static_cast<int>(word(h + 66));
    header.width = static_cast<int>(word(h + 8)) - static_cast<int>(word(h + 4)) + 1;
    header.height = static_cast<int>(word(h + 10)) - static_cast<int>(word(h + 6)) + 1;
    return 1;
}

class ByteReader {
public:
    explicit ByteReader(std::FILE* f) : file_(f) {}
    bool next(uint8_t& b)
    {
        if (pos_ == len_) {
            len_ = std::fread(buf_, 1, sizeof buf_, file_);
            pos_ = 0;
            if (len_ == 0) return false;
        }
        b = buf_[pos_++];
        return true;
    }

private:
    std::FILE* file_;
    uint8_t buf_[16384];
    size_t pos_ = 0, len_ = 0;
};

// Run-length decoder whose runs may go on from one row into the next.
class RowDecoder {
public:
    explicit RowDecoder(std::FILE* f) : in_(f) {}
    bool fill(std::vector<uint8_t>& row)
    {
        size_t n = 0;
        while (n < row.size()) {
            if (run_ == 0) {
                uint8_t c;
                if (!in_.next(c)) return false;
                if ((c & 0xC0) == 0xC0) {
                    run_ = c & 0x3F;
                    if (!in_.next(value_)) return false;
                } else {
                    run_ = 1;
                    value_ = c;
                }
                continue;
            }
            const size_t take = std::min<size_t>(run_, row.size() - n);
            std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(n), take, value_);
            n += take;
            run_ -= static_cast<int>(take);
        }
        return true;
    }

private:
    ByteReader in_;
    int run_ = 0;
    uint8_t value_ = 0;
};

bool drawable_layout(const Header& h)
{
    const bool bits_ok = h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8;
    return bits_ok && h.planes >= 1 && h.bits * h.planes <= 8;
}

int pixel_value(const std::vector<uint8_t>& row, const Header& h, int i)
{
    const int bit = i * h.bits;
    const int shift = 8 - h.bits - bit % 8;
    const int mask = (1 << h.bits) - 1;
    int value = 0;
    for (int p = 0; p < h.planes; ++p) {
        const uint8_t byte = row[static_cast<size_t>(p) * h.bytes_per_line + bit / 8];
        value |= ((byte >> shift) & mask) << (p * h.bits);
    }
    return value;
}


}  // namespace

int pcxgetinfo(const char* name, int* xsize, int* ysize, int* colours, PaletteData palette)
{
    File file;
    Header h;
    const int status = open_pcx(name, file, h);
    if (status != 1) return status;
    *xsize = h.width;
    *ysize = h.height;
    const int bits = std::min(h.bits * std::max(h.planes, 1), 24);
    *colours = 1 << bits;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return -3;
    const long size = std::ftell(file.get());
    if (size < header_size + palette_tail || std::fseek(file.get(), size - palette_tail, SEEK_SET) != 0) return -3;
    uint8_t tail[palette_tail];
    if (std::fread(tail, 1, palette_tail, file.get()) != palette_tail || tail[0] != 12) return -3;
    for (int i = 0; i < 256; ++i) palette[i] = RGB{tail[1 + 3 * i], tail[2 + 3 * i], tail[3 + 3 * i]};
    return 1;
}

int pcxput(int mode, int x, int y, const char* name)
{
    File file;
    Header h;
    const int status = open_pcx(name, file, h);
    if (status != 1) return status;
    if (!drawable_layout(h)) return -1;
    if (h.width <= 0 || h.height <= 0 || h.bytes_per_line <= 0) return 1;

    const vga::Display& d = vga::display();
    const int per_line = std::min(h.width, h.bytes_per_line * 8 / h.bits);
    const int x1 = std::max(x, 0);
    const int x2 = std::min(x + per_line - 1, d.width - 1);
    std::vector<uint8_t> row(static_cast<size_t>(h.planes) * h.bytes_per_line);
    RowDecoder decoder(file.get());
    for (int r = 0; r < h.height && y + r < d.height; ++r) {
        if (!decoder.fill(row)) break;  // truncated: the rows read so far stay drawn
        const int sy = y + r;
        if (sy < 0 || x1 > x2) continue;
        uint8_t* p = vga::pixel(x1, sy);
        for (int sx = x1; sx <= x2; ++sx, ++p) *p = vga::combine(mode, *p, pixel_value(row, h, sx - x));
        vga::mark(x1, sy, x2, sy);
    }
    return 1;
}
