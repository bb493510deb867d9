// SPDX-License-Identifier: GPL-2.0-or-later
// WAV files for the sound tests.
#include "wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kivo_test {

// Builds 8-bit sample files in memory, moves whole files to and from disk, and parses 16-bit mono
// files strictly, with every header field it checks at a fixed offset.
std::vector<uint8_t> wav_u8(uint32_t rate, const std::vector<uint8_t>& data)
{
    const auto header = riff::mono_pcm_header(rate, 8, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> b(header.size() + data.size());
    std::copy(header.begin(), header.end(), b.begin());
    std::copy(data.begin(), data.end(), b.begin() + header.size());
    return b;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If the file did not open, the stream has already failed, so this writes nothing and the
    // result is false.
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which read_pcm16 refuses by its size.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool read_pcm16(const std::string& path, Pcm16& pcm)
{
    const std::vector<uint8_t> b = read_bytes(path);
    // The size check comes first, as the others read fixed offsets within the 44 bytes.
    if (b.size() < 44 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVEfmt ", 8) != 0 ||
        riff::get32(&b[16]) != 16 || riff::get16(&b[20]) != 1 || riff::get16(&b[22]) != 1 || riff::get16(&b[34]) != 16 ||
        std::memcmp(&b[36], "data", 4) != 0)
        return false;
    const uint32_t bytes = riff::get32(&b[40]);
    // For 100 samples at 44100 Hz: 200 data bytes, a RIFF size of 236, a file of 244 bytes and
    // 88200 bytes a second.
    if (riff::get32(&b[4]) != 36 + bytes || b.size() != 44 + bytes || riff::get32(&b[24]) == 0 ||
        riff::get32(&b[28]) != riff::get32(&b[24]) * 2)
        return false;
    // `pcm` is touched only after all checks, so a refused file leaves it as it was.
    pcm.rate = static_cast<int>(riff::get32(&b[24]));
    pcm.s.resize(bytes / 2);
    for (size_t i = 0; i < pcm.s.size(); ++i) pcm.s[i] = static_cast<int16_t>(riff::get16(&b[44 + 2 * i]));
    return true;
}

}  // namespace kivo_test
