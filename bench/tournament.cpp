// SPDX-License-Identifier: GPL-2.0-or-later
// kivo_tournament: plays matches between computer worms, models of a new
// player and scripted worms, headless and as fast as the machine allows, and
// prints the results of every slot.
//
//   kivo_tournament [--seed N] [--matches N] [--rounds | --play-out] [--speed 0-2]
//                   [--gap-size 0-2] [--gap-spacing 0-2] [--limit-minutes M]
//                   [--pictures DIR] [--each-round] STEERING...
//
// One STEERING a slot from worm 0 on (see the usage below). --rounds plays
// single rounds instead of matches; --play-out plays single rounds on until
// every worm has crashed, to see how long each lasts; --pictures writes a
// picture of every round's end, --each-round a line for every round.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/headless_host.h"
#include "support/tournament.h"

namespace {

using kivo_test::Steering;

// Turns counts of frames into the times printed and the minutes of --limit-minutes into frames;
// the rounds are not paced by it here.
constexpr int frames_per_second = 60;

// Set by parse and read by print; it stands apart from the Tournament because it changes only what
// is printed.
bool each_round = false;

// Reads the whole of `s` as a decimal number from `lo` to `hi`, both included. `n` is written even
// when the answer is false, so callers use it only after a true one.
bool number(const char* s, long lo, long hi, long& n)
{
    char* end = nullptr;
    n = std::strtol(s, &end, 10);
    // An empty string leaves `end` on its closing zero too, with n at 0, and would pass wherever 0
    // is allowed; hence the test of *s. "12x" leaves `end` on the x and is refused.
    return *s && !*end && n >= lo && n <= hi;
}

int usage()
{
    // The text is itself the format string, so a percent sign in it has to be doubled.
    std::fprintf(stderr,
                 "usage: kivo_tournament [--seed N] [--matches N] [--rounds | --play-out] [--speed 0-2]\n"
                 "                       [--gap-size 0-2] [--gap-spacing 0-2] [--limit-minutes M] [--pictures DIR]\n"
                 "                       [--each-round] STEERING...\n"
                 "STEERING, one a slot from worm 0:\n"
                 "  cpu1 ... cpu5  the computer at a level; 1 to 4 see what a player sees, react late, hold a key\n"
                 "                 a while and make mistakes, fewer at each level:\n"
                 "                   cpu1  reacts in 350 ms, looks every 300 ms, holds 200 ms, blind to where\n"
                 "                         the others are going, misjudges distances by up to 30 %%\n"
                 "                   cpu2  280 ms, 250 ms, 170 ms, 18 %%\n"
                 "                   cpu3  200 ms, 200 ms, 130 ms, 10 %% (a slot's level at first)\n"
                 "                   cpu4  100 ms, 133 ms, 83 ms, 3 %%\n"
                 "                   cpu5  the master: thinks every frame on all the game knows, foresees\n"
                 "                         the others' sharpest turns, counts the space of the whole field\n"
                 "  cpu            the same as cpu5\n"
                 "                 (a computer may name its style: cpu3:bold, cpu5:careful, cpu2:roamer;\n"
                 "                 else it plays in its slot's own, bold, careful, roamer, bold, ... from worm 0)\n"
                 "  human          a model of a new player: reacts in 300 ms, looks every 150 ms, holds a key\n"
                 "                 100 ms at least, misjudges distances by up to a fifth either way\n"
                 "  straight       never turns\n"
                 "  turning        always turns left\n"
                 "  random         left, right or straight, drawn afresh a tenth of the frames\n"
                 "  off            no worm in the slot\n");
    // main returns this as the exit status, which tells a refused command line from a finished
    // run's 0.
    return 2;
}

// Options and steerings may be mixed in any order; only the order of the steerings among
// themselves decides the slots. On false `t` may be partly filled, and main then drops it.
bool parse(int argc, char** argv, kivo_test::Tournament& t)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long n = 0;
        // Keeps argv[i + 1] within the arguments. An option without its value, or with one out of
        // range, falls through to the last branch and is tried as a steering.
        const bool has_value = i + 1 < argc;
        if (arg == "--rounds") {
            t.single_rounds = true;
        } else if (arg == "--play-out") {
            t.single_rounds = t.play_out = true;
        } else if (arg == "--seed" && has_value && number(argv[i + 1], 0, 0x7FFFFFFF, n)) {
            t.seed = static_cast<uint64_t>(n);
            // Steps over the value, which the next turn of the loop would otherwise try as a
            // steering.
            ++i;
        } else if (arg == "--matches" && has_value && number(argv[i + 1], 1, 1000000, n)) {
            t.matches = static_cast<int>(n);
            ++i;
        } else if (arg == "--speed" && has_value && number(argv[i + 1], 0, 2, n)) {
            t.settings.speed = static_cast<int>(n);
            ++i;
        } else if (arg == "--gap-size" && has_value && number(argv[i + 1], 0, 2, n)) {
            t.settings.hole_size = static_cast<int>(n);
            ++i;
        } else if (arg == "--gap-spacing" && has_value && number(argv[i + 1], 0, 2, n)) {
            t.settings.hole_spacing = static_cast<int>(n);
            ++i;
        } else if (arg == "--each-round") {
            each_round = true;
        } else if (arg == "--pictures" && has_value) {
            t.pictures = argv[++i];
        } else if (arg == "--limit-minutes" && has_value && number(argv[i + 1], 1, 1000, n)) {
            // 10 minutes become 10 * 60 * 60 = 36000 frames; the upper bound of 1000 gives
            // 3600000, well within an int.
            t.round_limit = static_cast<int>(n) * 60 * frames_per_second;
            ++i;
        } else {
            Steering s;
            // The size is tested before the push, so there are never more slots than max_players.
            if (!kivo_test::parse_steering(arg, s) || t.slots.size() == max_players) return false;
            t.slots.push_back(s);
        }
    }
    return !t.slots.empty();
}

