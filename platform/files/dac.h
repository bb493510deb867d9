// SPDX-License-Identifier: GPL-2.0-or-later
// The colour registers of the VGA DAC hold six bits a component (0-63);
// pictures on disk and on today's screens have eight.
#pragma once

#include <cstdint>

namespace dac {

// A register value as an 8-bit component, its top bits repeated below so
// that 63 becomes 255.
constexpr uint8_t widen(uint8_t v)
{
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// An 8-bit component as a register value: its top six bits.
constexpr uint8_t narrow(uint8_t v)
{
    return static_cast<uint8_t>(v >> 2);
}

}  // namespace dac
