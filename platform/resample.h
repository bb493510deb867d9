// Sample-rate conversion with libsoxr at its high quality (20-bit precision,
// linear phase): what lies above the lower rate's Nyquist frequency is
// filtered out instead of folding back as images.
#pragma once

#include <cstddef>
#include <vector>

#include <soxr.h>

namespace resample {

// How many frames `count` frames at `from` Hz become at `to` Hz.
size_t converted_length(size_t count, int from, int to);
// The whole of `in` at `from` Hz, converted to `to` Hz into `out`, which has
// room for converted_length frames; false when the converter fails.
bool convert(const float* in, size_t count, int from, int to, float* out);

// A running conversion that pulls its input from `source` as it needs it.
struct Stream {
    soxr_t soxr = nullptr;
    void (*source)(float* frames, int count) = nullptr;
    std::vector<float> input;
};

bool open(Stream& stream, int from, int to, void (*source)(float* frames, int count));
void close(Stream& stream);
// Forgets everything the stream holds, as if it had only just opened.
void restart(Stream& stream);
// The next `count` frames at the output rate.
void pull(Stream& stream, float* out, int count);

}  // namespace resample
