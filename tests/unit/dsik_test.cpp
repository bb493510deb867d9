// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the sound kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "platform/dos/dos.h"
#include "sound_helpers.h"
#include "support/fresh_game.h"

namespace {

using namespace kivo_test;

// Runs the sound kit through set-up, loading, conversion and playing, mostly by writing small WAV
// files, loading them and recording what comes out. ramp supplies repeating data bytes from 64 to
// 191, and a test may damage the WAV file built around them before it loads it. The kit is one
// shared machine that leaves its last error in DSMStatus: DSMInit has to come before
// DSMLoadSample, and DSMDone before the next start. Sound is judged from the frames that heard
// returns for the calls made inside it.
std::vector<uint8_t> ramp(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(64 + i % 128);
    return data;
}

// Offset 36 is the end of the 12-byte RIFF header and the format chunk's 8 + 16 bytes, so the new
// chunk lands just before the data chunk.
void insert_chunk_after_format(std::vector<uint8_t>& b)
{
    const uint8_t list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
    b.insert(b.begin() + 36, std::begin(list), std::end(list));
}

// Each test starts with the kit stopped.
using SoundKit = FreshGame;

struct LoadCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t offset;
    int status;  // 0: loads
};

// Byte positions are those of a plain 44-byte WAV header: format tag at 20, channels at 22, rate
// at 24, bits at 34, data length at 40. The 18-byte format chunk fails because its two extra bytes
// move the data chunk from 36 to 38; the length at 16 is itself not checked, as the second case
// shows.
TEST_F(SoundKit, LoadSampleAcceptsOnlyTheOneFormAndNamesEachFailure)
{
    const auto data = ramp(1000);
    // The data limit lies between 32767 and 32768 bytes. At 1 Hz the 1000 samples last 1000
    // seconds, over 44 million frames at 44100 Hz, which is refused for lack of memory; at
    // 0x7FFFFFFF Hz they come to less than one frame and still load.
    const LoadCase cases[] = {
        {"the accepted form", [](auto&) {}, 0, 0},
        {"unchecked fields hold anything",
         [](auto& b) { riff::put32(&b[4], 1), riff::put32(&b[16], 99), riff::put32(&b[28], 7), riff::put16(&b[32], 9); }, 0, 0},
        {"bytes after the data", [](auto& b) { b.insert(b.end(), 300, 0xAA); }, 0, 0},
        {"at an offset", [](auto& b) { b.insert(b.begin(), 100, 'x'); }, 100, 0},
        {"32767 data bytes", [](auto& b) { b = wav_u8(22050, std::vector<uint8_t>(32767, 128)); }, 0, 0},
        {"no data bytes", [](auto& b) { b = wav_u8(22050, {}); }, 0, 0},
        {"not RIFF", [](auto& b) { b[3] = 'X'; }, 0, DSM_ERR_FORMAT},
        {"not WAVE", [](auto& b) { b[8] = 'X'; }, 0, DSM_ERR_FORMAT},
        {"no fmt chunk first", [](auto& b) { b[12] = 'X'; }, 0, DSM_ERR_FORMAT},
        {"not PCM", [](auto& b) { riff::put16(&b[20], 3); }, 0, DSM_ERR_FORMAT},
        {"stereo", [](auto& b) { riff::put16(&b[22], 2); }, 0, DSM_ERR_FORMAT},
        {"16-bit", [](auto& b) { riff::put16(&b[34], 16); }, 0, DSM_ERR_FORMAT},
        {"a chunk between format and data", insert_chunk_after_format, 0, DSM_ERR_FORMAT},
        {"an 18-byte format chunk",
         [](auto& b) { riff::put32(&b[16], 18), b.insert(b.begin() + 36, 2, 0); }, 0, DSM_ERR_FORMAT},
        {"32768 data bytes", [](auto& b) { b = wav_u8(22050, std::vector<uint8_t>(32768, 128)); }, 0, DSM_ERR_DAMAGED},
        {"a huge data length", [](auto& b) { riff::put32(&b[40], 0xFFFFFFF0); }, 0, DSM_ERR_DAMAGED},
        {"data cut short", [](auto& b) { b.resize(b.size() - 1); }, 0, DSM_ERR_DAMAGED},
        {"header cut short", [](auto& b) { b.resize(43); }, 0, DSM_ERR_DAMAGED},
        {"an empty file", [](auto& b) { b.clear(); }, 0, DSM_ERR_DAMAGED},
        {"an offset past the end", [](auto&) {}, 5000, DSM_ERR_DAMAGED},
        {"a negative offset", [](auto&) {}, -1, DSM_ERR_DAMAGED},
        {"a rate of 0 Hz", [](auto& b) { riff::put32(&b[24], 0); }, 0, DSM_ERR_CARD_MEMORY},
        {"a rate far above any card's, which leaves next to nothing", [](auto& b) { riff::put32(&b[24], 0x7FFFFFFF); }, 0, 0},
        {"a rate beyond a signed int", [](auto& b) { riff::put32(&b[24], 0x80000000u); }, 0, DSM_ERR_CARD_MEMORY},
        {"a rate so low the sample would fill memory", [](auto& b) { riff::put32(&b[24], 1); }, 0, DSM_ERR_NO_MEMORY},
    };
    const DSMCard c = card(4, 22050);
    ASSERT_EQ(DSMInit(&c), 0);
    const std::string dir = make_temp_dir();
    for (const LoadCase& k : cases) {
        std::vector<uint8_t> bytes = wav_u8(22050, data);
        k.change(bytes);
        const std::string path = dir + "/sample.wav";
        ASSERT_TRUE(write_bytes(path, bytes));
        // Cleared so that a status left by the case before cannot pass for this one's.
        DSMStatus = 0;
        DSMInst* s = DSMLoadSample(path.c_str(), k.offset);
        if (k.status == 0) {
            ASSERT_NE(s, nullptr) << k.what << ", status " << DSMStatus;
        } else {
            EXPECT_EQ(s, nullptr) << k.what;
            EXPECT_EQ(DSMStatus, k.status) << k.what;
        }
        DSMFreeSample(s);
    }
    DSMLoadSample((dir + "/missing.wav").c_str(), 0);
    EXPECT_EQ(DSMStatus, DSM_ERR_NOT_FOUND);
    DSMDone();

    // The last case left an altered file. A good one is written back so that the stopped kit is
    // the one reason left for the failure.
    write_bytes(dir + "/sample.wav", wav_u8(22050, data));
    EXPECT_EQ(DSMLoadSample((dir + "/sample.wav").c_str(), 0), nullptr) << "the kit loads only while it runs";
    EXPECT_EQ(DSMStatus, DSM_ERR_CARD_MEMORY);
}

