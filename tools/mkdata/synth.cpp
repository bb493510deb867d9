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

// Generates, filters, levels and encodes mono float sound, full scale being 1. The generators and
// filters are small objects that carry their state from one call to the next, so each voice or
// channel needs an object of its own, run once per sample in order. The processors work on a whole
// Wave in place, and some of them change its length. Levels come before the gate: set_level scales
// a sound to a measured loudness and a peak ceiling, after which gate's absolute threshold means
// something, and the exact zeros gate leaves are what encode_wav_u8 turns into undithered silence.
constexpr double two_pi = 2.0 * std::numbers::pi;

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
        // Only full windows count: at 22,050 Hz one is 441 samples, and a shorter remainder at the
        // end is dropped. A sound shorter than one window therefore measures as 0.
        if ((i + 1) % size == 0) {
            windows.push_back(sum / static_cast<double>(size));
            sum = 0.0;
        }
    }
    const double loudest = windows.empty() ? 0.0 : *std::max_element(windows.begin(), windows.end());
    double total = 0.0;
    int counted = 0;
    for (double p : windows) {
        // These are powers, so 20 dB down is a factor of 0.01. Pauses and long tails drop out here
        // and do not make a sound seem quieter than it is while it plays.
        if (p < loudest * 0.01) continue;
        total += p;
        ++counted;
    }
    return counted ? total / counted : 0.0;
}

// The mean of each sample's neighbourhood of `half` samples either side
// (fewer at the ends).
std::vector<float> moving_average(const std::vector<float>& x, size_t half)
{
    // Running sums make each mean a single subtraction, whatever `half` is. They are doubles so
    // that the difference of two large sums keeps its precision.
    std::vector<double> sum(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); ++i) sum[i + 1] = sum[i] + x[i];
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t from = i > half ? i - half : 0, to = std::min(x.size(), i + half + 1);
        out[i] = static_cast<float>((sum[to] - sum[from]) / static_cast<double>(to - from));
    }
    return out;
}

// Holds every sample within `ceiling`: the gain each sample needs, the least
// of it within 2 ms either side, averaged over the same 2 ms either side, so
// that it falls smoothly before a peak and is at most what the peak needs.
void limit_peaks(Wave& w, float ceiling)
{
    const auto half = static_cast<size_t>(0.002 * w.rate);
    const size_t n = w.s.size();
    std::vector<float> need(n);
    // A sample of 1.0 under a ceiling of 0.5 needs a gain of 0.5; one already under the ceiling
    // needs 1. The tiny floor avoids a division by zero on silent samples.
    for (size_t i = 0; i < n; ++i) need[i] = std::min(1.0f, ceiling / std::max(std::fabs(w.s[i]), 1e-9f));
    std::vector<float> least(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t from = i > half ? i - half : 0, to = std::min(n, i + half + 1);
        least[i] = *std::min_element(need.begin() + static_cast<std::ptrdiff_t>(from),
                                     need.begin() + static_cast<std::ptrdiff_t>(to));
    }
    // Every window of `least` averaged for a sample reaches that sample, so none of the values
    // averaged is above its own need, nor is their mean. Using different widths for the minimum
    // and the mean could break this.
    const std::vector<float> gain = moving_average(least, half);
    // The clamp only has rounding left to catch.
    for (size_t i = 0; i < n; ++i) w.s[i] = std::clamp(w.s[i] * gain[i], -ceiling, ceiling);
}

}  // namespace

void Oscillator::step(double hz, int rate)
{
    phase += hz / rate;
    // One subtraction is enough as long as hz stays below the rate.
    if (phase >= 1.0) phase -= 1.0;
}

float Oscillator::saw(double hz, int rate)
{
    const double dt = hz / rate;
    // The naive ramp drops by 2 where the phase wraps; poly_blep rounds that corner to reduce
    // aliasing. It needs the phase of the current sample, so step comes after.
    const double v = 2.0 * phase - 1.0 - poly_blep(phase, dt);
    step(hz, rate);
    return static_cast<float>(v);
}

float Oscillator::square(double hz, int rate)
{
    const double dt = hz / rate;
    // The phase shifted by half a cycle, which wraps where the square falls. The rise at 0 and the
    // fall at 0.5 thus get corrections of opposite sign.
    const double half = std::fmod(phase + 0.5, 1.0);
    const double v = (phase < 0.5 ? 1.0 : -1.0) + poly_blep(phase, dt) - poly_blep(half, dt);
    step(hz, rate);
    return static_cast<float>(v);
}

