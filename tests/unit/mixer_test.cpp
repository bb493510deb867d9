#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/mixer.h"

namespace {

int16_t pcm(float v)
{
    return static_cast<int16_t>(std::lrint(v * 32767.0f));
}

TEST(Mixer, TwoSamplesAddUpUntilEachEnds)
{
    const std::vector<float> a = {0.5f, -0.25f, 0.125f};
    const std::vector<float> b = {0.25f, 0.25f, 0.25f, 0.25f, -1.0f};
    mixer::Mix mix;
    mix.rate = 8000;
    mixer::start(mix, 0, a.data(), static_cast<uint32_t>(a.size()));
    mixer::start(mix, 3, b.data(), static_cast<uint32_t>(b.size()));
    std::vector<int16_t> out(7, 99);
    mixer::render(mix, out.data(), 7);
    EXPECT_EQ(out, (std::vector<int16_t>{pcm(0.75f), 0, pcm(0.375f), pcm(0.25f), pcm(-1.0f), 0, 0}));
    EXPECT_TRUE(mixer::idle(mix)) << "both played once";
}

TEST(Mixer, AmplificationScalesAndTheSumSaturates)
{
    const std::vector<float> loud = {0.8f, -0.8f};
    mixer::Mix mix;
    mix.rate = 8000;
    mix.gain = 128.0f / 255.0f;
    mixer::start(mix, 1, loud.data(), 2);
    std::vector<int16_t> out(2);
    mixer::render(mix, out.data(), 2);
    EXPECT_EQ(out[0], pcm(0.8f * 128.0f / 255.0f));

    mix.gain = 1.0f;
    mixer::start(mix, 1, loud.data(), 2);
    mixer::start(mix, 2, loud.data(), 2);
    mixer::render(mix, out.data(), 2);
    EXPECT_EQ(out, (std::vector<int16_t>{32767, -32767})) << "clamped, not wrapped";
}

TEST(Mixer, ANewSampleOnAVoiceCutsOffTheOneBefore)
{
    const std::vector<float> first(100, 0.5f), second = {-0.5f, -0.5f};
    mixer::Mix mix;
    mix.rate = 8000;
    mixer::start(mix, 2, first.data(), 100);
    std::vector<int16_t> out(4);
    mixer::render(mix, out.data(), 1);
    mixer::start(mix, 2, second.data(), 2);
    mixer::render(mix, out.data(), 4);
    EXPECT_EQ(out, (std::vector<int16_t>{pcm(-0.5f), pcm(-0.5f), 0, 0}));
}

}  // namespace