TEST_F(SoundKit, LoadedSampleIsConvertedToTheMixRate)
{
    const std::string path = make_temp_dir() + "/s.wav";
    write_bytes(path, wav_u8(11025, ramp(1000)));
    const DSMCard c = card(4, 44100);
    ASSERT_EQ(DSMInit(&c), 0);
    DSMInst* s = DSMLoadSample(path.c_str(), 0);
    ASSERT_NE(s, nullptr);
    // Going from 11025 Hz to 44100 Hz makes four frames of each, so 1000 become about 4000; the 40
    // allows 1 percent.
    EXPECT_NEAR(s->Length, 4000, 40);
    DSMFreeSample(s);
    DSMDone();
}

// The share of the energy of `s` above `hz`, in dB, through a Blackman-Harris
// window (side lobes 92 dB down).
double energy_above_db(const float* s, size_t n, int rate, double hz)
{
    std::vector<double> w(n);
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
        w[i] = s[i] * (0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a));
        // This energy is summed over time. By Parseval's theorem the squared bins divided by n add
        // up to the same, so above and total can be compared directly.
        total += w[i] * w[i];
    }
    double above = 0.0;
    // Starts at the first bin at or above hz: 5512.5 Hz with 4096 frames at 44100 Hz gives bin
    // 512.
    for (size_t k = static_cast<size_t>(std::ceil(hz * static_cast<double>(n) / rate)); k <= n / 2; ++k) {
        // The bin's phasor turns by a fixed step from one frame to the next.
        const double step = -2 * M_PI * static_cast<double>(k) / static_cast<double>(n);
        const double c = std::cos(step), sn = std::sin(step);
        double re = 0.0, im = 0.0, pr = 1.0, pi = 0.0;
        for (size_t i = 0; i < n; ++i) {
            re += w[i] * pr;
            im += w[i] * pi;
            // The new real part waits in next because the following line still needs the old pr.
            const double next = pr * c - pi * sn;
            pi = pr * sn + pi * c;
            pr = next;
        }
        // A real signal's spectrum is mirrored about n / 2, so each bin below it stands for two;
        // the middle bin is its own mirror and counts once.
        above += (k == n / 2 ? 1.0 : 2.0) * (re * re + im * im) / static_cast<double>(n);
    }
    // The 1e-30 keeps the logarithm finite when nothing lies above hz; the result is then -300 dB.
    return 10 * std::log10(above / total + 1e-30);
}

