// SPDX-License-Identifier: GPL-2.0-or-later
// WAV files for the sound tests: the 8-bit samples the kit loads, and the
// 16-bit files that --audio-out writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/riff.h"

namespace kivo_test {

// A sample in the form the kit accepts: 44-byte header, 8-bit unsigned mono.
std::vector<uint8_t> wav_u8(uint32_t rate, const std::vector<uint8_t>& data);

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_bytes(const std::string& path);

struct Pcm16 {
    int rate = 0;
    std::vector<int16_t> s;
};
// A 16-bit mono PCM WAV with the plain 44-byte header; false otherwise.
bool read_pcm16(const std::string& path, Pcm16& pcm);

}  // namespace kivo_test