float Noise::next()
{
    // A xorshift generator. The state must not be zero, since zero would stay zero through all
    // three lines.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state) / 2147483648.0f - 1.0f;
}

float LowPass::run(float x, double cutoff_hz, int rate, float damping)
{
    // A state-variable filter, whose two states are the low and band outputs. The cap at a sixth
    // of the rate keeps f at or below 2 sin(pi/6) = 1, as this form becomes unstable when f grows
    // too large; at 22,050 Hz, cutoffs above 3675 Hz act as 3675. Less damping gives more
    // resonance at the cutoff.
    const float f = static_cast<float>(2.0 * std::sin(std::numbers::pi * std::min(cutoff_hz, rate / 6.0) / rate));
    low += f * band;
    const float high = x - low - damping * band;
    band += f * high;
    return low;
}

float HighPass::run(float x, double cutoff_hz, int rate)
{
    // For 120 Hz at 22,050 Hz this is about 0.967. With a constant input the difference x -
    // last_in is zero, so the output shrinks by this factor each sample.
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
    // Taking the smaller of the two ramps lets attack and release overlap in a short note without
    // a jump. With a length of 0.1 and a release of 0.05, t = 0.075 gives 0.5.
    if (t > length - release) e = std::min(e, (length - t) / release);
    return static_cast<float>(e);
}

void mix_into(Wave& dst, const Wave& src, double at, float gain)
{
    // The start is rounded down to a sample: 0.09 s at 22,050 Hz is 1984. Samples are added one
    // for one without resampling, so both waves must have the same rate, and `at` must not be
    // negative.
    const size_t start = static_cast<size_t>(at * dst.rate);
    if (dst.s.size() < start + src.s.size()) dst.s.resize(start + src.s.size(), 0.0f);
    for (size_t i = 0; i < src.s.size(); ++i) dst.s[start + i] += src.s[i] * gain;
}

void trim(Wave& w, float threshold)
{
    const auto loud = [threshold](float v) { return std::fabs(v) >= threshold; };
    const auto first = std::find_if(w.s.begin(), w.s.end(), loud);
    // base() of the reverse iterator points one past the last loud sample. When nothing is loud,
    // first is the end and last the beginning, which the test below catches.
    const auto last = std::find_if(w.s.rbegin(), w.s.rend(), loud).base();
    if (first >= last) {
        w.s.clear();
        return;
    }
    w.s = std::vector<float>(first, last);
    // A fade of 5 ms, or half the sound if that is shorter, so that the two fades never overlap.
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
        // What exceeds the threshold, in dB, is divided by the ratio. At four times the threshold
        // and a ratio of 2 the gain is (1/4)^0.5 = 0.5, which leaves twice the threshold: 12 dB
        // over becomes 6.
        if (level > threshold) v *= std::pow(threshold / level, 1.0f - 1.0f / ratio);
    }
}

void de_ess(Wave& w, float threshold, float ratio)
{
    // This band only steers the reduction; its output is not mixed into the sound.
    Biquad band = band_pass(6700.0, 1.7, w.rate);
    // What lies above 4.5 kHz as what the low-pass takes away, so that the
    // two parts add up to the sound itself whatever their phase.
    Biquad below = low_pass(4500.0, std::sqrt(0.5), w.rate);
    const float attack = 1.0f - std::exp(-1.0f / (0.0005f * static_cast<float>(w.rate)));
    const float release = 1.0f - std::exp(-1.0f / (0.03f * static_cast<float>(w.rate)));
    float level = 0.0f;
    for (float& v : w.s) {
        // Both filters run on every sample, even when nothing is reduced, to keep their histories
        // continuous. They must read v before it is changed below.
        const float a = std::fabs(band.run(v)), high = v - below.run(v);
        level += (a > level ? attack : release) * (a - level);
        if (level > threshold) v -= high * (1.0f - std::pow(threshold / level, 1.0f - 1.0f / ratio));
    }
}

double loudness_db(const Wave& w)
{
    // The floor gives -300 dB for silence instead of minus infinity.
    return 10.0 * std::log10(std::max(gated_power(w), 1e-30));
}