TEST_F(SoundKit, ConvertedSamplesKeepNothingAboveTheSourcesNyquistFrequency)
{
    const std::string path = make_temp_dir() + "/sine.wav";
    struct Case {
        uint16_t mix_rate;  // the output's own, or one the sample passes through
        double hz;
    };
    // The sines lie under the source's Nyquist frequency of 5512.5 Hz, so energy above it comes
    // from the conversion. 5000 Hz is the hardest: its nearest image is at 11025 - 5000 = 6025 Hz,
    // just over the limit.
    const Case cases[] = {{44100, 440.0}, {44100, 3000.0}, {44100, 5000.0}, {16000, 3000.0}, {16000, 5000.0}};
    for (const Case& k : cases) {
        const DSMCard c = card(4, k.mix_rate);
        ASSERT_EQ(DSMInit(&c), 0);
        std::vector<uint8_t> bytes(11025);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(std::lrint(128 + 100 * std::sin(2 * M_PI * k.hz * static_cast<double>(i) / 11025)));
        write_bytes(path, wav_u8(11025, bytes));
        DSMInst* s = DSMLoadSample(path.c_str(), 0);
        ASSERT_NE(s, nullptr);
        ASSERT_NEAR(s->Length, 44100, 4);
        // Takes 4096 frames from the middle of the one-second sample, clear of its start and end,
        // where the sine's sudden edge would spread energy over the spectrum.
        EXPECT_LT(energy_above_db(s->Data.get() + 18000, 4096, 44100, 11025 / 2.0), -70)
            << "a sine of " << k.hz << " Hz, mixed at " << k.mix_rate << " Hz";
        DSMFreeSample(s);
        DSMDone();
    }
}

