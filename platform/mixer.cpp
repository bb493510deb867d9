/*
 * Mixes the playing voices and the speaker into 16-bit samples. render sums the voices, scaled by
 * the gain, into a float buffer, passes it to the speaker and clamps the result last. Voices read
 * the caller's samples through a pointer, so forget must run before those samples are freed.
 */
#include "mixer.h"

#include <algorithm>
#include <cmath>

#include "speaker.h"

namespace mixer {
namespace {

constexpr int chunk = 512;

int16_t to_pcm16(float v)
{
    return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
}

void add_voice(Voice& v, float gain, float* acc, int frames)
{
    const uint32_t n = std::min(static_cast<uint32_t>(frames), v.length - v.pos);
    for (uint32_t i = 0; i < n; ++i) acc[i] += v.data[v.pos + i] * gain;
    v.pos += n;
    // An empty voice has null data, which render and idle test for.
    if (v.pos == v.length) v = Voice{};
}

}  // namespace

void start(Mix& mix, int voice, const float* data, uint32_t length)
{
    mix.voices[voice] = Voice{data, length, 0};
}

void forget(Mix& mix, const float* data)
{
    for (Voice& v : mix.voices)
        if (v.data == data) v = Voice{};
}

bool idle(const Mix& mix)
{
    return speaker::current_hz() == 0 &&
           std::none_of(mix.voices.begin(), mix.voices.end(), [](const Voice& v) { return v.data; });
}

void render(Mix& mix, int16_t* out, int frames)
{
    float acc[chunk];
    // 1200 frames go as 512, 512 and 176.
    for (int done = 0; done < frames; done += chunk) {
        const int n = std::min(chunk, frames - done);
        std::fill_n(acc, n, 0.0f);
        for (Voice& v : mix.voices)
            if (v.data) add_voice(v, mix.gain, acc, n);
        speaker::render(acc, n, mix.rate);
        for (int i = 0; i < n; ++i) out[done + i] = to_pcm16(acc[i]);
    }
}

}  // namespace mixer
