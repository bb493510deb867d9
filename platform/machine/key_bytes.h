// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes a PC keyboard sends for a key, and the key changes that such
// bytes make. A key code's byte is its low seven bits, with 0x80 added on
// release; the codes from 128 up come after the prefix byte 0xE0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace key_bytes {

// The bytes of the press or release of the key with code `code` (0-255).
std::vector<uint8_t> of(int code, bool press);

struct Change {
    int code;
    bool press;
};

// Reads key bytes one at a time, as the keyboard interrupt reads them.
class Reader {
public:
    // The change that `byte` completes; none after a prefix.
    std::optional<Change> read(uint8_t byte);

private:
    int prefix_ = 0;
};

// Every change that the bytes make, in order.
std::vector<Change> changes(const std::vector<uint8_t>& bytes);

}  // namespace key_bytes
