// SPDX-License-Identifier: GPL-2.0-or-later
// The ten sound effects and the SOUND.CFG that starts the sound kit.
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

#include "assets.h"
#include "canvas.h"
#include "platform/files/sound_cfg.h"
#include "platform/dsp/resample.h"
#include "synth.h"

extern char** environ;

namespace art {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int rate_high = 22050;
constexpr int rate_low = 11025;  // the fanfare, which is longer than 22050 Hz allows
constexpr size_t max_data_bytes = 32767;

Wave silence(double seconds, int rate = rate_high)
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

// A bell-like note: a few partials, the higher ones dying sooner.
Wave chime_note(double hz, double seconds)
{
    Wave w = silence(seconds);
    const double partials[][3] = {{1.0, 1.0, 0.25}, {2.0, 0.4, 0.12}, {3.0, 0.2, 0.06}, {4.2, 0.08, 0.03}};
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

// A brass note: a saw whose filter opens at the attack, with vibrato on
// longer notes.
Wave brass_note(double hz, double seconds, int rate)
{
    Wave w = silence(seconds, rate);
    Oscillator osc;
    LowPass filter;
    for (size_t i = 0; i < w.s.size(); ++i) {
        const double t = w.time(i);
        const double vibrato = t > 0.2 ? 1.0 + 0.006 * std::sin(two_pi * 5.5 * t) : 1.0;
        const double open = 3.0 + 4.0 * std::exp(-t / 0.05);
        const float v = filter.run(osc.saw(hz * vibrato, rate), hz * open, rate, 1.0f);
        w.s[i] = v * envelope(t, seconds, 0.015, 0.05);
    }
    return w;
}

// The winner: a short call of rising notes ending on a held C major chord.
Wave winning()
{
    struct Note {
        double at, hz, seconds;
    };
    const Note notes[] = {
        {0.00, 392.0, 0.13}, {0.15, 523.3, 0.13}, {0.30, 659.3, 0.13}, {0.45, 784.0, 0.30},
        {0.78, 659.3, 0.13}, {0.93, 784.0, 0.85}, {0.93, 659.3, 0.85}, {0.93, 523.3, 0.85},
    };
    Wave w = silence(0.0, rate_low);
    for (const Note& n : notes) mix_into(w, brass_note(n.hz, n.seconds, rate_low), n.at, 0.5f);
    return w;
}

// The file's bytes; none when it cannot be read, which the WAV decoder refuses.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The announcer: the HTS voice of Festival (CMU's US English "slt"), the most
// natural of the voices Debian packages; it speaks at 32 kHz.
constexpr const char* voice = "(voice_cmu_us_slt_arctic_hts)";
constexpr int voice_rate = 32000;

// Runs Festival's text2wave to speak the text of `text_path` into `path`;
// false with a message when it cannot.
bool run_festival(const std::string& text_path, const std::string& path)
{
    std::string args[] = {"text2wave", "-eval", voice, "-o", path, text_path};
    char* argv[std::size(args) + 1] = {};
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ);
    if (err != 0) {
        std::fprintf(stderr,
                     "kivo-mkdata: cannot run text2wave (%s); it speaks the colour names, install the "
                     "Debian packages festival and festvox-us-slt-hts\n",
                     std::strerror(err));
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kivo-mkdata: text2wave failed to speak %s\n", text_path.c_str());
        return false;
    }
    return true;
}

// The voice made an arcade announcer's: rumble off, a little more chest and
// a lot more presence, the sibilants softened, the level evened out hard,
// then a small hall around it.
void announce(Wave& w)
{
    HighPass rumble;
    Biquad chest = low_shelf(220.0, 3.0, w.rate);
    Biquad presence = peaking(2800.0, 0.9, 5.0, w.rate);
    Biquad sibilants = high_shelf(7000.0, -5.0, w.rate);
    for (float& v : w.s) v = sibilants.run(presence.run(chest.run(rumble.run(v, 90.0, w.rate))));
    trim(w, 0.01f);
    compress(w, 0.08f, 8.0f);
    add_room(w, 0.4, 0.3f);
    // At the sample's own level, the end of the tail that 8 bits cannot hold.
    normalise(w);
    trim(w, 1.0f / 256);
}

// "Red leads!" and the others, spoken by the announcer and brought into the
// sample form.
bool spoken(const std::string& colour, const std::string& dir, Wave& w)
{
    const std::string text_path = dir + "/.speech.txt", path = dir + "/.speech.wav";
    std::string words = colour + " leads!";
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    std::string why;
    Wave voiced;
    const bool ok = write_file(text_path, std::vector<uint8_t>(words.begin(), words.end())) &&
                    run_festival(text_path, path) && decode_wav_pcm16(read_file(path), voiced, why);
    std::error_code ec;
    std::filesystem::remove(text_path, ec);
    std::filesystem::remove(path, ec);
    if (!ok) {
        if (!why.empty()) std::fprintf(stderr, "kivo-mkdata: text2wave's output: %s\n", why.c_str());
        return false;
    }
    // Any other rate means Festival fell back on another voice.
    if (voiced.rate != voice_rate) {
        std::fprintf(stderr, "kivo-mkdata: text2wave spoke at %d Hz, not the HTS voice's %d Hz; install festvox-us-slt-hts\n",
                     voiced.rate, voice_rate);
        return false;
    }
    w.rate = rate_high;
    w.s.assign(resample::converted_length(voiced.s.size(), voice_rate, rate_high), 0.0f);
    if (!resample::convert(voiced.s.data(), voiced.s.size(), voice_rate, rate_high, w.s.data())) return false;
    announce(w);
    return true;
}

bool write_sample(const std::string& dir, const std::string& name, Wave w)
{
    normalise(w);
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
    if (!write_sample(dir, "speeding.WAV", speeding()) || !write_sample(dir, "dieing.wav", dieing()) ||
        !write_sample(dir, "ah-y-bas.wav", ah_y_bas()) || !write_sample(dir, "winning.wav", winning()))
        return false;
    for (const char* colour : {"red", "blue", "green", "yellow", "purple", "cyan"}) {
        Wave w;
        if (!spoken(colour, dir, w) || !write_sample(dir, std::string("g_") + colour + ".wav", w)) return false;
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
