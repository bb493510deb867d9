// SPDX-License-Identifier: GPL-2.0-or-later
// Key codes as keyboard bytes, and keyboard bytes as key changes.
#include "platform/machine/key_bytes.h"

namespace key_bytes {
namespace {

// Turns a key code and a press flag into one or two keyboard bytes, and turns such bytes back into
// changes, with the Reader carrying a prefix over to the byte after it.
constexpr uint8_t prefix = 0xE0;
constexpr uint8_t release_bit = 0x80;

}  // namespace

std::vector<uint8_t> of(int code, bool press)
{
    // Code 200 gives 0xE0 0x48 when pressed and 0xE0 0xC8 when released.
    const auto byte = static_cast<uint8_t>((code & 0x7F) | (press ? 0 : release_bit));
    if (code >= 128) return {prefix, byte};
    return {byte};
}

std::optional<Change> Reader::read(uint8_t byte)
{
    if (byte == prefix) {
        prefix_ = 128;
        return std::nullopt;
    }
    const Change change{(byte & 0x7F) + prefix_, (byte & release_bit) == 0};
    // The prefix counts for one byte alone.
    prefix_ = 0;
    return change;
}

std::vector<Change> changes(const std::vector<uint8_t>& bytes)
{
    std::vector<Change> out;
    Reader reader;
    for (uint8_t b : bytes)
        if (const auto change = reader.read(b)) out.push_back(*change);
    return out;
}

}  // namespace key_bytes
