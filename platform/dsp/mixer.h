// SPDX-License-Identifier: GPL-2.0-or-later
// The sound kit's software mixer: voices that each play one sample once,
// summed at the kit's mix rate.
#pragma once

#include <array>
#include <cstdint>

namespace mixer {

struct Voice {
    const float* data = nullptr;  // null: the voice is quiet
    uint32_t length = 0;
    uint32_t pos = 0;
};

constexpr int max_voices = 4;

struct Mix {
    std::array<Voice, max_voices> voices{};
    float gain = 1.0f;
    int rate = 0;
};

// Starts `data` on `voice` from its beginning, cutting off what played there.
void start(Mix& mix, int voice, const float* data, uint32_t length);
// Quiets every voice that plays `data`.
void forget(Mix& mix, const float* data);
// True when no voice sounds.
bool idle(const Mix& mix);
// Adds the voices' next `frames` frames, at the mix's gain, to `acc`.
void render(Mix& mix, float* acc, int frames);

}  // namespace mixer
