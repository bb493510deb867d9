// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the PC speaker's tones on the output's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "platform/dsp/speaker.h"

namespace {

constexpr int rate = 48000;
constexpr uint64_t beep = rate / 10;  // 100 ms

struct Tone {
    uint64_t start = 0, end = 0;
    unsigned hz = 0;
};

std::ostream& operator<<(std::ostream& os, const std::vector<Tone>& tones)
{
    for (const Tone& t : tones) os << "[" << t.hz << " Hz from " << t.start << " to " << t.end << "]";
    return os;
}

// The band-limited edge puts a frame on zero now and then, so a tone is a
// stretch without two zero frames in a row; its ends are known to a frame.
bool same(const std::vector<Tone>& a, const std::vector<Tone>& b)
{
    const auto near = [](uint64_t x, uint64_t y) { return std::llabs(static_cast<long long>(x - y)) <= 1; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const Tone& x, const Tone& y) {
        return x.hz == y.hz && near(x.start, y.start) && near(x.end, y.end);
    });
}

// The tones in `frames`, each with its pitch to the nearest 100 Hz.
std::vector<Tone> tones_in(const std::vector<float>& frames)
{
    std::vector<Tone> tones;
    for (size_t i = 0; i < frames.size();) {
        if (frames[i] == 0.0f) {
            ++i;
            continue;
        }
        size_t end = i, crossings = 0;
        while (end < frames.size() && (frames[end] != 0.0f || (end + 1 < frames.size() && frames[end + 1] != 0.0f))) {
            if (end > i) crossings += (frames[end - 1] < 0.0f) != (frames[end] < 0.0f);
            ++end;
        }
        const double hz = static_cast<double>(crossings) * rate / 2.0 / static_cast<double>(end - i);
        tones.push_back({i, end, static_cast<unsigned>(std::lround(hz / 100.0) * 100)});
        i = end;
    }
    return tones;
}

// The output the speaker plays into, in buffers of a device's size.
struct Output {
    speaker::Speaker speaker;
    std::vector<float> heard;

    void play_until(uint64_t frame)
    {
        while (heard.size() < frame) {
            const int n = static_cast<int>(std::min<uint64_t>(256, frame - heard.size()));
            const uint64_t from = heard.size();
            heard.resize(heard.size() + static_cast<size_t>(n), 0.0f);
            speaker::render(speaker, heard.data() + from, from, n, rate);
        }
    }
};

// The program changes the tone at its own frame `program_frame` while the
// output has played up to `output_at`, the first frame it may still change.
struct Step {
    uint64_t output_at;
    uint64_t program_frame;
    unsigned hz;
};

TEST(Speaker, EachToneLastsItsProgramTimeOnTheOutput)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Tone> heard;
    };
    const Case cases[] = {
        {"on time", {{0, 0, 1000}, {beep, beep, 0}}, {{0, beep, 1000}}},
        {"the program behind, its calls in a burst", {{10000, 0, 1000}, {10000, beep, 0}},
         {{10000, 10000 + beep, 1000}}},
        {"a burst keeps the silence between two tones",
         {{10000, 0, 1000}, {10000, beep, 0}, {10000, 7200, 2000}, {10000, 7200 + beep, 0}},
         {{10000, 10000 + beep, 1000}, {17200, 17200 + beep, 2000}}},
        {"a tone the program ends late lasts until then, and those after it keep their distances",
         {{0, 0, 1000}, {6000, beep, 0}, {6000, 7200, 2000}, {6000, 7200 + beep, 0}},
         {{0, 6000, 1000}, {8400, 8400 + beep, 2000}}},
        {"a tone from silence is not delayed by how far behind the program was before",
         {{10000, 0, 1000}, {10000, beep, 0}, {31000, 30000, 2000}, {31000, 30000 + beep, 0}},
         {{10000, 10000 + beep, 1000}, {31000, 31000 + beep, 2000}}},
        {"a tone from silence does not wait for an output that fell behind the program",
         {{0, 0, 1000}, {0, beep, 0}, {5000, 20000, 2000}, {5000, 20000 + beep, 0}},
         {{0, beep, 1000}, {5000, 5000 + beep, 2000}}},
        {"of two changes at one program time the later one stands", {{0, 0, 1000}, {0, 0, 2000}, {0, beep, 0}},
         {{0, beep, 2000}}},
        {"a tone ended at the program time it began is never heard", {{0, 0, 1000}, {0, 0, 0}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Output out;
        for (const Step& step : k.steps) {
            out.play_until(step.output_at);
            speaker::change(out.speaker, step.program_frame, step.hz, step.output_at);
        }
        out.play_until(40000);
        const std::vector<Tone> heard = tones_in(out.heard);
        EXPECT_TRUE(same(heard, k.heard)) << "heard " << heard;
    }
}

TEST(Speaker, MoreChangesThanMayWaitStillEndInTheLastOne)
{
    // Forty changes in a burst, a 10 ms beep every 20 ms, the last one a
    // silence: the tone must not stay on.
    Output out;
    const uint64_t step = rate / 100;
    for (uint64_t i = 0; i < 40; ++i) speaker::change(out.speaker, i * step, i % 2 ? 0 : 1000, 0);
    out.play_until(60 * step);
    // The changes that find no place left take the last one's: the beep
    // that starts right before it lasts through them, and ends with the last.
    const uint64_t whole = (speaker::most_ahead - 1) / 2;
    std::vector<Tone> beeps;
    for (uint64_t i = 0; i < whole; ++i) beeps.push_back({2 * i * step, (2 * i + 1) * step, 1000});
    beeps.push_back({2 * whole * step, 39 * step, 1000});
    const std::vector<Tone> heard = tones_in(out.heard);
    EXPECT_TRUE(same(heard, beeps)) << "heard " << heard;
}

}  // namespace
