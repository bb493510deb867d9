// SPDX-License-Identifier: GPL-2.0-or-later
// SOUND.CFG: the sound card record that kivo-setup writes and the sound kit
// reads.
#pragma once

#include <cstdint>

#include "platform/files/riff.h"

// The 8-byte record of SOUND.CFG, multi-byte fields little-endian.
struct DSMCard {
    uint8_t CardID;   // 0 none, 1-4 Sound Blaster models, 5 Gravis Ultrasound
    uint8_t Flags;    // read by nobody
    uint16_t IOAddr;
    uint8_t IRQNum;
    uint8_t DRQNum;
    uint16_t MixRate;  // Hz
};

constexpr int dsm_card_bytes = 8;

inline DSMCard decode_card(const uint8_t (&b)[dsm_card_bytes])
{
    return {b[0], b[1], static_cast<uint16_t>(riff::get16(&b[2])), b[4], b[5],
            static_cast<uint16_t>(riff::get16(&b[6]))};
}

inline void encode_card(const DSMCard& c, uint8_t (&b)[dsm_card_bytes])
{
    b[0] = c.CardID;
    b[1] = c.Flags;
    riff::put16(&b[2], c.IOAddr);
    b[4] = c.IRQNum;
    b[5] = c.DRQNum;
    riff::put16(&b[6], c.MixRate);
}
