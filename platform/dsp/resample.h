// SPDX-License-Identifier: GPL-2.0-or-later
// Sample-rate conversion with libsoxr at its high quality (20-bit precision,
// linear phase): what lies above the lower rate's Nyquist frequency is
// filtered out instead of folding back as images.
#pragma once

#include <cstddef>

namespace resample {

// How many frames `count` frames at `from` Hz become at `to` Hz.
size_t converted_length(size_t count, int from, int to);
// The whole of `in` at `from` Hz, converted to `to` Hz into `out`, which has
// room for converted_length frames; false when the converter fails.
bool convert(const float* in, size_t count, int from, int to, float* out);

}  // namespace resample
