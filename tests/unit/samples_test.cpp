// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the data set's sound effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/devices/audio.h"
#include "platform/dsp/limiter.h"
#include "support/kivo_run.h"
#include "support/wav.h"

namespace {

using namespace kivo_test;

struct Sample {
    uint32_t rate = 0;
    std::vector<uint8_t> data;
};

Sample built_sample(const std::string& name)
{
    const std::vector<uint8_t> b = read_bytes(built_data_dir() + "/" + name);
    Sample s;
    if (b.size() < 44) return s;
    s.rate = riff::get32(&b[24]);
    s.data.assign(b.begin() + 44, b.end());
    return s;
}

// The loudness the data set balances its effects by, in dB of full scale:
// the mean power of the 20 ms windows within 20 dB of the loudest one, after
// a one-pole high-pass at 120 Hz that stands in for the ear's weak bass.
double loudness_db(const Sample& s)
{
    const double a = 1.0 / (1.0 + 2 * M_PI * 120.0 / s.rate);
    double last_in = 0.0, last_out = 0.0, sum = 0.0;
    const size_t size = s.rate / 50;
    std::vector<double> windows;
    for (size_t i = 0; i < s.data.size(); ++i) {
        const double v = (s.data[i] - 128) / 128.0;
        last_out = a * (last_out + v - last_in);
        last_in = v;
        sum += last_out * last_out;
        if ((i + 1) % size == 0) windows.push_back(sum / static_cast<double>(size)), sum = 0.0;
    }
    const double loudest = *std::max_element(windows.begin(), windows.end());
    double total = 0.0;
    int n = 0;
    for (double p : windows)
        if (p >= loudest / 100) total += p, ++n;
    return 10 * std::log10(total / n);
}

double peak(const Sample& s)
{
    int highest = 0;
    for (uint8_t v : s.data) highest = std::max(highest, std::abs(v - 128));
    return highest / 128.0;
}

TEST(BuiltSamples, AreInTheAcceptedFormAt22050HzAndUnclipped)
{
    for (const char* name : sample_names) {
        const std::vector<uint8_t> b = read_bytes(built_data_dir() + "/" + name);
        ASSERT_GE(b.size(), 44u) << name;
        const uint32_t rate = riff::get32(&b[24]), length = riff::get32(&b[40]);
        EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0) << name;
        EXPECT_EQ(rate, 22050u) << name << ": bright up to 11 kHz";
        EXPECT_LT(length, 32768u) << name;
        ASSERT_EQ(b.size(), 44 + length) << name;
        EXPECT_TRUE(std::none_of(b.begin() + 44, b.end(), [](uint8_t v) { return v == 0 || v == 255; }))
            << name << " reaches full scale";
    }
}

TEST(BuiltSamples, AreAsLoudAsTheirRolesAsk)
{
    // dB under the crash, which means a point for everyone and is the
    // loudest: the round's start, the announcer and the fanfare a few dB, the
    // gap chime, heard many times a minute, 8 to 10.
    struct Role {
        const char* name;
        double least_under, most_under;
    };
    const Role roles[] = {
        {"speeding.WAV", 2, 6}, {"ah-y-bas.wav", 8, 10}, {"g_red.wav", 2, 6},    {"g_blue.wav", 2, 6},
        {"g_green.wav", 2, 6},  {"g_yellow.wav", 2, 6}, {"g_purple.wav", 2, 6}, {"g_cyan.wav", 2, 6},
        {"winning.wav", 2, 6},
    };
    const Sample crash = built_sample("dieing.wav");
    ASSERT_FALSE(crash.data.empty());
    const double crash_db = loudness_db(crash);
    std::vector<double> announcers;
    for (const Role& r : roles) {
        const Sample s = built_sample(r.name);
        ASSERT_FALSE(s.data.empty()) << r.name;
        const double db = loudness_db(s), under = crash_db - db;
        EXPECT_GE(under, r.least_under) << r.name << " at " << db << " dB, the crash at " << crash_db;
        EXPECT_LE(under, r.most_under) << r.name << " at " << db << " dB, the crash at " << crash_db;
        if (std::strncmp(r.name, "g_", 2) == 0) announcers.push_back(db);
    }
    const auto [quietest, loudest] = std::minmax_element(announcers.begin(), announcers.end());
    EXPECT_LT(*loudest - *quietest, 1.0) << "every colour announced alike";
}

TEST(BuiltSamples, AreSilentWhereNothingSounds)
{
    // Farther than 50 ms from anything of 3 steps or more, a sample could
    // hold only the noise of its 8 bits: it holds silence there.
    for (const char* name : sample_names) {
        const Sample s = built_sample(name);
        const size_t reach = s.rate / 20;
        size_t last_sound = SIZE_MAX, noise = 0;
        std::vector<size_t> next_sound(s.data.size() + 1, SIZE_MAX);
        for (size_t i = s.data.size(); i-- > 0;) next_sound[i] = std::abs(s.data[i] - 128) >= 3 ? i : next_sound[i + 1];
        for (size_t i = 0; i < s.data.size(); ++i) {
            if (std::abs(s.data[i] - 128) >= 3) last_sound = i;
            const bool far_before = last_sound == SIZE_MAX || i - last_sound > reach;
            const bool far_after = next_sound[i] == SIZE_MAX || next_sound[i] - i > reach;
            noise += far_before && far_after && s.data[i] != 128;
        }
        EXPECT_EQ(noise, 0u) << name;
    }
}

TEST(BuiltSamples, OneOfEachRoleTogetherStaysUnderTheLimiter)
{
    // The crash, the chime, the sweep and the loudest of the rest (the
    // announcer and the fanfare), their peaks meeting: the limiter is a
    // safety for crashes piling up, not part of the mix.
    double rest = 0.0;
    for (const char* name : {"g_red.wav", "g_blue.wav", "g_green.wav", "g_yellow.wav", "g_purple.wav", "g_cyan.wav",
                             "winning.wav"})
        rest = std::max(rest, peak(built_sample(name)));
    const double sum = peak(built_sample("dieing.wav")) + peak(built_sample("ah-y-bas.wav")) +
                       peak(built_sample("speeding.WAV")) + rest;
    EXPECT_LT(sum * audio::headroom, limiter::ceiling);
}

}  // namespace
