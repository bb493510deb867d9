// SPDX-License-Identifier: GPL-2.0-or-later
// Key bytes that the program makes itself (the computer worms' turn keys).
// They reach the keyboard interrupt like the bytes of a real keyboard, but a
// session being recorded does not write them: a replay makes them again.
#pragma once

#include <cstdint>

namespace keyboard {

void deliver_own(uint8_t byte);

}  // namespace keyboard
