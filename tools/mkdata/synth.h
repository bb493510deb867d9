// SPDX-License-Identifier: GPL-2.0-or-later
// Sound making for the game's samples: oscillators, filters, envelopes and
// the finishing steps that turn a wave into the game's 8-bit WAV form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Wave {
    int rate = 22050;
    std::vector<float> s;

    double seconds() const { return static_cast<double>(s.size()) / rate; }
    double time(size_t i) const { return static_cast<double>(i) / rate; }
};

// A sawtooth and a square wave whose edges are smoothed to the sample rate,
// so that high notes do not alias. Advance with the frequency of each frame.
struct Oscillator {
    double phase = 0.0;
    float saw(double hz, int rate);
    float square(double hz, int rate);

private:
    void step(double hz, int rate);
};

// The same numbers on every run.
struct Noise {
    uint32_t state = 0x2545F491u;
    float next();  // -1 to 1
};

// A resonant two-pole low-pass (state-variable form).
struct LowPass {
    float low = 0.0f, band = 0.0f;
    float run(float x, double cutoff_hz, int rate, float damping = 1.2f);
};

// A one-pole high-pass, to keep rumble and offset out of 8-bit samples.
struct HighPass {
    float last_in = 0.0f, last_out = 0.0f;
    float run(float x, double cutoff_hz, int rate);
};

// A second-order section of the audio EQ cookbook (Robert Bristow-Johnson):
// a peak or a shelf of `gain_db` at `hz`.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float run(float x);
    // Takes the response of `other`, keeping what passed, for a filter that sweeps.
    void retune(const Biquad& other);
};
Biquad peaking(double hz, double q, double gain_db, int rate);
Biquad low_shelf(double hz, double gain_db, int rate);
Biquad high_shelf(double hz, double gain_db, int rate);
// A band-pass of 0 dB at `hz`, `hz` / `q` wide; a resonant low-pass.
Biquad band_pass(double hz, double q, int rate);
Biquad low_pass(double hz, double q, int rate);

// A small room around the sound: a few early reflections and a short
// diffuse tail (`seconds` to die away by 60 dB), mixed in at `wet`. The wave
// grows by the tail.
void add_room(Wave& w, double seconds, float wet);

// 0 to 1 in `attack` seconds, 1 until `release` seconds before `length`, then to 0.
float envelope(double t, double length, double attack, double release);

// Adds `src`, starting `at` seconds into `dst` (which grows to fit).
void mix_into(Wave& dst, const Wave& src, double at, float gain = 1.0f);

// Cuts the near-silence off both ends and fades the cut edges.
void trim(Wave& w, float threshold);

// Evens out the level above `threshold` (of full scale) by `ratio`, so that
// speech, whose peaks stand far above its body, can be as loud as the rest.
void compress(Wave& w, float threshold, float ratio);

// A de-esser: where the 5-9 kHz band rises above `threshold` (of full
// scale), everything above 4.5 kHz is turned down by `ratio`, so that the
// sibilants lose their edge while the vowels keep their presence.
void de_ess(Wave& w, float threshold, float ratio);

// The loudness of the wave in dB of full scale: the mean power of its 20 ms
// windows within 20 dB of the loudest, after a high-pass that stands in for
// the ear's weak bass.
double loudness_db(const Wave& w);

// Scales to `loudness` (dB of full scale, as loudness_db measures) and holds
// every peak within `crest` dB above it with a look-ahead limiter, so that the
// peaks of the samples that may sound together add up to a known level.
void set_level(Wave& w, double loudness, double crest);

// Silences what stays below `threshold` (of full scale) for more than 80 ms,
// and the ends before and after the sound, fading in and out over a few
// milliseconds, so that the quiet parts, where 8 bits hold only their own
// noise, are true silence; the silence at either end is cut off.
void gate(Wave& w, float threshold);

// The game's sample form: RIFF WAVE, 16-byte fmt chunk, 8-bit unsigned mono
// PCM, the data chunk at offset 36. Quantised with triangular dither from a
// fixed seed and an error-feedback noise shaper that moves the noise out of
// the 2-5 kHz band, where the ear hears best, towards the top of a 22,050 Hz
// sample; silence stays exact silence.
std::vector<uint8_t> encode_wav_u8(const Wave& w);

// A RIFF WAVE of 16-bit mono PCM, such as espeak-ng writes; false when the
// file is not of that kind.
bool decode_wav_pcm16(const std::vector<uint8_t>& bytes, Wave& w, std::string& why);

}  // namespace art
