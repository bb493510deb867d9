// SPDX-License-Identifier: GPL-2.0-or-later
// The band-limited step correction of an oscillator's edge (polyBLEP), so that
// a square or sawtooth wave does not fold high harmonics back into whistles.
#pragma once

// `t` is the phase (0 to 1), `dt` the phase step of one frame.
inline double poly_blep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}
