// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the game's sound effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/dos/dos.h"
#include "sound/noise.h"
#include "sound_helpers.h"
#include "support/fresh_game.h"

namespace {

using namespace kivo_test;

// Each test starts with the kit stopped.
using Noise = FreshGame;

// Five long samples of constant levels 1, 2, 4, 8 and 16 (of 128), so the
// level heard tells which of them are playing.
void load_level_samples(const std::string& dir)
{
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir + "/level" + std::to_string(i) + ".wav";
        // Eight-bit WAV data is unsigned with silence at 128, so sample 3 holds 136, a level of 8.
        // At 44100 Hz, 8000 frames last about 181 ms, so no sample ends by itself within the 50 ms
        // the voices test listens.
        write_bytes(path, wav_u8(44100, std::vector<uint8_t>(8000, static_cast<uint8_t>(128 + (1 << i)))));
        sounds[i] = DSMLoadSample(path.c_str(), 0);
        // A fatal assertion returns from this helper only, and it has to return void for that.
        ASSERT_NE(sounds[i], nullptr);
    }
}

// What the output makes of the sum, under the mix's headroom.
int16_t level(int sum)
{
    // A sum of 15 is 15/128 of full scale, about 3840 before the headroom factor lowers it.
    return static_cast<int16_t>(std::lrint(sum / 128.0 * audio::headroom * 32767));
}

TEST_F(Noise, EffectsTakeTheVoicesInTurnAndTheFifthCutsOffTheFirst)
{
    const DSMCard c = card(4, 44100);
    ASSERT_EQ(DSMInit(&c), 0);
    DSMSetupVoices(4, 255);
    load_level_samples(make_temp_dir());
    std::vector<int> voices;
    const auto pcm = heard([&] {
        for (int i = 0; i < 5; ++i) {
            play_sound(i);
            voices.push_back(chan);
            dos::delay(10);
        }
    });
    // The turn moves on before a voice is used, so the first call lands on 1 and the fourth wraps
    // round to 0.
    EXPECT_EQ(voices, (std::vector<int>{1, 2, 3, 0, 1}));
    // Five waits of 10 ms at 44100 Hz make 5 x 441 frames.
    ASSERT_EQ(pcm.s.size(), 2205u);
    // Powers of two make each set of voices a different sum. The fifth sample replaces level 1 on
    // voice 1, which leaves 30 and not 31.
    const int expected[] = {1, 1 + 2, 1 + 2 + 4, 1 + 2 + 4 + 8, 2 + 4 + 8 + 16};
    // Frame 300 of each 441 lies well away from the moments when a voice starts.
    for (int step = 0; step < 5; ++step) EXPECT_NEAR(pcm.s[step * 441 + 300], level(expected[step]), 1) << "after call " << step;

    close_sound();
    for (DSMInst* s : sounds) EXPECT_EQ(s, nullptr);
    const auto after = heard([] {
        play_sound(3);
        dos::delay(10);
    });
    EXPECT_EQ(chan, 2) << "the turn advances while the kit is stopped";
    EXPECT_TRUE(all_silent(after));
}

double rms(const int16_t* s, size_t n)
{
    // Summed as double, since two full-scale squares would already overflow a 32-bit int. An n of
    // 0 would divide by zero.
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / static_cast<double>(n));
}

TEST_F(Noise, NoFourOfTheTenSamplesClipAndOneAloneKeepsItsLoudness)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(init_sound(), 0);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < sample_count; ++i) {
        SCOPED_TRACE(sound_names[i]);
        const auto pcm = heard([&] {
            play_sound(i);
            // The wait must outlast the sample by at least 200 frames, because the loudness below
            // is measured that far past its end.
            dos::delay(3000);
        });
        std::vector<int16_t> own(sounds[i]->Length);
        for (size_t k = 0; k < own.size(); ++k) own[k] = static_cast<int16_t>(std::lrint(sounds[i]->Data[k] * 32767));
        // A ratio of 1 gives 0 dB and -1 dB is a ratio of about 0.89. The 200 extra frames take in
        // sound that comes out a little late.
        const double db = 20 * std::log10(rms(pcm.s.data(), own.size() + 200) / rms(own.data(), own.size()));
        EXPECT_GT(db, -1.0) << "alone, as loud as at full level within 1 dB";
        EXPECT_LT(db, 0.01);
    }
    int combinations = 0;
    for (int a = 0; a < sample_count; ++a)
        for (int b = a + 1; b < sample_count; ++b)
            for (int c = b + 1; c < sample_count; ++c)
                for (int d = c + 1; d < sample_count; ++d, ++combinations) {
                    // With no wait between the calls the four start together, one on each voice,
                    // so their peaks can add up.
                    const auto pcm = heard([&] {
                        for (int k : {a, b, c, d}) play_sound(k);
                        dos::delay(2000);
                    });
                    const auto [low, high] = std::minmax_element(pcm.s.begin(), pcm.s.end());
                    ASSERT_GT(*low, -32767) << a << b << c << d;
                    ASSERT_LT(*high, 32767) << a << b << c << d;
                }
    // Ten samples taken four at a time give 210 sets, so a changed sample count shows here.
    EXPECT_EQ(combinations, 210);
    close_sound();
}

TEST_F(Noise, WithoutSoundCfgTheGameRunsSilent)
{
    const std::string dir = make_temp_dir();
    DataDir use(dir);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_sound(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please run SETUP.EXE to configure.\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kivo: to choose a sound card, run kivo-setup --output " + dir + "/SOUND.CFG\n")
        << "the data directory given holds the SOUND.CFG read";
    const auto pcm = heard([] {
        // The game plays its effects without asking whether init_sound succeeded, so these calls
        // must do no harm after a failed start.
        for (int i = 0; i < sample_count; ++i) play_sound(i);
        DSMPoll();
        dos::delay(10);
    });
    EXPECT_TRUE(all_silent(pcm));
    close_sound();
}

}  // namespace
