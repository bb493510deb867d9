// SPDX-License-Identifier: GPL-2.0-or-later
// Sound making for the game's samples.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/dsp/blep.h"
#include "platform/files/riff.h"

namespace art {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr float loudness_target = 0.2f;
constexpr float peak_limit = 0.94f;

// Mean square of the 20 ms windows that are no more than 20 dB below the
// loudest, after a high-pass that stands in for the ear's weak bass.
double gated_power(const Wave& w)
{
    HighPass weight;
    std::vector<double> windows;
    const size_t size = static_cast<size_t>(w.rate / 50);
    double sum = 0.0;
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double v = weight.run(w.s[i], 120.0, w.rate);
        sum += v * v;
        if ((i + 1) % size == 0) {
            windows.push_back(sum / static_cast<double>(size));
            sum = 0.0;
        }
    }
    const double loudest = windows.empty() ? 0.0 : *std::max_element(windows.begin(), windows.end());
    double total = 0.0;
    int counted = 0;
    for (double p : windows) {
        if (p < loudest * 0.01) continue;
        total += p;
        ++counted;
    }
    return counted ? total / counted : 0.0;
}

}  // namespace

void Oscillator::step(double hz, int rate)
{
    phase += hz / rate;
    if (phase >= 1.0) phase -= 1.0;
}

float Oscillator::saw(double hz, int rate)
{
    const double dt = hz / rate;
    const double v = 2.0 * phase - 1.0 - poly_blep(phase, dt);
    step(hz, rate);
    return static_cast<float>(v);
}

float Oscillator::square(double hz, int rate)
{
    const double dt = hz / rate;
    const double half = std::fmod(phase + 0.5, 1.0);
    const double v = (phase < 0.5 ? 1.0 : -1.0) + poly_blep(phase, dt) - poly_blep(half, dt);
    step(hz, rate);
    return static_cast<float>(v);
}

float Noise::next()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
}

float LowPass::run(float x, double cutoff_hz, int rate, float damping)
{
    const float f = static_cast<float>(2.0 * std::sin(std::numbers::pi * std::min(cutoff_hz, rate / 6.0) / rate));
    low += f * band;
    const float high = x - low - damping * band;
    band += f * high;
    return low;
}

float HighPass::run(float x, double cutoff_hz, int rate)
{
    const float a = static_cast<float>(1.0 / (1.0 + two_pi * cutoff_hz / rate));
    last_out = a * (last_out + x - last_in);
    last_in = x;
    return last_out;
}

float envelope(double t, double length, double attack, double release)
{
    if (t < 0.0 || t >= length) return 0.0f;
    double e = 1.0;
    if (t < attack) e = t / attack;
    if (t > length - release) e = std::min(e, (length - t) / release);
    return static_cast<float>(e);
}

void mix_into(Wave& dst, const Wave& src, double at, float gain)
{
    const size_t start = static_cast<size_t>(at * dst.rate);
    if (dst.s.size() < start + src.s.size()) dst.s.resize(start + src.s.size(), 0.0f);
    for (size_t i = 0; i < src.s.size(); ++i) dst.s[start + i] += src.s[i] * gain;
}

void trim(Wave& w, float threshold)
{
    const auto loud = [threshold](float v) { return std::fabs(v) >= threshold; };
    const auto first = std::find_if(w.s.begin(), w.s.end(), loud);
    const auto last = std::find_if(w.s.rbegin(), w.s.rend(), loud).base();
    if (first >= last) {
        w.s.clear();
        return;
    }
    w.s = std::vector<float>(first, last);
    const size_t fade = std::min(w.s.size() / 2, static_cast<size_t>(w.rate / 200));
    for (size_t i = 0; i < fade; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        w.s[i] *= g;
        w.s[w.s.size() - 1 - i] *= g;
    }
}

void compress(Wave& w, float threshold, float ratio)
{
    const float attack = 1.0f - std::exp(-1.0f / (0.001f * static_cast<float>(w.rate)));
    const float release = 1.0f - std::exp(-1.0f / (0.08f * static_cast<float>(w.rate)));
    float level = 0.0f;
    for (float& v : w.s) {
        const float a = std::fabs(v);
        level += (a > level ? attack : release) * (a - level);
        if (level > threshold) v *= std::pow(threshold / level, 1.0f - 1.0f / ratio);
    }
}

void normalise(Wave& w)
{
    const double power = gated_power(w);
    float peak = 0.0f;
    for (float v : w.s) peak = std::max(peak, std::fabs(v));
    if (power <= 0.0 || peak <= 0.0f) return;
    const float gain = std::min(loudness_target / static_cast<float>(std::sqrt(power)), peak_limit / peak);
    for (float& v : w.s) v *= gain;
}

std::vector<uint8_t> encode_wav_u8(const Wave& w)
{
    const auto header = riff::mono_pcm_header(static_cast<uint32_t>(w.rate), 8, static_cast<uint32_t>(w.s.size()));
    std::vector<uint8_t> b(header.begin(), header.end());
    for (float v : w.s) b.push_back(static_cast<uint8_t>(std::clamp(std::lround(v * 127.0f) + 128, 0L, 255L)));
    return b;
}

