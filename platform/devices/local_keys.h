// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keyboard and the pads as key events of this machine: the
// whole byte sequence of one press or release, as a PC keyboard sends it,
// handed to the key sink that the host sets (the session).
#pragma once

#include <cstdint>
#include <vector>

namespace local_keys {

using Sink = void (*)(const std::vector<uint8_t>& bytes);
void set_sink(Sink sink);
// A key event of this machine: to the sink.
void send(const std::vector<uint8_t>& bytes);

// The character that the current keyboard layout prints on the key with key
// code `code` (letters in lower case); 0 for a key that prints none, for the
// keypad, which prints the same in every layout, and while no window is
// open (the table's names are used then).
char32_t layout_character(int code);

}  // namespace local_keys
