// SPDX-License-Identifier: GPL-2.0-or-later
// The FLI encoder.
#include "fli_writer.h"

#include <algorithm>
#include <array>

#include "platform/files/dac.h"

namespace art {
namespace {

using Bytes = std::vector<uint8_t>;
using Levels = std::array<std::array<uint8_t, 3>, 256>;  // colour registers, 0-63

constexpr unsigned file_magic = 0xAF11;
constexpr unsigned frame_magic = 0xF1FA;
constexpr unsigned fli_color = 11, fli_lc = 12, fli_brun = 15;
constexpr int max_packet = 127;
// A run packet takes two bytes, so three equal pixels are the first repeat that saves anything
// over literal bytes.
constexpr int min_run = 3;         // shorter repeats go in literal packets
// Ending a packet and starting another costs a skip byte and a size byte, so rewriting one or two
// unchanged pixels costs no more.
constexpr int max_bridged = 2;     // unchanged pixels cheaper to rewrite than to skip
constexpr int max_skip = 255;

// Low byte first; bits above the sixteenth are dropped.
void put_word(Bytes& out, unsigned value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put_dword(Bytes& out, size_t value)
{
    put_word(out, static_cast<unsigned>(value & 0xFFFF));
    put_word(out, static_cast<unsigned>(value >> 16));
}

// Overwrites four bytes already in `out`, for sizes known only once the data after them is
// written.
void set_dword(Bytes& out, size_t at, size_t value)
{
    Bytes b;
    put_dword(b, value);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Negative sizes come out in two's complement: -5 is stored as 251.
void put_byte(Bytes& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Palettes are compared after narrowing, so 8-bit differences that end at the same level cost no
// packet.
Levels levels_of(const Canvas& frame)
{
    Levels levels{};
    for (int i = 0; i < 256; ++i) {
        const Colour c = frame.palette[i];
        levels[i] = {dac::narrow(c.r), dac::narrow(c.g), dac::narrow(c.b)};
    }
    return levels;
}

// The row stride is fli_width, not the canvas's own width, so a frame must be exactly 320 x 200.
const uint8_t* row_of(const Canvas& frame, int y)
{
    return &frame.pixels()[static_cast<size_t>(y) * fli_width];
}

// One packet per stretch of changed registers; all 256 when `before` is null.
Bytes colour_chunk(const Levels* before, const Levels& after)
{
    Bytes packets;
    unsigned count = 0;
    int done = 0;
    auto changed = [&](int i) { return !before || (*before)[i] != after[i]; };
    for (int i = 0; i < 256;) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 256 && changed(end)) ++end;
        // The skip counts from the end of the previous packet, not from register 0. With registers
        // 16 to 19 and 30 changed, the packets start with skip 16, count 4, then skip 10, count 1.
        put_byte(packets, i - done);
        put_byte(packets, end - i);  // 256 is written as 0
        for (int k = i; k < end; ++k) packets.insert(packets.end(), after[k].begin(), after[k].end());
        ++count;
        done = i = end;
    }
    // An empty body tells put_frame to leave the chunk out.
    if (count == 0) return {};
    Bytes body;
    put_word(body, count);
    body.insert(body.end(), packets.begin(), packets.end());
    return body;
}

// Needs x < end. The count stops at max_packet, so a longer repeat is split over several packets.
int run_length(const uint8_t* row, int x, int end)
{
    int n = 1;
    while (x + n < end && n < max_packet && row[x + n] == row[x]) ++n;
    return n;
}

// Bytes from x up to where a run worth its own packet starts, at most a packet's worth.
int literal_length(const uint8_t* row, int x, int end)
{
    // The caller has already found the run at x too short, so one byte is always taken and the
    // line advances. For 5 6 7 7 7 the result is 2, as the run of sevens gets its own packet.
    int n = 1;
    while (x + n < end && n < max_packet && run_length(row, x + n, end) < min_run) ++n;
    return n;
}

// Byte-run packets: a positive size for a run, a negative one for literal bytes.
void brun_line(Bytes& out, const uint8_t* row)
{
    // An index, not a pointer, since `out` may reallocate before the count is filled in.
    const size_t count_at = out.size();
    out.push_back(0);
    int packets = 0;
    for (int x = 0; x < fli_width; ++packets) {
        const int run = run_length(row, x, fli_width);
        if (run >= min_run) {
            put_byte(out, run);
            out.push_back(row[x]);
            x += run;
        } else {
            const int n = literal_length(row, x, fli_width);
            put_byte(out, -n);
            out.insert(out.end(), row + x, row + x + n);
            x += n;
        }
    }
    out[count_at] = static_cast<uint8_t>(packets & 0xFF);
}

Bytes brun_chunk(const Canvas& frame)
{
    Bytes body;
    for (int y = 0; y < fli_height; ++y) brun_line(body, row_of(frame, y));
    return body;
}

int next_change(const uint8_t* old, const uint8_t* row, int x)
{
    while (x < fli_width && old[x] == row[x]) ++x;
    return x;
}

// The end of the changed stretch from `start`, across short unchanged gaps.
int changed_stretch_end(const uint8_t* old, const uint8_t* row, int start)
{
    // `end` stays one past the last changed pixel. With changes at 10 and 13 the gap of two is
    // bridged and the result is 14; with changes at 10 and 14 it is 11.
    int end = start;
    while (end < fli_width) {
        const int next = next_change(old, row, end);
        if (next == fli_width || (next > end && next - end > max_bridged)) break;
        end = next + 1;
    }
    return end;
}

// Line-coded packets of one line: a skip along the line, then a size that is
// positive for literal bytes and negative for a run.
void lc_line(Bytes& out, const uint8_t* old, const uint8_t* row)
{
    const size_t count_at = out.size();
    out.push_back(0);
    int packets = 0;
    for (int x = 0;;) {
        const int start = next_change(old, row, x);
        if (start == fli_width) break;
        // A skip has to fit in one byte, so a longer one is split with packets of size 0, which
        // move along the line without writing. A first change at 300 gives skip 255, size 0, then
        // skip 45.
        for (; start - x > max_skip; x += max_skip, ++packets) {
            put_byte(out, max_skip);
            put_byte(out, 0);
        }
        const int end = changed_stretch_end(old, row, start);
        for (int at = start; at < end; ++packets) {
            put_byte(out, at - x);
            const int run = run_length(row, at, end);
            if (run >= min_run) {
                put_byte(out, -run);
                out.push_back(row[at]);
                at += run;
            } else {
                const int n = literal_length(row, at, end);
                put_byte(out, n);
                out.insert(out.end(), row + at, row + at + n);
                at += n;
            }
            // x is where the last packet ended, so the next packet of the same stretch has skip 0.
            x = at;
        }
    }
    out[count_at] = static_cast<uint8_t>(packets);
}

bool same_row(const Canvas& a, const Canvas& b, int y)
{
    return std::equal(row_of(a, y), row_of(a, y) + fli_width, row_of(b, y));
}

Bytes lc_chunk(const Canvas& before, const Canvas& after)
{
    int first = 0, last = fli_height - 1;
    while (first < fli_height && same_row(before, after, first)) ++first;
    // Identical pictures need no chunk. Returning here also guarantees a differing row, which
    // stops the upward scan below before it leaves the picture.
    if (first == fli_height) return {};
    while (same_row(before, after, last)) --last;
    Bytes body;
    put_word(body, static_cast<unsigned>(first));
    put_word(body, static_cast<unsigned>(last - first + 1));
    // Unchanged rows between first and last still need their packet count, a single 0 byte. If
    // only rows 10 and 12 differ, three lines are written and row 11 is that byte.
    for (int y = first; y <= last; ++y) lc_line(body, row_of(before, y), row_of(after, y));
    return body;
}

// A chunk is padded to an even size; its size counts its header and the pad.
void put_chunk(Bytes& out, unsigned type, const Bytes& body)
{
    // The header is a 4-byte size and a 2-byte type. A 5-byte body gives size 12: 6 + 5 + 1 for
    // the pad.
    put_dword(out, 6 + body.size() + (body.size() & 1));
    put_word(out, type);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
}

void put_frame(Bytes& out, const Bytes& colours, unsigned pixel_type, const Bytes& pixels)
{
    // The size is written as 0 first and set at the end; it counts the 16-byte frame header as
    // well as the chunks.
    const size_t start = out.size();
    put_dword(out, 0);
    put_word(out, frame_magic);
    // Counts the chunks present, 0 to 2. A frame that changes nothing is just its header.
    put_word(out, static_cast<unsigned>(!colours.empty() + !pixels.empty()));
    out.resize(out.size() + 8, 0);
    if (!colours.empty()) put_chunk(out, fli_color, colours);
    if (!pixels.empty()) put_chunk(out, pixel_type, pixels);
    set_dword(out, start, out.size() - start);
}

void put_delta_frame(Bytes& out, const Canvas& before, const Canvas& after)
{
    const Levels old_levels = levels_of(before);
    put_frame(out, colour_chunk(&old_levels, levels_of(after)), fli_lc, lc_chunk(before, after));
}

Bytes file_header(size_t frames, int speed)
{
    Bytes h;
    put_dword(h, 0);  // the file's size, set at the end
    put_word(h, file_magic);
    // The ring frame is not included in this count.
    put_word(h, static_cast<unsigned>(frames));
    put_word(h, fli_width);
    put_word(h, fli_height);
    put_word(h, 8);  // bits a pixel
    put_word(h, 0);  // flags
    put_word(h, static_cast<unsigned>(speed));
    h.resize(128, 0);
    return h;
}

}  // namespace

// Builds the file in one buffer: the header, a full first frame, a delta for each later frame, and
// the delta from last to first. A single frame is compared with itself, giving a ring frame
// without chunks; no frames at all leave the 128-byte header alone.
std::vector<uint8_t> encode_fli(const std::vector<Canvas>& frames, int speed)
{
    Bytes out = file_header(frames.size(), speed);
    if (!frames.empty()) {
        put_frame(out, colour_chunk(nullptr, levels_of(frames.front())), fli_brun, brun_chunk(frames.front()));
        for (size_t k = 1; k < frames.size(); ++k) put_delta_frame(out, frames[k - 1], frames[k]);
        put_delta_frame(out, frames.back(), frames.front());
    }
    // Must come last, when the buffer has its final length.
    set_dword(out, 0, out.size());
    return out;
}

}  // namespace art
