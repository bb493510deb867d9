#include "wavout.h"

#include <algorithm>
#include <array>

namespace wavout {
namespace {

constexpr uint32_t header_bytes = 44;
constexpr uint32_t chunk = 1024;
// The RIFF sizes are 32-bit; frames beyond this are dropped.
constexpr uint32_t max_frames = (0xFFFFFFFFu - header_bytes) / 2;

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

std::array<uint8_t, header_bytes> header(int rate, uint32_t frames)
{
    std::array<uint8_t, header_bytes> h{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const uint32_t data = frames * 2;
    put32(&h[4], 36 + data);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], 1);  // mono
    put32(&h[24], static_cast<uint32_t>(rate));
    put32(&h[28], static_cast<uint32_t>(rate) * 2);
    put16(&h[32], 2);
    put16(&h[34], 16);
    std::copy_n("data", 4, &h[36]);
    put32(&h[40], data);
    return h;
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
    count = std::min(count, max_frames - file.frames);
    uint8_t bytes[2 * chunk];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(chunk, count - done);
        for (uint32_t i = 0; i < n; ++i) put16(&bytes[2 * i], static_cast<uint16_t>(frames[done + i]));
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
