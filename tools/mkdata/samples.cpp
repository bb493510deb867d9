// SPDX-License-Identifier: GPL-2.0-or-later
// The ten sound effects and the SOUND.CFG that starts the sound kit.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>

#include "announcer.h"
#include "assets.h"
#include "canvas.h"
#include "platform/files/sound_cfg.h"
#include "synth.h"

namespace art {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int rate = 22050;  // bright enough for the chime, the fanfare and the voice's consonants
constexpr size_t max_data_bytes = 32767;

// How loud each effect plays by its role, as loudness_db measures it, and how
// far its peaks may stand above that. The crash means a point for everyone
// and is the loudest; the round's start and the announcer come a few dB
// under it; the gap chime, heard many times a minute, 9 dB under it. One
// effect of each role may sound at once: the peaks of the crash, the chime,
// the sweep and the loudest of the announcer and the fanfare add up, at the
// mix's gain of 0.944, to 0.78 of full scale, under the output limiter's
// ceiling (0.891) with room for the dither and for what the conversion to
// the output's rate adds, so that the limiter never acts on them.
struct Level {
    double loudness, crest;
};
constexpr Level crash_level{-17.5, 7.0};
constexpr Level fanfare_level{-20.5, 8.0};
constexpr Level sweep_level{-21.5, 6.0};
constexpr Level announcer_level{-21.5, 9.0};
constexpr Level chime_level{-26.5, 8.0};

// A step and a half of the 8-bit form: below it, a sound is lost in the
// dither's noise, and is better silence.
constexpr float gate_threshold = 3.0f / 256;

Wave silence(double seconds)
{
    Wave w;
    w.rate = rate;
    w.s.assign(static_cast<size_t>(seconds * rate), 0.0f);
    return w;
}

double ease_out(double x)
{
    return 1.0 - (1.0 - x) * (1.0 - x);
}

// An engine revving up: a growling saw over a sub-octave square, its pitch and
// brightness rising together, with a little exhaust hiss.
Wave speeding()
{
    Wave w = silence(0.7);
    Oscillator body, sub;
    LowPass tone, hiss_band;
    Noise hiss;
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double t = w.time(i);
        const double hz = 70.0 + 260.0 * ease_out(t / w.seconds());
        const double firing = 0.8 + 0.2 * std::sin(two_pi * hz * 0.5 * t);
        float v = 0.6f * body.saw(hz, w.rate) + 0.35f * sub.square(hz * 0.5, w.rate);
        v = tone.run(v, 300.0 + 5.0 * hz, w.rate);
        v += 0.06f * hiss_band.run(hiss.next(), 2500.0, w.rate, 0.8f);
        w.s[i] = static_cast<float>(std::tanh(2.0 * v * firing)) * envelope(t, w.seconds(), 0.02, 0.12);
    }
    return w;
}

// A crash: a thump, a burst of noise that grows coarser as it dies, and a
// tone that falls away beneath it.
Wave dieing()
{
    Wave w = silence(0.9);
    Oscillator fall;
    LowPass grit;
    Noise noise;
    float held = 0.0f;
    double thump_phase = 0.0;
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double t = w.time(i);
        const auto hold = static_cast<size_t>(1 + 12 * t);  // sample and hold: the crunch
        if (i % hold == 0) held = noise.next();
        const double burst = std::exp(-t / 0.13);
        const double fall_hz = 520.0 * std::pow(60.0 / 520.0, t / w.seconds());
        const double fall_level = std::exp(-t / 0.35);
        thump_phase += (40.0 + 60.0 * std::exp(-t / 0.05)) / w.rate;
        const double thump = std::sin(two_pi * thump_phase) * std::exp(-t / 0.08);
        const double v = 0.7 * grit.run(held, 1800.0 + 4000.0 * burst, w.rate, 0.9f) * burst +
                         0.45 * fall.square(fall_hz, w.rate) * fall_level + 0.8 * thump;
        w.s[i] = static_cast<float>(std::tanh(1.6 * v)) * envelope(t, w.seconds(), 0.002, 0.1);
    }
    return w;
}

