// SPDX-License-Identifier: GPL-2.0-or-later
// The sound kit's software mixer.
#include "platform/dsp/mixer.h"

#include <algorithm>

namespace mixer {
namespace {

void add_voice(Voice& v, float gain, float* acc, int frames)
{
    const uint32_t n = std::min(static_cast<uint32_t>(frames), v.length - v.pos);
    // Adds to what acc already holds, so the caller clears it before the first voice.
    for (uint32_t i = 0; i < n; ++i) acc[i] += v.data[v.pos + i] * gain;
    v.pos += n;
    // Clearing the voice frees it for idle, and keeps pos below length for the next call's
    // subtraction.
    if (v.pos == v.length) v = Voice{};
}

}  // namespace

void start(Mix& mix, int voice, const float* data, uint32_t length)
{
    // Only the pointer is kept: the samples must stay in place until the voice ends or forget
    // drops them.
    mix.voices[voice] = Voice{data, length, 0};
}

void forget(Mix& mix, const float* data)
{
    for (Voice& v : mix.voices)
        if (v.data == data) v = Voice{};
}

bool idle(const Mix& mix)
{
    return std::none_of(mix.voices.begin(), mix.voices.end(), [](const Voice& v) { return v.data; });
}

void render(Mix& mix, float* acc, int frames)
{
    for (Voice& v : mix.voices)
        if (v.data) add_voice(v, mix.gain, acc, frames);
}

}  // namespace mixer
