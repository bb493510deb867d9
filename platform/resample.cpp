#include "resample.h"

#include <algorithm>
#include <cmath>

namespace resample {
namespace {

// The most input frames the stream asks its source for at once.
constexpr int pull_chunk = 256;

soxr_quality_spec_t quality()
{
    return soxr_quality_spec(SOXR_HQ, 0);
}

size_t from_source(void* state, soxr_cbuf_t* data, size_t requested)
{
    auto& s = *static_cast<Stream*>(state);
    const int n = static_cast<int>(std::min<size_t>(requested, s.input.size()));
    std::fill_n(s.input.begin(), n, 0.0f);
    s.source(s.input.data(), n);
    *data = s.input.data();
    return static_cast<size_t>(n);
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
    size_t done = 0;
    const soxr_error_t e = soxr_oneshot(from, to, 1, in, count, nullptr, out, length, &done, nullptr, &q, nullptr);
    if (e) return false;
    std::fill(out + done, out + length, 0.0f);
    return true;
}

bool open(Stream& stream, int from, int to, void (*source)(float* frames, int count))
{
    close(stream);
    const soxr_quality_spec_t q = quality();
    const soxr_runtime_spec_t one_thread = soxr_runtime_spec(1);
    soxr_error_t e = nullptr;
    stream.soxr = soxr_create(from, to, 1, &e, nullptr, &q, &one_thread);
    if (e || !stream.soxr) {
        stream.soxr = nullptr;
        return false;
    }
    stream.source = source;
    stream.input.assign(pull_chunk, 0.0f);
    if (soxr_set_input_fn(stream.soxr, from_source, &stream, pull_chunk)) {
        close(stream);
        return false;
    }
    return true;
}

void close(Stream& stream)
{
    if (stream.soxr) soxr_delete(stream.soxr);
    stream.soxr = nullptr;
}

void restart(Stream& stream)
{
    // Clearing forgets the input function too.
    if (stream.soxr && !soxr_clear(stream.soxr)) soxr_set_input_fn(stream.soxr, from_source, &stream, pull_chunk);
}

void pull(Stream& stream, float* out, int count)
{
    int done = 0;
    while (done < count) {
        const size_t n = soxr_output(stream.soxr, out + done, static_cast<size_t>(count - done));
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    std::fill(out + done, out + count, 0.0f);
}

}  // namespace resample