// A bell-like note: a few partials, the higher ones dying sooner, the top
// ones a glint of the strike.
Wave chime_note(double hz, double seconds)
{
    Wave w = silence(seconds);
    const double partials[][3] = {{1.0, 1.0, 0.25},  {2.0, 0.4, 0.12},  {3.0, 0.2, 0.06},
                                  {4.2, 0.08, 0.03}, {5.4, 0.05, 0.02}, {6.8, 0.035, 0.012}};
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double t = w.time(i);
        double v = 0.0;
        for (const auto& [ratio, level, decay] : partials)
            v += level * std::sin(two_pi * hz * ratio * t) * std::exp(-t / decay);
        w.s[i] = static_cast<float>(v) * envelope(t, seconds, 0.003, 0.05);
    }
    return w;
}

// The gap bonus: a bright rising fourth, B5 then E6.
Wave ah_y_bas()
{
    Wave w = silence(0.0);
    mix_into(w, chime_note(987.8, 0.16), 0.0);
    mix_into(w, chime_note(1318.5, 0.55), 0.09);
    return w;
}

// A brass note: a saw whose filter opens wide at the attack and stays open
// well above the note, with vibrato on longer notes.
Wave brass_note(double hz, double seconds)
{
    Wave w = silence(seconds);
    Oscillator osc;
    Biquad filter;
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double t = w.time(i);
        const double vibrato = t > 0.2 ? 1.0 + 0.006 * std::sin(two_pi * 5.5 * t) : 1.0;
        const double open = 4.0 + 8.0 * std::exp(-t / 0.06);
        if (i % 16 == 0) filter.retune(low_pass(std::min(hz * open, 9500.0), 1.1, w.rate));
        const float v = filter.run(osc.saw(hz * vibrato, w.rate));
        w.s[i] = v * envelope(t, seconds, 0.012, 0.05);
    }
    return w;
}

// The winner: a quick call of rising notes ending on a held C major chord,
// within the 1.48 s that 22,050 Hz allows.
Wave winning()
{
    struct Note {
        double at, hz, seconds;
    };
    const Note notes[] = {
        {0.00, 392.0, 0.11}, {0.12, 523.3, 0.11}, {0.24, 659.3, 0.11}, {0.36, 784.0, 0.24},
        {0.62, 659.3, 0.11}, {0.74, 784.0, 0.72}, {0.74, 659.3, 0.72}, {0.74, 523.3, 0.72},
    };
    Wave w = silence(0.0);
    for (const Note& n : notes) mix_into(w, brass_note(n.hz, n.seconds), n.at, 0.5f);
    return w;
}

bool write_sample(const std::string& dir, const std::string& name, Wave w, const Level& level)
{
    set_level(w, level.loudness, level.crest);
    gate(w, gate_threshold);
    if (w.s.size() > max_data_bytes) {
        std::fprintf(stderr, "kivo-mkdata: %s is %zu samples long, more than %zu\n", name.c_str(), w.s.size(),
                     max_data_bytes);
        return false;
    }
    return write_file(dir + "/" + name, encode_wav_u8(w));
}

}  // namespace

bool write_samples(const std::string& dir, const std::string&)
{
    if (!write_sample(dir, "speeding.WAV", speeding(), sweep_level) ||
        !write_sample(dir, "dieing.wav", dieing(), crash_level) ||
        !write_sample(dir, "ah-y-bas.wav", ah_y_bas(), chime_level) ||
        !write_sample(dir, "winning.wav", winning(), fanfare_level))
        return false;
    for (const char* colour : {"red", "blue", "green", "yellow", "purple", "cyan"}) {
        Wave w;
        if (!announcement(colour, dir, w) || !write_sample(dir, std::string("g_") + colour + ".wav", w, announcer_level))
            return false;
    }
    return true;
}

// The Sound Blaster 16 at 44100 Hz, on the settings the setup program offers
// first.
bool write_sound_cfg(const std::string& dir, const std::string&)
{
    const DSMCard card{4, 0, 0x220, 7, 1, 44100};
    uint8_t bytes[dsm_card_bytes];
    encode_card(card, bytes);
    return write_file(dir + "/SOUND.CFG", std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
}

}  // namespace art
