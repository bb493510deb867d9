// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker's square-wave tone.
#include "platform/dsp/speaker.h"

#include <atomic>

#include "platform/dsp/blep.h"

namespace speaker {
namespace {

// Loud enough to be heard beside the samples, well below full scale.
constexpr float level = 0.25f;

std::atomic<unsigned> frequency = 0;
double phase = 0.0;  // 0 to 1 through the period; only the mixer touches it

}  // namespace

void tone(unsigned hz)
{
    frequency = hz;
}

unsigned current_hz()
{
    return frequency;
}

void render(float* acc, int frames, int rate)
{
    const unsigned hz = frequency;
    if (hz == 0 || rate <= 0 || hz >= static_cast<unsigned>(rate) / 2) return;
    const double dt = static_cast<double>(hz) / rate;
    for (int i = 0; i < frames; ++i) {
        double half = phase + 0.5;
        if (half >= 1.0) half -= 1.0;
        const double v = (phase < 0.5 ? 1.0 : -1.0) + poly_blep(phase, dt) - poly_blep(half, dt);
        acc[i] += static_cast<float>(v) * level;
        phase += dt;
        if (phase >= 1.0) phase -= 1.0;
    }
}

}  // namespace speaker
