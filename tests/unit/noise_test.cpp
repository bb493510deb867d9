#include <gtest/gtest.h>

#include <cmath>

#include "platform/dos.h"
#include "sound/noise.h"
#include "sound_helpers.h"

namespace {

using namespace kivo_test;

// Five long samples of constant levels 1, 2, 4, 8 and 16 (of 128), so the
// level heard tells which of them are playing.
void load_level_samples(const std::string& dir)
{
    for (int i = 0; i < 5; ++i) {
        const std::string path = dir + "/level" + std::to_string(i) + ".wav";
        write_bytes(path, wav_u8(8000, std::vector<uint8_t>(8000, static_cast<uint8_t>(128 + (1 << i)))));
        sounds[i] = DSMLoadSample(path.c_str(), 0);
        ASSERT_NE(sounds[i], nullptr);
    }
}

int16_t level(int sum)
{
    return static_cast<int16_t>(std::lrint(sum / 128.0 * 32767));
}

TEST(Noise, EffectsTakeTheVoicesInTurnAndTheFifthCutsOffTheFirst)
{
    const DSMCard c = card(4, 8000);
    ASSERT_EQ(DSMInit(&c), 0);
    DSMSetupVoices(4, 255);
    load_level_samples(make_temp_dir());
    chan = 0;
    std::vector<int> voices;
    const auto pcm = heard([&] {
        for (int i = 0; i < 5; ++i) {
            play_sound(i);
            voices.push_back(chan);
            dos::delay(10);
        }
    });
    EXPECT_EQ(voices, (std::vector<int>{1, 2, 3, 0, 1}));
    ASSERT_EQ(pcm.s.size(), 400u);
    const int expected[] = {1, 1 + 2, 1 + 2 + 4, 1 + 2 + 4 + 8, 2 + 4 + 8 + 16};
    for (int step = 0; step < 5; ++step) EXPECT_EQ(pcm.s[step * 80 + 40], level(expected[step])) << "after call " << step;

    close_sound();
    for (DSMInst* s : sounds) EXPECT_EQ(s, nullptr);
    const auto after = heard([] {
        play_sound(3);
        dos::delay(10);
    });
    EXPECT_EQ(chan, 2) << "the turn advances while the kit is stopped";
    EXPECT_TRUE(all_silent(after));
}

TEST(Noise, WithoutSoundCfgTheGameRunsSilent)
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
        for (int i = 0; i < sample_count; ++i) play_sound(i);
        DSMPoll();
        dos::delay(10);
    });
    EXPECT_TRUE(all_silent(pcm));
    close_sound();
}

}  // namespace