bool decode_wav_pcm16(const std::vector<uint8_t>& bytes, Wave& w, std::string& why)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        why = "not a RIFF WAVE file";
        return false;
    }
    bool have_format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = &bytes[at];
        const size_t size = std::min<size_t>(riff::get32(chunk + 4), bytes.size() - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            if (riff::get16(chunk + 8) != 1 || riff::get16(chunk + 10) != 1 || riff::get16(chunk + 22) != 16) {
                why = "not 16-bit mono PCM";
                return false;
            }
            w.rate = static_cast<int>(riff::get32(chunk + 12));
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && have_format) {
            w.s.resize(size / 2);
            for (size_t i = 0; i < w.s.size(); ++i)
                w.s[i] = static_cast<float>(static_cast<int16_t>(riff::get16(chunk + 8 + 2 * i))) / 32768.0f;
            return true;
        }
        at += 8 + size + (size & 1);
    }
    why = "no format and data chunks";
    return false;
}

}  // namespace art

namespace art {
namespace {

// The cookbook's shelf and peak share these: A, the cosine and the alpha.
struct Shape {
    double a, cw, alpha;
};

Shape shape(double hz, double q, double gain_db, int rate)
{
    const double w0 = 2 * std::numbers::pi * hz / rate;
    return {std::pow(10.0, gain_db / 40), std::cos(w0), std::sin(w0) / (2 * q)};
}

Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

// A comb of the room's diffuse tail, damped a little above the voice.
struct Comb {
    std::vector<float> line;
    size_t pos = 0;
    float feedback = 0, damped = 0;
    float run(float x)
    {
        const float out = line[pos];
        damped = 0.7f * out + 0.3f * damped;
        line[pos] = x + feedback * damped;
        pos = (pos + 1) % line.size();
        return out;
    }
};

struct AllPass {
    std::vector<float> line;
    size_t pos = 0;
    float run(float x)
    {
        const float delayed = line[pos];
        const float v = x + 0.6f * delayed;
        line[pos] = v;
        pos = (pos + 1) % line.size();
        return delayed - 0.6f * v;
    }
};

}  // namespace

float Biquad::run(float x)
{
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
}

Biquad peaking(double hz, double q, double gain_db, int rate)
{
    const Shape k = shape(hz, q, gain_db, rate);
    return normalised(1 + k.alpha * k.a, -2 * k.cw, 1 - k.alpha * k.a, 1 + k.alpha / k.a, -2 * k.cw, 1 - k.alpha / k.a);
}

Biquad low_shelf(double hz, double gain_db, int rate)
{
    const Shape k = shape(hz, std::sqrt(0.5), gain_db, rate);
    const double a = k.a, root = 2 * std::sqrt(a) * k.alpha;
    return normalised(a * ((a + 1) - (a - 1) * k.cw + root), 2 * a * ((a - 1) - (a + 1) * k.cw),
                      a * ((a + 1) - (a - 1) * k.cw - root), (a + 1) + (a - 1) * k.cw + root,
                      -2 * ((a - 1) + (a + 1) * k.cw), (a + 1) + (a - 1) * k.cw - root);
}

Biquad high_shelf(double hz, double gain_db, int rate)
{
    const Shape k = shape(hz, std::sqrt(0.5), gain_db, rate);
    const double a = k.a, root = 2 * std::sqrt(a) * k.alpha;
    return normalised(a * ((a + 1) + (a - 1) * k.cw + root), -2 * a * ((a - 1) + (a + 1) * k.cw),
                      a * ((a + 1) + (a - 1) * k.cw - root), (a + 1) - (a - 1) * k.cw + root,
                      2 * ((a - 1) - (a + 1) * k.cw), (a + 1) - (a - 1) * k.cw - root);
}

void add_room(Wave& w, double seconds, float wet)
{
    struct Reflection {
        double ms;
        float gain;
    };
    constexpr Reflection early[] = {{7.1, 0.45f}, {11.3, 0.35f}, {16.9, 0.28f}, {23.4, 0.2f}, {31.7, 0.14f}};
    constexpr double comb_ms[] = {29.7, 37.1, 41.1, 43.7};
    const size_t dry = w.s.size();
    w.s.resize(dry + static_cast<size_t>(seconds * w.rate), 0.0f);
    std::vector<Comb> combs;
    for (double ms : comb_ms) {
        Comb c;
        c.line.assign(static_cast<size_t>(ms * w.rate / 1000), 0.0f);
        c.feedback = static_cast<float>(std::pow(10.0, -3 * ms / 1000 / seconds));
        combs.push_back(c);
    }
    AllPass diffusers[2];
    diffusers[0].line.assign(static_cast<size_t>(0.005 * w.rate), 0.0f);
    diffusers[1].line.assign(static_cast<size_t>(0.0017 * w.rate), 0.0f);
    const std::vector<float> source(w.s.begin(), w.s.begin() + static_cast<std::ptrdiff_t>(dry));
    for (size_t i = 0; i < w.s.size(); ++i) {
        const float x = i < dry ? source[i] : 0.0f;
        float reflections = 0.0f;
        for (const Reflection& r : early) {
            const auto back = static_cast<size_t>(r.ms * w.rate / 1000);
            if (i >= back && i - back < dry) reflections += r.gain * source[i - back];
        }
        float tail = 0.0f;
        for (Comb& c : combs) tail += c.run(x);
        for (AllPass& a : diffusers) tail = a.run(tail);
        w.s[i] += wet * (reflections + 0.25f * tail);
    }
}

}  // namespace art
