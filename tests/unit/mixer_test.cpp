// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the mixer and the limiter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/dsp/limiter.h"
#include "platform/dsp/mixer.h"

namespace {

// Renders the next frames into a buffer of silence, one float to a frame. The mix keeps its
// position, so a second call goes on where the first one stopped.
std::vector<float> mixed(mixer::Mix& mix, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    mixer::render(mix, out.data(), frames);
    return out;
}

TEST(Mixer, TwoSamplesAddUpUntilEachEnds)
{
    // The values are multiples of 1/8, which floats add exactly, so the sums can be compared
    // without a tolerance. The first three frames overlap, as in 0.5 + 0.25 = 0.75, then b plays
    // alone, then silence follows.
    const std::vector<float> a = {0.5f, -0.25f, 0.125f};
    const std::vector<float> b = {0.25f, 0.25f, 0.25f, 0.25f, -1.0f};
    mixer::Mix mix;
    mix.rate = 8000;
    mixer::start(mix, 0, a.data(), static_cast<uint32_t>(a.size()));
    mixer::start(mix, 3, b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(mixed(mix, 7), (std::vector<float>{0.75f, 0.0f, 0.375f, 0.25f, -1.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(mixer::idle(mix)) << "both played once";
}

TEST(Mixer, AmplificationScalesEveryVoice)
{
    const std::vector<float> loud = {0.8f, -0.8f};
    mixer::Mix mix;
    mix.rate = 8000;
    // Two voices at 0.8 sum to 1.6, and the gain brings that to about 0.803, the same as scaling
    // each voice by itself.
    mix.gain = 128.0f / 255.0f;
    mixer::start(mix, 1, loud.data(), 2);
    mixer::start(mix, 2, loud.data(), 2);
    const std::vector<float> out = mixed(mix, 2);
    EXPECT_FLOAT_EQ(out[0], 2 * 0.8f * 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(out[1], -2 * 0.8f * 128.0f / 255.0f);
}

TEST(Mixer, ANewSampleOnAVoiceCutsOffTheOneBefore)
{
    const std::vector<float> first(100, 0.5f), second = {-0.5f, -0.5f};
    mixer::Mix mix;
    mix.rate = 8000;
    mixer::start(mix, 2, first.data(), 100);
    // One frame is played first, so 99 frames of the old sample remain. They must neither mix with
    // the new one nor come back once it ends.
    mixed(mix, 1);
    mixer::start(mix, 2, second.data(), 2);
    EXPECT_EQ(mixed(mix, 4), (std::vector<float>{-0.5f, -0.5f, 0.0f, 0.0f}));
}

// The limiter's output for `in`, run through in pieces of `piece` frames.
std::vector<float> limited(const std::vector<float>& in, int rate, int piece = 100)
{
    // One limiter serves all the pieces, so its delay and gain carry over from piece to piece. The
    // last piece may be shorter: 30000 frames in pieces of 333 leave 30.
    limiter::Limiter l;
    limiter::setup(l, rate);
    std::vector<float> out = in;
    for (size_t at = 0; at < out.size(); at += static_cast<size_t>(piece))
        limiter::run(l, out.data() + at, static_cast<int>(std::min<size_t>(piece, out.size() - at)));
    return out;
}

TEST(Limiter, AMixUnderTheCeilingPassesUnchangedOnlyLate)
{
    const int rate = 44100;
    std::vector<float> in(4000);
    // A peak of 0.85 stays below the ceiling, so the gain never leaves one and the delayed samples
    // can be compared bit for bit.
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.85f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    // Set up only to read its delay, 44100 * 0.002 = 88.2 cut to 88; the sound runs through the
    // limiter inside limited.
    limiter::Limiter l;
    limiter::setup(l, rate);
    const std::vector<float> out = limited(in, rate);
    EXPECT_EQ(l.lookahead, 88) << "2 ms";
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], i < 88 ? 0.0f : in[i - 88]) << i;
}

TEST(Limiter, NoFrameLeavesAboveTheCeiling)
{
    struct Case {
        const char* what;
        float (*wave)(size_t i);
    };
    const Case cases[] = {
        {"four full voices in phase", [](size_t i) { return 4.0f * static_cast<float>(std::sin(0.02 * static_cast<double>(i))); }},
        {"a square wave at four times full scale", [](size_t i) { return (i / 37) % 2 ? 4.0f : -4.0f; }},
        {"single-frame spikes", [](size_t i) { return i % 500 == 250 ? 10.0f : 0.1f; }},
        {"noise piling up", [](size_t i) {
             // The unsigned product wraps, which gives the same noise on each run. Its top 24 bits
             // divided by 8388608 span 0 to 2, shifted to -1 to 1, and the loudness climbs from 1
             // to nearly 4 over 3000 frames before dropping back.
             const uint32_t h = static_cast<uint32_t>(i) * 2654435761u;
             return (static_cast<float>(h >> 8) / 8388608.0f - 1.0f) * (1.0f + 3.0f * static_cast<float>(i % 3000) / 3000.0f);
         }},
    };
    for (const Case& c : cases)
        for (int rate : {8000, 44100, 48000}) {
            std::vector<float> in(30000);
            for (size_t i = 0; i < in.size(); ++i) in[i] = c.wave(i);
            const std::vector<float> out = limited(in, rate, 333);
            float peak = 0.0f;
            for (float v : out) peak = std::max(peak, std::fabs(v));
            // The slight excess allowed is for float rounding. The lower bound that follows keeps
            // a limiter that merely mutes from passing.
            EXPECT_LE(peak, limiter::ceiling * 1.0001f) << c.what << " at " << rate;
            EXPECT_GT(peak, limiter::ceiling * 0.9f) << c.what << " at " << rate << ": not turned down too far";
        }
}

TEST(Limiter, TheGainGlidesDownBeforeAPeakAndBackAfterIt)
{
    // A steady level, three times too loud for a while, then steady again: the
    // gain is what came out over what went in.
    const int rate = 44100;
    // The input is never zero, so dividing the output by it gives the gain at each frame.
    std::vector<float> in(2 * rate, 0.5f);
    std::fill(in.begin() + 10000, in.begin() + 12000, 1.5f);
    const std::vector<float> out = limited(in, rate);
    limiter::Limiter l;
    limiter::setup(l, rate);
    const int late = l.lookahead;
    double steepest = 0.0, previous = 1.0;
    // Earlier outputs are the delay's silence and belong to no input frame.
    for (size_t i = static_cast<size_t>(late); i < out.size(); ++i) {
        const double gain = out[i] / in[i - static_cast<size_t>(late)];
        steepest = std::max(steepest, std::fabs(gain - previous));
        previous = gain;
    }
    // Even a fall from 1 to 0 spread over 88 + 1 frames takes steps of 1/89, about 0.011, so a
    // larger change would be a jump.
    EXPECT_LE(steepest, 1.0 / (late + 1) + 1e-6) << "no step in the gain";
    EXPECT_NEAR(out[11000 + static_cast<size_t>(late)], limiter::ceiling, 1e-4) << "the loud stretch at the ceiling";
    // Fifty frames after the loud stretch the input is 0.5 again, so an output below 0.45 means
    // the gain is still under 0.9.
    EXPECT_LT(out[12000 + static_cast<size_t>(late) + 50], 0.45f) << "recovering, not jumping back";
    EXPECT_FLOAT_EQ(out.back(), 0.5f) << "back to full gain";
}

}  // namespace
