// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the score panel from a picture of the screen.
#include "score_panel.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace kivo_test {
namespace {

// The segment pieces' middle pixels, for the tens digit of worm 0: top,
// upper left, upper right, middle, lower left, lower right, bottom.
constexpr int segment_x[7] = {580, 566, 593, 580, 566, 593, 580};
constexpr int segment_y[7] = {18, 31, 31, 43, 56, 56, 68};
constexpr int segments[10][7] = {{1, 1, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0}, {1, 0, 1, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1},
                                 {0, 1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0},
                                 {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1}};

}  // namespace

int shown_score(const Picture& p, int worm)
{
    if (p.width != 640 || p.height != 480) return -2;
    int value = 0;
    bool any_lit = false;
    for (int d = 0; d < 2; ++d) {
        std::array<int, 7> lit{};
        for (int s = 0; s < 7; ++s) {
            const int c = p.at(segment_x[s] + 35 * d, segment_y[s] + 74 * worm);
            lit[s] = c >= 16 + 4 * worm && c <= 19 + 4 * worm;
            any_lit |= lit[s] != 0;
        }
        const auto* match = std::find_if(std::begin(segments), std::end(segments), [&](const int(&row)[7]) {
            return std::equal(std::begin(row), std::end(row), lit.begin());
        });
        if (match == std::end(segments)) {
            if (std::any_of(lit.begin(), lit.end(), [](int v) { return v; })) return -2;
            value = value * 10;
            continue;
        }
        value = value * 10 + static_cast<int>(match - std::begin(segments));
    }
    return any_lit ? value : -1;
}

bool band_differs(const Picture& a, const Picture& b, int worm)
{
    for (int i = 16 + 4 * worm; i <= 19 + 4 * worm; ++i)
        if (a.palette[i] != b.palette[i]) return true;
    return false;
}

}  // namespace kivo_test
