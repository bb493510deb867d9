// SPDX-License-Identifier: GPL-2.0-or-later
// The key scripts of the soak, made at random from a seed: sessions of many
// matches, each with its own worms, its own steering and its own end.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace soak {

constexpr int worms = 6;
using Rng = std::mt19937_64;
using WormSet = std::array<bool, worms>;

// One match of a session, as it was planned.
struct MatchPlan {
    WormSet in{};
    int worm_count = 0;
    int64_t start_ms = 0;  // the key that starts it goes down
    int64_t end_ms = 0;    // Esc goes down and is held, ending the match unless it was won
};

struct SessionPlan {
    std::string script;
    std::vector<MatchPlan> matches;  // played to their end and checked
    int64_t close_ms = 0;            // the close line, somewhere in one more match
};

// A session of `matches` matches of 2 to 6 worms, then a close at a random
// moment of the next one.
SessionPlan plan_session(Rng& rng, int matches);

// The picture taken at `moment` of match `index`: start, end, final, win1, win2.
std::string shot_name(size_t index, const char* moment);

// Start-up, the keys of all six worms, one match and a close at `close_ms`.
std::string script_closing_at(Rng& rng, int64_t close_ms);

}  // namespace soak
