#include "wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kivo_test {
namespace {

uint32_t get16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

uint32_t get32(const uint8_t* p)
{
    return get16(p) | get16(p + 2) << 16;
}

}  // namespace

void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

std::vector<uint8_t> wav_u8(uint32_t rate, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b(44 + data.size());
    std::memcpy(&b[0], "RIFF", 4);
    put32(b, 4, 36 + static_cast<uint32_t>(data.size()));
    std::memcpy(&b[8], "WAVEfmt ", 8);
    put32(b, 16, 16);
    put16(b, 20, 1);
    put16(b, 22, 1);
    put32(b, 24, rate);
    put32(b, 28, rate);
    put16(b, 32, 1);
    put16(b, 34, 8);
    std::memcpy(&b[36], "data", 4);
    put32(b, 40, static_cast<uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), b.begin() + 44);
    return b;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool read_pcm16(const std::string& path, Pcm16& pcm)
{
    const std::vector<uint8_t> b = read_bytes(path);
    if (b.size() < 44 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVEfmt ", 8) != 0 ||
        get32(&b[16]) != 16 || get16(&b[20]) != 1 || get16(&b[22]) != 1 || get16(&b[34]) != 16 ||
        std::memcmp(&b[36], "data", 4) != 0)
        return false;
    const uint32_t bytes = get32(&b[40]);
    if (get32(&b[4]) != 36 + bytes || b.size() != 44 + bytes || get32(&b[28]) != get32(&b[24]) * 2) return false;
    pcm.rate = static_cast<int>(get32(&b[24]));
    pcm.s.resize(bytes / 2);
    for (size_t i = 0; i < pcm.s.size(); ++i) pcm.s[i] = static_cast<int16_t>(get16(&b[44 + 2 * i]));
    return true;
}

}  // namespace kivo_test