void set_level(Wave& w, double loudness, double crest)
{
    // Driven into the limiter harder until what comes out is as loud as asked.
    const std::vector<float> source = w.s;
    // The crest counts from the loudness: -17.5 dB with a crest of 7 puts the ceiling at -10.5 dB,
    // about 0.30.
    const auto ceiling = static_cast<float>(std::pow(10.0, (loudness + crest) / 20.0));
    double gain_db = loudness - loudness_db(w);
    for (int pass = 0; pass < 8; ++pass) {
        const auto gain = static_cast<float>(std::pow(10.0, gain_db / 20.0));
        // Each pass starts again from the untouched source, so that limiting does not pile up from
        // pass to pass.
        for (size_t i = 0; i < w.s.size(); ++i) w.s[i] = source[i] * gain;
        limit_peaks(w, ceiling);
        const double short_db = loudness - loudness_db(w);
        if (std::fabs(short_db) < 0.05) break;
        // The limiter takes loudness away, so the shortfall is added to the gain for the next try.
        // If eight passes do not come within 0.05 dB, the last result stands.
        gain_db += short_db;
    }
}

void gate(Wave& w, float threshold)
{
    const auto bridge = static_cast<size_t>(0.08 * w.rate), fade = static_cast<size_t>(0.005 * w.rate);
    const size_t n = w.s.size();
    // Open on what reaches the threshold, across the gaps between such
    // samples up to `bridge` long, and for `fade` around them...
    std::vector<float> open(n, 0.0f);
    // SIZE_MAX means that no loud sample has been met yet.
    size_t last_loud = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(w.s[i]) < threshold) continue;
        const size_t from = last_loud != SIZE_MAX && i - last_loud <= bridge ? last_loud : (i > fade ? i - fade : 0);
        std::fill(open.begin() + static_cast<std::ptrdiff_t>(from), open.begin() + static_cast<std::ptrdiff_t>(i) + 1, 1.0f);
        std::fill(open.begin() + static_cast<std::ptrdiff_t>(i), open.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + fade + 1)), 1.0f);
        last_loud = i;
    }
    // ...and faded over half of that, so that the fades fall where the sound
    // is below the threshold anyway.
    const std::vector<float> gain = moving_average(open, fade / 2);
    for (size_t i = 0; i < n; ++i) w.s[i] *= gain[i];
    const auto sounding = [](float v) { return v != 0.0f; };
    const auto first = std::find_if(w.s.begin(), w.s.end(), sounding);
    const auto last = std::find_if(w.s.rbegin(), w.s.rend(), sounding).base();
    // Only silence at the two ends is cut; zeros inside stay and keep the timing. A sound wholly
    // below the threshold ends up empty.
    w.s = first < last ? std::vector<float>(first, last) : std::vector<float>();
}

std::vector<uint8_t> encode_wav_u8(const Wave& w)
{
    // The noise's spectrum is |1 + a1 z^-1 + a2 z^-2 + a3 z^-3|^2: the
    // linear-prediction fit to the threshold of hearing (Terhardt's formula)
    // at 22,050 Hz. It lies 6-7 dB under the flat noise from 3 to 4 kHz and
    // 4-6 dB over it above 8 kHz, 1.8 dB more noise in all.
    constexpr double shaper[] = {-0.5313, 0.4561, 0.0827};
    const auto header = riff::mono_pcm_header(static_cast<uint32_t>(w.rate), 8, static_cast<uint32_t>(w.s.size()));
    std::vector<uint8_t> b(header.begin(), header.end());
    Noise dither;
    double past[3] = {};  // the errors of the last three samples, the latest first
    for (float v : w.s) {
        // Exact silence gets the midpoint byte without dither, and the error history is cleared so
        // that old noise does not leak into the next sound.
        if (v == 0.0f) {
            b.push_back(128);
            std::fill(std::begin(past), std::end(past), 0.0);
            continue;
        }
        const double wanted = v * 128.0 + shaper[0] * past[0] + shaper[1] * past[1] + shaper[2] * past[2];
        // The sum of two uniform values has a triangular distribution, here one step either way,
        // which keeps the noise's level from following the signal.
        const double triangular = 0.5 * (static_cast<double>(dither.next()) + dither.next());
        const double out = std::clamp(std::round(wanted + triangular), -128.0, 127.0);
        past[2] = past[1];
        past[1] = past[0];
        // Dither and rounding together err by at most 1 + 0.5 steps. The bound matters when the
        // output clips at full scale, where a larger error would be fed back into the samples that
        // follow.
        past[0] = std::clamp(out - wanted, -1.5, 1.5);
        b.push_back(static_cast<uint8_t>(out + 128.0));
    }
    return b;
}

