// SPDX-License-Identifier: GPL-2.0-or-later
// A model of a new player at the keyboard, for the tournament: every 150 ms
// it looks how far its worm could go straight on or curving either way,
// misjudging each distance by up to a fifth, and sets out the way that looks
// longest 300 ms later; a key it presses or lets go stays so 100 ms at least.
#pragma once

#include <cstdint>
#include <deque>
#include <random>

namespace kivo_test {

class HumanPlayer {
public:
    static constexpr int reaction = 18;       // frames of 1/60 s: 300 ms
    static constexpr int look_every = 9;      // 150 ms
    static constexpr int shortest_hold = 6;   // 100 ms
    static constexpr double misjudge = 0.2;

    void start_round(uint64_t seed);
    // The turn that worm `worm` is steered by in the coming frame: 1 left,
    // 0 none, -1 right.
    int steer(int worm);

private:
    // A way to go: a turn held for some frames, then straight on.
    struct Way {
        int turn = 0;
        int frames = 0;
    };
    struct Coming {
        int frame;
        Way way;
    };

    Way choose(int worm);

    std::mt19937_64 rng_;
    int frame_ = 0;
    int next_look_ = 0;
    std::deque<Coming> coming_;
    Way way_;
    int way_since_ = 0;
    int held_ = 0;
    int held_since_ = 0;
};

}  // namespace kivo_test
