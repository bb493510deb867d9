// SPDX-License-Identifier: GPL-2.0-or-later
// Speech given another melody and pace: its pitch followed period by period,
// then put together again one period at a time at new places (time-domain
// pitch-synchronous overlap-add), which keeps the voice's timbre.
#pragma once

#include <functional>
#include <vector>

#include "synth.h"

namespace art {

// The pitch of speech every 5 ms: Hz where it is voiced, 0 where it is not.
struct PitchTrack {
    static constexpr double step = 0.005;
    std::vector<double> hz;
    // At `seconds`, from the nearest value; 0 where unvoiced.
    double at(double seconds) const;
};

// The pitch of a voice between `low_hz` and `high_hz`, from the normalised
// autocorrelation of 30 ms around each point.
PitchTrack track_pitch(const Wave& w, double low_hz, double high_hz);

// What to do at each moment of the original (in seconds): by how many
// semitones to move the pitch, and how much longer (above 1) or shorter to make it.
struct Reshaping {
    std::function<double(double)> semitones;
    std::function<double(double)> stretch;
};

Wave reshape(const Wave& w, const PitchTrack& pitch, const Reshaping& how);

}  // namespace art
