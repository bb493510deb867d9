// SPDX-License-Identifier: GPL-2.0-or-later
// The announcer's calls: Festival's speech, its melody and pace reshaped,
// and the voice made an arcade announcer's.
#include "announcer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "canvas.h"
#include "platform/dsp/resample.h"
#include "psola.h"

extern char** environ;

namespace art {
namespace {

constexpr int rate = 22050;

// The HTS voice of Festival (CMU's US English "slt"), the most natural of the
// voices Debian packages; it speaks at 32 kHz.
constexpr const char* voice = "(voice_cmu_us_slt_arctic_hts)";
constexpr int voice_rate = 32000;
// Once spoken, every speech sound on standard output: its name, where it
// ends in seconds, and its word ("0" for the pauses).
constexpr const char* list_sounds =
    "(set! tts_hooks (append tts_hooks (list (lambda (utt) (mapcar (lambda (s) (format t \"%s %f %s\\n\" "
    "(item.name s) (item.feat s \"end\") (item.feat s \"R:SylStructure.parent.parent.name\"))) "
    "(utt.relation.items utt 'Segment)) utt))))";

struct Sound {
    std::string name, word;
    double start = 0.0, end = 0.0;
};

// The file's bytes; none when it cannot be read, which the WAV decoder refuses.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs Festival's text2wave to speak the text of `text_path` into
// `wave_path`, the list of its sounds into `sounds_path`; false with a
// message when it cannot.
bool run_festival(const std::string& text_path, const std::string& wave_path, const std::string& sounds_path)
{
    std::string args[] = {"text2wave", "-eval", voice, "-eval", list_sounds, "-o", wave_path, text_path};
    char* argv[std::size(args) + 1] = {};
    for (size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sounds_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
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

std::vector<Sound> read_sounds(const std::string& path)
{
    std::vector<Sound> sounds;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Sound s;
        std::istringstream fields(line);
        if (!(fields >> s.name >> s.end >> s.word)) continue;
        s.start = sounds.empty() ? 0.0 : sounds.back().end;
        sounds.push_back(s);
    }
    return sounds;
}

// The times that shape the call: the colour's word and the end of its
// stressed vowel (the first, in each of the six), and the vowel of "leads".
struct Landmarks {
    double colour_start = 0.0, stress_end = 0.0, colour_end = 0.0, vowel_start = 0.0, vowel_end = 0.0;
};

bool is_vowel(const Sound& s)
{
    static const char* const vowels[] = {"aa", "ae", "ah", "ao", "aw", "ax", "axr", "ay", "eh", "el", "em",
                                         "en", "er", "ey", "ih", "iy", "ow", "oy", "uh", "uw"};
    return std::any_of(std::begin(vowels), std::end(vowels), [&](const char* v) { return s.name == v; });
}

bool find_landmarks(const std::vector<Sound>& sounds, Landmarks& at)
{
    const auto colour = std::find_if(sounds.begin(), sounds.end(), [](const Sound& s) { return s.word != "0"; });
    if (colour == sounds.end()) return false;
    const auto past = std::find_if(colour, sounds.end(), [&](const Sound& s) { return s.word != colour->word; });
    const auto stressed = std::find_if(colour, past, is_vowel);
    const auto vowel = std::find_if(past, sounds.end(), [](const Sound& s) { return s.name == "iy"; });
    if (stressed == past || vowel == sounds.end()) return false;
    at = {colour->start, stressed->end, (past - 1)->end, vowel->start, vowel->end};
    return true;
}

double semitones(double hz)
{
    return 12.0 * std::log2(hz / 100.0);
}

// The melody of an announcer's call, in semitones over the voice's own
// middle: the pitch climbs through the colour's stressed vowel to 9 above it
// and stays high to the end of the word, steps down to "leads" and falls
// through its vowel to 2 below, as an exclamation ends.
double call_melody(const Landmarks& at, double t)
{
    const std::pair<double, double> points[] = {
        {at.colour_start, 1.0}, {at.stress_end, 9.0}, {at.colour_end, 8.0}, {at.vowel_start, 6.0}, {at.vowel_end, -2.0},
    };
    if (t <= points[0].first) return points[0].second;
    for (size_t i = 1; i < std::size(points); ++i)
        if (t < points[i].first) {
            const auto& [t0, p0] = points[i - 1];
            const auto& [t1, p1] = points[i];
            return p0 + (p1 - p0) * (t - t0) / (t1 - t0);
        }
    return std::end(points)[-1].second;
}

// The pitch the synthesiser gave, in semitones, averaged over 80 ms: its
// melody without the small movements of each sound, which the call keeps.
struct SpokenMelody {
    const PitchTrack& pitch;
    double middle = 0.0;

    explicit SpokenMelody(const PitchTrack& p) : pitch(p)
    {
        std::vector<double> voiced;
        for (double hz : pitch.hz)
            if (hz > 0.0) voiced.push_back(semitones(hz));
        if (voiced.empty()) return;
        std::nth_element(voiced.begin(), voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2), voiced.end());
        middle = voiced[voiced.size() / 2];
    }

    double around(double t) const
    {
        double sum = 0.0;
        int n = 0;
        for (double u = t - 0.04; u <= t + 0.04; u += PitchTrack::step)
            if (const double hz = pitch.at(u); hz > 0.0) sum += semitones(hz), ++n;
        return n ? sum / n : middle;
    }
};

// The call's pace: the colour a little drawn out, "leads!" quick.
double call_pace(const Landmarks& at, double t)
{
    if (t >= at.colour_start && t < at.colour_end) return 1.05;
    return t >= at.colour_end ? 0.75 : 1.0;
}

// Festival's speech reshaped into the call.
Wave exclaimed(const Wave& speech, const Landmarks& at)
{
    const PitchTrack pitch = track_pitch(speech, 100.0, 400.0);
    const SpokenMelody spoken(pitch);
    Reshaping how;
    how.semitones = [&](double t) { return spoken.middle + call_melody(at, t) - spoken.around(t); };
    how.stretch = [&](double t) { return call_pace(at, t); };
    return reshape(speech, pitch, how);
}

// The voice made an arcade announcer's: rumble off, a little more chest and
// a lot more presence, the level evened out hard, the sibilants tamed, then
// a small hall around it.
void announce(Wave& w)
{
    HighPass rumble;
    Biquad chest = low_shelf(220.0, 3.0, w.rate);
    Biquad presence = peaking(2800.0, 0.9, 5.0, w.rate);
    for (float& v : w.s) v = presence.run(chest.run(rumble.run(v, 90.0, w.rate)));
    trim(w, 0.01f);
    compress(w, 0.08f, 8.0f);
    de_ess(w, 0.009f, 16.0f);
    add_room(w, 0.4, 0.3f);
}

}  // namespace

bool announcement(const std::string& colour, const std::string& dir, Wave& w)
{
    const std::string text_path = dir + "/.speech.txt", wave_path = dir + "/.speech.wav",
                      sounds_path = dir + "/.speech.sounds";
    std::string words = colour + " leads!";
    words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
    std::string why;
    Wave voiced;
    const bool ok = write_file(text_path, std::vector<uint8_t>(words.begin(), words.end())) &&
                    run_festival(text_path, wave_path, sounds_path) && decode_wav_pcm16(read_file(wave_path), voiced, why);
    const std::vector<Sound> sounds = read_sounds(sounds_path);
    std::error_code ec;
    for (const std::string& path : {text_path, wave_path, sounds_path}) std::filesystem::remove(path, ec);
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
    Landmarks at;
    if (!find_landmarks(sounds, at)) {
        std::fprintf(stderr, "kivo-mkdata: text2wave did not list the sounds of \"%s\"\n", words.c_str());
        return false;
    }
    Wave speech;
    speech.rate = rate;
    speech.s.assign(resample::converted_length(voiced.s.size(), voice_rate, rate), 0.0f);
    if (!resample::convert(voiced.s.data(), voiced.s.size(), voice_rate, rate, speech.s.data())) return false;
    w = exclaimed(speech, at);
    announce(w);
    return true;
}

}  // namespace art
