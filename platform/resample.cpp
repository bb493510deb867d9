// SPDX-License-Identifier: GPL-2.0-or-later
// Sample-rate conversion with libsoxr.
#include "resample.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

namespace resample {
namespace {

soxr_quality_spec_t quality()
{
    return soxr_quality_spec(SOXR_HQ, 0);
}

}  // namespace

// Rounds to the nearest whole frame: 1000 frames from 44100 to 48000 Hz come to 1088.4 and give
// 1088. convert fills exactly this many frames, so callers size `out` with it.
size_t converted_length(size_t count, int from, int to)
{
    return static_cast<size_t>(std::llround(static_cast<double>(count) * to / from));
}

bool convert(const float* in, size_t count, int from, int to, float* out)
{
    const size_t length = converted_length(count, from, to);
    if (from == to) {
        std::copy_n(in, count, out);
        return true;
    }
    const soxr_quality_spec_t q = quality();
    size_t done = 0;
    const soxr_error_t e = soxr_oneshot(from, to, 1, in, count, nullptr, out, length, &done, nullptr, &q, nullptr);
    if (e) return false;
    // The converter may deliver fewer frames than the rounded length; silence fills the rest.
    std::fill(out + done, out + length, 0.0f);
    return true;
}

}  // namespace resample