// On failure `why` holds the reason, and w.rate may already have changed. The format chunk must
// come before the data chunk, and the first data chunk after it ends the reading.
bool decode_wav_pcm16(const std::vector<uint8_t>& bytes, Wave& w, std::string& why)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(&bytes[8], "WAVE", 4) != 0) {
        why = "not a RIFF WAVE file";
        return false;
    }
    bool have_format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = &bytes[at];
        // A chunk that claims more than the file holds is cut to what is left, so a truncated
        // recording still decodes. The loop condition keeps the subtraction from wrapping.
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
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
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
    // A is the square root of the amplitude gain, hence 40 and not 20. The filters apply it once
    // above and once below the fraction, or squared.
    return {std::pow(10.0, gain_db / 40), std::cos(w0), std::sin(w0) / (2 * q)};
}

// Dividing by a0 makes it 1, so that Biquad::run can leave it out.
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

// Passes all frequencies at equal strength but smears them in time: an impulse comes out as -0.6,
// then 0.64 one delay later, then ever smaller repeats. The 0.6 must be the same in both places
// for that to hold. `line` must not be empty.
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
    // The older value must move before the newer one overwrites it.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
}

// The gain at hz is A squared, so +6 dB about doubles it there. At 0 dB numerator and denominator
// are equal and the sound passes unchanged.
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

// Copies the coefficients and leaves the history alone, so a filter can be swept while it sounds,
// as brass_note does every 16 samples, without restarting from silence.
void Biquad::retune(const Biquad& other)
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    a1 = other.a1;
    a2 = other.a2;
}

// Passes a constant at gain 1. The gain at hz itself equals q: the square root of a half gives -3
// dB, and above 1 it resonates.
Biquad low_pass(double hz, double q, int rate)
{
    const Shape k = shape(hz, q, 0.0, rate);
    return normalised((1 - k.cw) / 2, 1 - k.cw, (1 - k.cw) / 2, 1 + k.alpha, -2 * k.cw, 1 - k.alpha);
}

// The gain is 1 at hz, and q is hz over the bandwidth, so 6700 Hz with 1.7 spans roughly 3900 Hz.
Biquad band_pass(double hz, double q, int rate)
{
    const Shape k = shape(hz, q, 0.0, rate);
    return normalised(k.alpha, 0, -k.alpha, 1 + k.alpha, -2 * k.cw, 1 - k.alpha);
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
    // Makes space for the tail to ring out past the end of the dry sound.
    w.s.resize(dry + static_cast<size_t>(seconds * w.rate), 0.0f);
    std::vector<Comb> combs;
    for (double ms : comb_ms) {
        Comb c;
        c.line.assign(static_cast<size_t>(ms * w.rate / 1000), 0.0f);
        // Chosen so that the loop falls 60 dB in `seconds`, which must be above zero. For 0.3 s
        // the 29.7 ms comb gets 10^-0.297, about 0.5, and some ten rounds bring it to a
        // thousandth.
        c.feedback = static_cast<float>(std::pow(10.0, -3 * ms / 1000 / seconds));
        combs.push_back(c);
    }
    AllPass diffusers[2];
    diffusers[0].line.assign(static_cast<size_t>(0.005 * w.rate), 0.0f);
    diffusers[1].line.assign(static_cast<size_t>(0.0017 * w.rate), 0.0f);
    // The loop adds into w.s, so reflections read from this copy; otherwise they would echo the
    // room's own output.
    const std::vector<float> source(w.s.begin(), w.s.begin() + static_cast<std::ptrdiff_t>(dry));
    for (size_t i = 0; i < w.s.size(); ++i) {
        const float x = i < dry ? source[i] : 0.0f;
        float reflections = 0.0f;
        for (const Reflection& r : early) {
            const auto back = static_cast<size_t>(r.ms * w.rate / 1000);
            // The first test keeps the unsigned difference from wrapping, the second keeps it
            // inside the dry sound.
            if (i >= back && i - back < dry) reflections += r.gain * source[i - back];
        }
        float tail = 0.0f;
        // The combs run side by side and are summed, hence the 0.25 below, while the all-passes
        // follow one another to thicken the echoes. They keep running on zeros after the dry sound
        // ends, which yields the tail.
        for (Comb& c : combs) tail += c.run(x);
        for (AllPass& a : diffusers) tail = a.run(tail);
        w.s[i] += wet * (reflections + 0.25f * tail);
    }
}

}  // namespace art
