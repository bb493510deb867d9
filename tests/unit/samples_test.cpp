// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the data set's sound effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/noise.h"
#include "support/kivo_run.h"
#include "support/wav.h"

namespace {

using namespace kivo_test;

// The mean power of the 20 ms windows within 20 dB of the loudest one.
double gated_power(const std::vector<uint8_t>& data, uint32_t rate)
{
    const size_t size = rate / 50;
    std::vector<double> windows;
    for (size_t at = 0; at + size <= data.size(); at += size) {
        double sum = 0;
        for (size_t i = at; i < at + size; ++i) sum += std::pow((data[i] - 128) / 128.0, 2);
        windows.push_back(sum / static_cast<double>(size));
    }
    const double loudest = *std::max_element(windows.begin(), windows.end());
    double total = 0;
    int n = 0;
    for (double p : windows)
        if (p >= loudest / 100) total += p, ++n;
    return total / n;
}

TEST(BuiltSamples, AreInTheAcceptedFormUnclippedAndOfSimilarLoudness)
{
    std::vector<double> loudness_db;
    for (const char* name : sound_names) {
        const std::vector<uint8_t> b = read_bytes(built_data_dir() + "/" + name);
        ASSERT_GE(b.size(), 44u) << name;
        const uint32_t rate = riff::get32(&b[24]), length = riff::get32(&b[40]);
        EXPECT_EQ(std::memcmp(&b[36], "data", 4), 0) << name;
        EXPECT_TRUE(rate == 11025 || rate == 22050) << name;
        EXPECT_LT(length, 32768u) << name;
        ASSERT_EQ(b.size(), 44 + length) << name;
        const std::vector<uint8_t> data(b.begin() + 44, b.end());
        EXPECT_LE(static_cast<double>(length) / rate, 2.0) << name;
        EXPECT_TRUE(std::none_of(data.begin(), data.end(), [](uint8_t v) { return v == 0 || v == 255; }))
            << name << " reaches full scale";
        loudness_db.push_back(10 * std::log10(gated_power(data, rate)));
    }
    const auto [quietest, loudest] = std::minmax_element(loudness_db.begin(), loudness_db.end());
    EXPECT_LT(*loudest - *quietest, 6.0) << "loudness spread in dB";
}

}  // namespace