TEST_F(SoundKit, ASampleIsHeardWhenItStartsWhateverTheMixRate)
{
    for (uint16_t rate : {uint16_t{8000}, uint16_t{16000}, uint16_t{22050}, uint16_t{44100}}) {
        const DSMCard c = card(4, rate);
        ASSERT_EQ(DSMInit(&c), 0);
        const std::string dir = make_temp_dir();
        // 129 is one step of 128 from the middle, about 256 of 32767, which stays under the
        // threshold of 1000 below; the click's 200 gives about 18431 and passes it.
        write_bytes(dir + "/hum.wav", wav_u8(rate, std::vector<uint8_t>(rate, 129)));  // a whole second, barely there
        write_bytes(dir + "/click.wav", wav_u8(rate, std::vector<uint8_t>(rate / 10, 200)));
        DSMInst* hum = DSMLoadSample((dir + "/hum.wav").c_str(), 0);
        DSMInst* click = DSMLoadSample((dir + "/click.wav").c_str(), 0);
        DSMSetupVoices(4, 255);
        const auto pcm = heard([&] {
            DSMPlaySample(0, hum);
            dos::delay(50);
            DSMPlaySample(1, click);
            dos::delay(100);
        });
        // If no frame is loud, loud is the end of the recording, at 150 ms, which fails the upper
        // bound.
        const auto loud = std::find_if(pcm.s.begin(), pcm.s.end(), [](int16_t v) { return std::abs(v) > 1000; });
        const double at_ms = 1000.0 * static_cast<double>(loud - pcm.s.begin()) / pcm.rate;
        EXPECT_GE(at_ms, 50.0) << rate << " Hz";
        EXPECT_LT(at_ms, 53.0) << rate << " Hz: no later than the limiter's look-ahead";
        DSMFreeSample(hum);
        DSMFreeSample(click);
        DSMDone();
    }
}