// The hold that `part` of the holds are shorter than, in milliseconds; -1
// when there were none.
double hold_ms(const std::vector<int64_t>& holds, double part)
{
    // `holds` is a histogram: holds[n] counts the holds that lasted n frames.
    int64_t all = 0;
    for (int64_t n : holds) all += n;
    if (all == 0) return -1;
    int64_t below = 0;
    for (size_t frames = 0; frames < holds.size(); ++frames) {
        below += holds[frames];
        // With 3 holds of 2 frames and 1 of 6, half of the 4 is 2; at 2 frames `below` is 3, so
        // the answer is 33 ms. A part of 0 gives the shortest hold. On an even split, 2 and 2, the
        // comparison fails at 2 frames and the longer hold, 100 ms, is given.
        if (holds[frames] && static_cast<double>(below) > part * static_cast<double>(all))
            return 1000.0 * static_cast<double>(frames) / frames_per_second;
    }
    // Reached when `part` is 1 or more, as `below` never exceeds `all`.
    return -1;
}

// Slot i of the result is read together with slot i of the settings, so `r` must come from a run
// of this same `t`.
void print(const kivo_test::Tournament& t, const kivo_test::TournamentResult& r)
{
    // A longest round of 7325 frames is 122 whole seconds and prints as 2:02. Without any rounds
    // the mean prints as 0 rather than dividing by zero.
    std::printf("%d %s, seed %llu: %d rounds, %d given up at the limit; longest round %d frames (%d:%02d at 60 Hz), "
                "mean %.0f frames\n",
                r.matches, t.single_rounds ? "single rounds" : "matches", static_cast<unsigned long long>(t.seed),
                r.rounds, r.unfinished_rounds, r.longest_round, r.longest_round / frames_per_second / 60,
                r.longest_round / frames_per_second % 60, r.rounds ? static_cast<double>(r.frames) / r.rounds : 0.0);
    if (!t.single_rounds && r.unfinished_matches) std::printf("%d matches given up unwon\n", r.unfinished_matches);
    if (each_round)
        for (size_t i = 0; i < r.each_round.size(); ++i)
            std::printf("round %zu: %d frames, worm %d left\n", i + 1, r.each_round[i].frames, r.each_round[i].left);
    // The headings are as wide as the fields of the rows below; a change to one needs the same
    // change in the other.
    std::printf("slot  steering      match wins  round wins  mean frames alive  key changes/s  "
                "shortest hold ms  median hold ms\n");
    for (size_t i = 0; i < r.slots.size(); ++i) {
        const kivo_test::SlotResult& s = r.slots[i];
        // Skipped without renumbering: the rows after it keep their own slot numbers.
        if (t.slots[i].kind == kivo_test::Kind::off) continue;
        // Key changes are measured against the time the worm was alive, not the length of the
        // rounds: 45 changes in 1800 frames alive are 1.50 a second.
        const double seconds = static_cast<double>(s.frames_alive) / frames_per_second;
        // A worm that held no key shows -1 in both hold columns.
        std::printf("%4zu  %-12s  %10d  %10d  %17.1f  %13.2f  %16.0f  %14.0f\n", i,
                    kivo_test::steering_name(t.slots[i]).c_str(), s.match_wins, s.round_wins,
                    s.rounds ? static_cast<double>(s.frames_alive) / s.rounds : 0.0,
                    seconds > 0 ? static_cast<double>(s.key_changes) / seconds : 0.0, hold_ms(s.holds, 0.0),
                    hold_ms(s.holds, 0.5));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kivo_test::Tournament t;
    // Comes before the host starts, so a bad command line ends with the usage text alone.
    if (!parse(argc, argv, t)) return usage();
    kivo_test::start_headless_host();
    print(t, kivo_test::play_tournament(t));
    return 0;
}
