// SPDX-License-Identifier: GPL-2.0-or-later
// The FLI player: Autodesk's 320 x 200, 256-colour animation format. The
// file is read whole; every frame, chunk, packet, count and skip is checked
// against the bytes of its chunk and the 320 x 200 frame before it is used.
// Frames are drawn into the screen memory of mode 13h.
#include "platform/dos/fli.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/files.h"
#include "platform/machine/clock.h"
#include "platform/machine/vga.h"

namespace {

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr size_t file_header_size = 128;
constexpr size_t frame_header_size = 16;
constexpr size_t chunk_header_size = 6;
constexpr unsigned file_magic = 0xAF11;
constexpr unsigned frame_magic = 0xF1FA;
constexpr int64_t speed_units_per_second = 70;

enum Result {
    ok = 0,
    out_of_memory = -2,
    no_file = -3,
    not_fli = -5,
    damaged = -6,
    wrong_resolution = -7,
    too_short = -8,
};

enum ChunkType { fli_color = 11, fli_lc = 12, fli_black = 13, fli_brun = 15, fli_copy = 16 };

// The bytes not yet read of a file, frame or chunk.
struct Bytes {
    const uint8_t* at;
    size_t left;
};

unsigned word_at(const uint8_t* p)
{
    return p[0] | (p[1] << 8);
}

uint32_t dword_at(const uint8_t* p)
{
    return word_at(p) | (static_cast<uint32_t>(word_at(p + 2)) << 16);
}

bool take(Bytes& b, size_t n, const uint8_t*& out)
{
    if (n > b.left) return false;
    out = b.at;
    b.at += n;
    b.left -= n;
    return true;
}

bool read_byte(Bytes& b, int& value)
{
    const uint8_t* p = nullptr;
    if (!take(b, 1, p)) return false;
    value = *p;
    return true;
}

bool read_signed_byte(Bytes& b, int& value)
{
    const uint8_t* p = nullptr;
    if (!take(b, 1, p)) return false;
    value = static_cast<int8_t>(*p);
    return true;
}

bool read_word(Bytes& b, unsigned& value)
{
    const uint8_t* p = nullptr;
    if (!take(b, 2, p)) return false;
    value = word_at(p);
    return true;
}

// The file's bytes, or the result that refuses it: a read that fails ends
// the file there, as a file cut short would.
int read_whole_file(const char* name, std::string& bytes)
{
    const handles::File file = files::open_data_file(name);
    if (!file) return no_file;
    return files::read_whole(file.get(), fli_max_file_bytes, bytes) == files::Whole::too_large ? out_of_memory : ok;
}

uint8_t* screen_line(int y)
{
    return vga::display().mem.data() + static_cast<size_t>(y) * frame_width;
}

void mark_whole_frame()
{
    vga::mark(0, 0, frame_width - 1, frame_height - 1);
}

// Colour packets: a skip of registers, a count (0 meaning 256), then that
// many red, green, blue triples of 0-63.
bool play_color(Bytes b)
{
    unsigned packets = 0;
    if (!read_word(b, packets)) return false;
    int index = 0;
    for (unsigned p = 0; p < packets; ++p) {
        int skip = 0, count = 0;
        const uint8_t* rgb = nullptr;
        if (!read_byte(b, skip) || !read_byte(b, count)) return false;
        if (count == 0) count = 256;
        index += skip;
        if (index + count > 256 || !take(b, static_cast<size_t>(count) * 3, rgb)) return false;
        for (int i = 0; i < count; ++i, rgb += 3) vga::set_register(index + i, rgb[0], rgb[1], rgb[2]);
        index += count;
    }
    return true;
}

// A run of `n` copies of one byte, or `n` bytes from the chunk, at x of a line.
bool put_run(Bytes& b, uint8_t* line, int x, int n)
{
    int value = 0;
    if (x + n > frame_width || !read_byte(b, value)) return false;
    std::memset(line + x, value, static_cast<size_t>(n));
    return true;
}

bool put_literal(Bytes& b, uint8_t* line, int x, int n)
{
    const uint8_t* bytes = nullptr;
    if (x + n > frame_width || !take(b, static_cast<size_t>(n), bytes)) return false;
    std::memcpy(line + x, bytes, static_cast<size_t>(n));
    return true;
}

// Byte runs over the whole frame, line by line. Each line starts with a
// packet count from the days of narrower frames; the line's width, not the
// count, ends it. A positive size is a run, a negative one literal bytes.
bool play_brun(Bytes b)
{
    for (int y = 0; y < frame_height; ++y) {
        uint8_t* line = screen_line(y);
        const uint8_t* unused_count = nullptr;
        if (!take(b, 1, unused_count)) return false;
        for (int x = 0; x < frame_width;) {
            int size = 0;
            if (!read_signed_byte(b, size)) return false;
            const int n = std::abs(size);
            if (!(size >= 0 ? put_run(b, line, x, n) : put_literal(b, line, x, n))) return false;
            x += n;
        }
    }
    mark_whole_frame();
    return true;
}

// The changes since the last frame: the first line and the number of lines
// that follow, then for each line its packets, each a skip along the line
// and a size: positive for literal bytes, negative for a run.
bool play_lc(Bytes b)
{
    unsigned first = 0, lines = 0;
    if (!read_word(b, first) || !read_word(b, lines) || first + lines > frame_height) return false;
    for (int y = static_cast<int>(first); y < static_cast<int>(first + lines); ++y) {
        uint8_t* line = screen_line(y);
        int packets = 0;
        if (!read_byte(b, packets)) return false;
        for (int p = 0, x = 0; p < packets; ++p) {
            int skip = 0, size = 0;
            if (!read_byte(b, skip) || !read_signed_byte(b, size)) return false;
            x += skip;
            const int n = std::abs(size);
            if (!(size >= 0 ? put_literal(b, line, x, n) : put_run(b, line, x, n))) return false;
            if (n > 0) vga::mark(x, y, x + n - 1, y);
            x += n;
        }
    }
    return true;
}

bool play_black()
{
    std::memset(screen_line(0), 0, static_cast<size_t>(frame_width) * frame_height);
    mark_whole_frame();
    return true;
}

bool play_copy(Bytes b)
{
    const uint8_t* pixels = nullptr;
    if (!take(b, static_cast<size_t>(frame_width) * frame_height, pixels)) return false;
    std::memcpy(screen_line(0), pixels, static_cast<size_t>(frame_width) * frame_height);
    mark_whole_frame();
    return true;
}

// False when the chunk's contents do not fit it or the frame; chunks of
// other types are passed over.
bool play_chunk(unsigned type, Bytes contents)
{
    switch (type) {
    case fli_color: return play_color(contents);
    case fli_lc: return play_lc(contents);
    case fli_black: return play_black();
    case fli_brun: return play_brun(contents);
    case fli_copy: return play_copy(contents);
    default: return true;
    }
}

int play_frame(Bytes body, unsigned chunks)
{
    for (unsigned c = 0; c < chunks; ++c) {
        if (body.left < chunk_header_size) return damaged;
        const uint32_t size = dword_at(body.at);
        const unsigned type = word_at(body.at + 4);
        if (size < chunk_header_size || size > body.left) return damaged;
        const Bytes contents{body.at + chunk_header_size, size - chunk_header_size};
        body.at += size;
        body.left -= size;
        if (!play_chunk(type, contents)) return damaged;
    }
    return ok;
}

// Frame k is shown `speed` seventieths of a second after frame k - 1.
int play_frames(Bytes frames, unsigned count, unsigned speed)
{
    const int64_t start = machine::now_us();
    for (unsigned k = 0; k < count; ++k) {
        if (frames.left < frame_header_size) return too_short;
        const uint32_t size = dword_at(frames.at);
        if (size < frame_header_size || word_at(frames.at + 4) != frame_magic) return damaged;
        if (size > frames.left) return too_short;
        const unsigned chunks = word_at(frames.at + 6);
        const Bytes body{frames.at + frame_header_size, size - frame_header_size};
        frames.at += size;
        frames.left -= size;
        machine::wait_until(start + static_cast<int64_t>(k) * speed * 1000000 / speed_units_per_second);
        const int result = play_frame(body, chunks);
        if (result != ok) return result;
    }
    return ok;
}

}  // namespace

int fli_once(const char* name)
{
    std::string text;
    if (const int refused = read_whole_file(name, text)) return refused;
    const auto* file = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() < file_header_size || word_at(&file[4]) != file_magic) return not_fli;
    if (word_at(&file[8]) != frame_width || word_at(&file[10]) != frame_height) return wrong_resolution;
    const Bytes frames{file + file_header_size, text.size() - file_header_size};
    return play_frames(frames, word_at(&file[6]), word_at(&file[16]));
}

const char* fli_error_message(int code)
{
    static const char* const messages[] = {
        "Unknown error",
        "Out of memory",
        "Can't find file",
        "Can't make file (disk write-protected?)",
        "Not correct type of file",
        "File internally damaged",
        "Wrong resolution, not 320x200",
        "File too short",
        "Unable to write all of file",
        "Error during seek",
    };
    if (code >= 0) return "Everything seems ok";
    if (code < -10) return messages[0];
    return messages[-code - 1];
}