TEST_F(SoundKit, SetupIsReadFromTheFirstEightBytesOfSoundCfg)
{
    // Words are stored low byte first: 0x40, 0x02 is the port 0x240, and 0x44, 0xAC is 0xAC44,
    // which is 44100.
    const uint8_t record[] = {4, 0x5A, 0x40, 0x02, 10, 3, 0x44, 0xAC};
    struct Case {
        const char* what;
        size_t bytes;  // of record, then 0xEE beyond; SIZE_MAX: no file
        int result;
    };
    const Case cases[] = {
        {"missing", SIZE_MAX, 1}, {"empty", 0, 1}, {"7 bytes", 7, 1}, {"exactly 8 bytes", 8, 0}, {"12 bytes", 12, 0}};
    for (const Case& k : cases) {
        const std::string dir = make_temp_dir();
        if (k.bytes != SIZE_MAX) {
            std::vector<uint8_t> file(record, record + std::min<size_t>(k.bytes, 8));
            file.resize(k.bytes, 0xEE);
            write_bytes(dir + "/SOUND.CFG", file);
        }
        DataDir use(dir);
        // Filled with 9 so that a field DSMLoadSetup leaves unwritten shows.
        DSMCard got{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(DSMLoadSetup(&got), k.result) << k.what;
        if (k.result != 0) continue;
        EXPECT_EQ(got.CardID, 4);
        EXPECT_EQ(got.Flags, 0x5A);
        EXPECT_EQ(got.IOAddr, 0x240);
        EXPECT_EQ(got.IRQNum, 10);
        EXPECT_EQ(got.DRQNum, 3);
        EXPECT_EQ(got.MixRate, 44100);
    }
}

TEST_F(SoundKit, InitStartsTheOutputTheCardSelects)
{
    struct Case {
        uint8_t id;
        uint16_t rate;
        bool starts;
        int mix_rate;
    };
    // Cards 1 to 4 run at the rate given, and 0, 3999 and 60000, tried on two of them, are
    // refused. Cards 0, 5, 6 and 255 run at 44100 whatever rate stands beside them, even 7.
    const Case cases[] = {
        {0, 0, true, 44100},     {1, 22050, true, 22050}, {2, 8000, true, 8000}, {3, 16000, true, 16000},
        {4, 44100, true, 44100}, {5, 0, true, 44100},     {6, 0, true, 44100},   {255, 7, true, 44100},
        {1, 0, false, 0},        {4, 3999, false, 0},     {4, 60000, false, 0},
    };
    for (const Case& k : cases) {
        const DSMCard c = card(k.id, k.rate);
        ASSERT_EQ(DSMInit(&c) == 0, k.starts) << int{k.id} << " at " << k.rate;
        if (!k.starts) continue;
        EXPECT_EQ(audio::rate(), k.mix_rate) << int{k.id};
        EXPECT_NE(DSMInit(&c), 0) << "a second start while running";
        DSMDone();
        DSMDone();
    }
}

TEST_F(SoundKit, CallsWhileStoppedAreHarmless)
{
    const std::string path = make_temp_dir() + "/s.wav";
    write_bytes(path, wav_u8(22050, ramp(500)));
    const DSMCard c = card(4, 22050);
    ASSERT_EQ(DSMInit(&c), 0);
    // A sample outlives the kit that loaded it: this one is handed over again after DSMDone and
    // freed last.
    DSMInst* kept = DSMLoadSample(path.c_str(), 0);
    ASSERT_NE(kept, nullptr);
    DSMDone();
    const auto pcm = heard([&] {
        DSMPlaySample(1, reinterpret_cast<DSMInst*>(uintptr_t{0x10}));  // not looked at
        DSMPlaySample(1, kept);
        DSMPoll();
        dos::delay(20);
    });
    EXPECT_TRUE(all_silent(pcm));
    DSMFreeSample(kept);  // loaded before DSMDone
    DSMFreeSample(nullptr);
}

// Zero crossings in s[from, to).
int crossings(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int n = 0;
    // Zero counts as positive, so silence has no crossings.
    for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

TEST_F(SoundKit, EveryOutputCarriesTheSpeakerAndSoundingOnesTheSamples)
{
    const std::string path = make_temp_dir() + "/s.wav";
    write_bytes(path, wav_u8(44100, std::vector<uint8_t>(4410, 200)));
    struct Case {
        uint8_t id;
        uint16_t rate;
        bool sample_heard;
    };
    const Case cases[] = {{4, 44100, true}, {4, 16000, true}, {5, 0, true}, {0, 0, false}, {6, 0, false}, {255, 0, false}};
    for (const Case k : cases) {
        const DSMCard c = card(k.id, k.rate);
        ASSERT_EQ(DSMInit(&c), 0);
        DSMInst* s = DSMLoadSample(path.c_str(), 0);
        ASSERT_NE(s, nullptr) << "every output loads samples";
        DSMSetupVoices(4, 255);
        // At 44100 Hz the tone fills frames 0 to 4410, silence follows to 6615 and the sample to
        // 8820. The output runs late by the limiter's look-ahead, so the tone is still counted up
        // to 4500 and has gone by 4600.
        const auto pcm = heard([&] {
            dos::sound(10000);
            dos::delay(100);
            dos::nosound();
            dos::delay(50);
            DSMPlaySample(2, s);
            dos::delay(50);
        });
        DSMFreeSample(s);
        DSMDone();
        SCOPED_TRACE(std::to_string(k.id) + " at " + std::to_string(k.rate));
        ASSERT_EQ(pcm.rate, audio::output_rate());
        ASSERT_EQ(pcm.s.size(), 8820u);
        // A 10 kHz wave crosses zero 20000 times a second, so 4400 frames should show 1995
        // crossings.
        EXPECT_NEAR(crossings(pcm.s, 100, 4500), 4400 * 20000 / 44100, 2) << "a 10 kHz square wave, at the output's rate";
        EXPECT_TRUE(std::all_of(pcm.s.begin() + 4600, pcm.s.begin() + 6615, [](int16_t v) { return v == 0; }))
            << "the speaker stops";
        // 200 is 72 above the middle of 128, so full is 72 / 128 of 32767, or 18431, and 0.891 of
        // it is 1 dB less. Frame 7500 is 885 frames, about 20 ms, into a sample of 4410, well past
        // its start.
        const int full = static_cast<int>(std::lrint(72.0 / 128 * 32767));
        if (k.sample_heard) {
            EXPECT_GE(pcm.s[7500], full * 0.891) << "the sample plays, within 1 dB of its own level";
            EXPECT_LE(pcm.s[7500], full);
        } else {
            EXPECT_EQ(pcm.s[7500], 0) << "a silent kit";
        }
    }
}

}  // namespace
