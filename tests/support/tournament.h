// SPDX-License-Identifier: GPL-2.0-or-later
// Headless matches between computer worms, a model of a new player and
// simple scripted worms, played in this process by the game's own rounds and
// frames, from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "computer/computer.h"
#include "game/kivo.h"

namespace kivo_test {

// How a slot is steered: by the computer at a level, by a model of a new
// player, never turning, always turning left, or at random (left, right or
// straight, drawn afresh at random moments, a tenth of the frames on
// average); off: not in the match.
enum class Kind { off, computer, human, straight, turning, random };

struct Steering {
    Kind kind = Kind::off;
    int level = master_level;  // a computer's
    int style = slot_style;    // a computer's, or the slot's own

    bool operator==(const Steering&) const = default;
};

// "cpu1" to "cpu5", "cpu" (cpu5), "human", "straight", "turning", "random" or
// "off"; a computer's may name its style: "cpu3:bold", "cpu5:careful", "cpu:roamer".
bool parse_steering(const std::string& name, Steering& steering);
std::string steering_name(const Steering& steering);

struct Tournament {
    std::vector<Steering> slots;  // worm 0 first
    int matches = 1;
    bool single_rounds = false;  // each match is one round
    // Rounds go on until every worm has crashed, to see how long each lasts
    // (no round is won, and scores count no further).
    bool play_out = false;
    uint64_t seed = 1;
    optionstype settings{0, 1, 1, 1};
    int round_limit = 60 * 60 * 10;  // frames a round may last before it is given up
    std::string pictures;            // when set, a picture of every round's end goes there
};

struct SlotResult {
    int match_wins = 0;
    int round_wins = 0;  // rounds in which it was the one left
    int rounds = 0;
    int64_t frames_alive = 0;  // over all its rounds
    // Its turn keys while alive: presses and releases, and how long each
    // press lasted that ended before the worm's end (frames: count).
    int64_t key_changes = 0;
    std::vector<int64_t> holds;
};

struct RoundResult {
    int left = -1;  // the worm left at its end, or -1
    int frames = 0;
};

struct TournamentResult {
    std::vector<SlotResult> slots;
    std::vector<RoundResult> each_round;
    int matches = 0;
    int unfinished_matches = 0;
    int rounds = 0;
    int unfinished_rounds = 0;  // given up at the limit
    int longest_round = 0;      // frames
    int64_t frames = 0;
};

// Needs the headless host started; sets the screen mode, and installs the
// keyboard scanner for the time it plays.
TournamentResult play_tournament(const Tournament& t);

}  // namespace kivo_test
