// SPDX-License-Identifier: GPL-2.0-or-later
// Sample-rate conversion with libsoxr.
#include "platform/dsp/resample.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

namespace resample {
namespace {

constexpr size_t piece_frames = 16384;

soxr_quality_spec_t quality()
{
    return soxr_quality_spec(SOXR_HQ, 0);
}

}  // namespace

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
    soxr_error_t e = nullptr;
    const soxr_t converter = soxr_create(from, to, 1, &e, nullptr, &q, nullptr);
    if (!converter) return false;
    // In pieces: given all of a sample at once, the library holds all of
    // its output in buffers it grows step by step, which is slow where
    // growing copies (a ratio of 172 took 45 s under the sanitizers).
    size_t read = 0, written = 0;
    while (!e && written < length) {
        const bool more = read < count;
        size_t used = 0, made = 0;
        e = soxr_process(converter, more ? in + read : nullptr, more ? std::min(count - read, piece_frames) : 0, &used,
                         out + written, std::min(length - written, piece_frames), &made);
        read += used;
        written += made;
        if (!more && made == 0) break;
    }
    soxr_delete(converter);
    if (e) return false;
    std::fill(out + written, out + length, 0.0f);
    return true;
}

}  // namespace resample
