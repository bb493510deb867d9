// SPDX-License-Identifier: GPL-2.0-or-later
// The output's limiter.
#include "platform/dsp/limiter.h"

#include <algorithm>
#include <cmath>

namespace limiter {
namespace {

constexpr double lookahead_s = 0.002;
constexpr double release_s = 0.08;

}  // namespace

void setup(Limiter& l, int rate)
{
    l.lookahead = std::max(1, static_cast<int>(std::lround(rate * lookahead_s)));
    l.release = 1.0 - std::exp(-1.0 / (rate * release_s));
    reset(l);
}

void reset(Limiter& l)
{
    const auto window = static_cast<size_t>(l.lookahead) + 1;
    l.held.assign(static_cast<size_t>(l.lookahead), 0.0f);
    l.wanted.assign(window, 1.0);
    l.turned_down = 0;
    l.smoothed.assign(window, 1.0);
    l.sum = static_cast<double>(window);
    l.lowered = 0;
    l.recovering = 1.0;
    l.pos = 0;
}

// The gain at a frame is the mean of the last lookahead+1 smoothed gains, and
// each of those is at most the least gain wanted over the lookahead+1 frames
// before it; so every frame gets at most the gain it needs itself.
void run(Limiter& l, float* frames, int count)
{
    const int window = l.lookahead + 1;
    for (int i = 0; i < count; ++i) {
        const float x = frames[i];
        const double level = std::fabs(x);
        const int w = l.pos % window;
        l.turned_down -= l.wanted[w] < 1.0;
        l.wanted[w] = level > ceiling ? ceiling / level : 1.0;
        l.turned_down += l.wanted[w] < 1.0;
        const double least = l.turned_down ? *std::min_element(l.wanted.begin(), l.wanted.end()) : 1.0;
        l.recovering = std::min(least, l.recovering + (least - l.recovering) * l.release);
        if (l.recovering > 1.0 - 1e-7) l.recovering = 1.0;
        l.lowered += (l.recovering < 1.0) - (l.smoothed[w] < 1.0);
        l.sum += l.recovering - l.smoothed[w];
        l.smoothed[w] = l.recovering;
        if (l.lowered == 0) l.sum = window;  // back at full gain, exactly
        const int h = l.pos % l.lookahead;
        const float delayed = l.held[h];
        l.held[h] = x;
        frames[i] = delayed * static_cast<float>(l.sum / window);
        l.pos = (l.pos + 1) % (window * l.lookahead);
    }
}

}  // namespace limiter
