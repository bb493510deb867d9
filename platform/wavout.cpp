/*
 * Writes a WAV file whose length and rate are not yet known when it is opened. open puts a
 * placeholder header at the front, append and append_silence add samples behind it and count them,
 * and finish goes back to write the real header over it. The caller's File carries the state from
 * call to call; while it has no open stream, the later calls write nothing.
 */
#include "wavout.h"

#include <algorithm>

#include "riff.h"

namespace wavout {
namespace {

constexpr uint32_t chunk = 1024;
// The RIFF sizes are 32-bit; frames beyond this are dropped.
constexpr uint32_t max_frames = (0xFFFFFFFFu - riff::header_bytes) / 2;

std::array<uint8_t, riff::header_bytes> header(int rate, uint32_t frames)
{
    return riff::mono_pcm_header(static_cast<uint32_t>(rate), 16, frames * 2);
}

}  // namespace

bool open(File& file, const std::string& path)
{
    file = File{std::fopen(path.c_str(), "wb"), 0, 0};
    if (!file.f) return false;
    const auto h = header(0, 0);
    return std::fwrite(h.data(), 1, h.size(), file.f) == h.size();
}

void append(File& file, const int16_t* frames, uint32_t count)
{
    if (!file.f) return;
    // The count of frames never passes max_frames, so this subtraction cannot wrap and the
    // header's frames * 2 fits in 32 bits.
    count = std::min(count, max_frames - file.frames);
    uint8_t bytes[2 * chunk];
    // 2500 frames go out as 1024, 1024 and 452.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(chunk, count - done);
        for (uint32_t i = 0; i < n; ++i) riff::put16(&bytes[2 * i], static_cast<uint16_t>(frames[done + i]));
        std::fwrite(bytes, 2, n, file.f);
        done += n;
    }
    file.frames += count;
}

void append_silence(File& file, uint32_t count)
{
    static const int16_t zeros[chunk] = {};
    while (count > 0) {
        const uint32_t n = std::min(count, chunk);
        append(file, zeros, n);
        count -= n;
    }
}

void finish(File& file)
{
    if (!file.f) return;
    const auto h = header(file.rate, file.frames);
    std::fseek(file.f, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file.f);
    std::fclose(file.f);
    file.f = nullptr;
}

}  // namespace wavout
