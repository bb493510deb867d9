// SPDX-License-Identifier: GPL-2.0-or-later
// The WAV file of --audio-out, written as it grows.
#include "platform/files/wavout.h"

#include <algorithm>

#include "platform/files/output_file.h"
#include "platform/files/riff.h"

namespace wavout {
namespace {

constexpr uint32_t chunk = 1024;
// The RIFF sizes are 32-bit; frames beyond this are dropped.
constexpr uint32_t max_frames = (0xFFFFFFFFu - riff::header_bytes) / 2;

bool failed(File& file)
{
    files::output_failed(file.out.complaint());
    return false;
}

// The header for what the file holds now. It is written in its place at the
// start, so a target that cannot be written over (a pipe) is refused at once.
bool write_header(File& file)
{
    const auto h = riff::mono_pcm_header(static_cast<uint32_t>(file.rate), 16, file.frames * 2);
    if (!file.out.write_at(0, h.data(), h.size())) return failed(file);
    file.frames_in_header = file.frames;
    return true;
}

}  // namespace

bool open(File& file, const std::string& path)
{
    file.rate = 0;
    file.frames = 0;
    if (!file.out.open(path)) return failed(file);
    return write_header(file) && (file.out.flush() || failed(file));
}

bool is_open(const File& file)
{
    return file.out.is_open();
}

void append(File& file, const int16_t* frames, uint32_t count)
{
    if (!is_open(file)) return;
    count = std::min(count, max_frames - file.frames);
    uint8_t bytes[2 * chunk];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(chunk, count - done);
        for (uint32_t i = 0; i < n; ++i) riff::put16(&bytes[2 * i], static_cast<uint16_t>(frames[done + i]));
        if (!file.out.write(bytes, 2 * n)) {
            failed(file);
            return;
        }
        done += n;
    }
    file.frames += count;
    if (file.rate > 0 && file.frames - file.frames_in_header >= static_cast<uint32_t>(file.rate)) write_header(file);
}

void append_silence(File& file, uint32_t count)
{
    static const int16_t zeros[chunk] = {};
    while (count > 0 && is_open(file)) {
        const uint32_t n = std::min(count, chunk);
        append(file, zeros, n);
        count -= n;
    }
}

void finish(File& file)
{
    if (is_open(file) && write_header(file) && !file.out.commit()) failed(file);
}

}  // namespace wavout
