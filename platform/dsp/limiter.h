// SPDX-License-Identifier: GPL-2.0-or-later
// The output's limiter: the mix passes unchanged while it stays under the
// ceiling; where voices pile up above it, the gain falls smoothly over the
// look-ahead before the peak and comes back over the release, so that no
// frame ever leaves above the ceiling, however many voices sound at once.
#pragma once

#include <vector>

namespace limiter {

// The highest level a frame leaves with: 1 dB below full scale.
constexpr float ceiling = 0.891f;

struct Limiter {
    int lookahead = 0;       // frames, the delay it adds
    double release = 0.0;    // how much of the way back to full gain a frame goes
    std::vector<float> held;       // the frames of the look-ahead
    std::vector<double> wanted;    // the gain each of the last lookahead+1 frames needs
    int turned_down = 0;           // how many of them need less than full gain
    std::vector<double> smoothed;  // the gains being averaged
    double sum = 0.0;              // of smoothed
    int lowered = 0;               // how many of smoothed are below full gain
    double recovering = 1.0;
    int pos = 0;
};

void setup(Limiter& l, int rate);
// Back to rest: full gain, nothing held.
void reset(Limiter& l);
// Limits `frames` in place; they come out `lookahead` frames late.
void run(Limiter& l, float* frames, int count);

}  // namespace limiter
