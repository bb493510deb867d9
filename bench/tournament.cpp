// SPDX-License-Identifier: GPL-2.0-or-later
// kivo_tournament: plays matches between computer worms and scripted worms,
// headless and as fast as the machine allows, and prints the results of
// every slot.
//
//   kivo_tournament [--seed N] [--matches N] [--rounds | --play-out] [--speed 0-2]
//                   [--gap-size 0-2] [--gap-spacing 0-2] [--limit-minutes M]
//                   [--pictures DIR] [--each-round] STEERING...
//
// One STEERING a slot from worm 0 on: cpu, straight, turning (always left),
// random, or off (no worm in that slot). --rounds plays single rounds
// instead of matches; --play-out plays single rounds on until every worm has
// crashed, to see how long each lasts; --pictures writes a picture of every
// round's end, --each-round a line for every round.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/headless_host.h"
#include "support/tournament.h"

namespace {

using kivo_test::Steering;

constexpr int frames_per_second = 60;

bool each_round = false;

bool number(const char* s, long lo, long hi, long& n)
{
    char* end = nullptr;
    n = std::strtol(s, &end, 10);
    return *s && !*end && n >= lo && n <= hi;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: kivo_tournament [--seed N] [--matches N] [--rounds | --play-out] [--speed 0-2] [--gap-size 0-2]\n"
                 "                       [--gap-spacing 0-2] [--limit-minutes M] [--pictures DIR] [--each-round]\n"
                 "                       STEERING...\n"
                 "STEERING, one a slot from worm 0: cpu, straight, turning, random or off\n");
    return 2;
}

bool parse(int argc, char** argv, kivo_test::Tournament& t)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long n = 0;
        const bool has_value = i + 1 < argc;
        if (arg == "--rounds") {
            t.single_rounds = true;
        } else if (arg == "--play-out") {
            t.single_rounds = t.play_out = true;
        } else if (arg == "--seed" && has_value && number(argv[i + 1], 0, 0x7FFFFFFF, n)) {
            t.seed = static_cast<uint64_t>(n);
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
            t.round_limit = static_cast<int>(n) * 60 * frames_per_second;
            ++i;
        } else {
            Steering s;
            if (!kivo_test::parse_steering(arg, s) || t.slots.size() == max_players) return false;
            t.slots.push_back(s);
        }
    }
    return !t.slots.empty();
}

void print(const kivo_test::Tournament& t, const kivo_test::TournamentResult& r)
{
    std::printf("%d %s, seed %llu: %d rounds, %d given up at the limit; longest round %d frames (%d:%02d at 60 Hz), "
                "mean %.0f frames\n",
                r.matches, t.single_rounds ? "single rounds" : "matches", static_cast<unsigned long long>(t.seed),
                r.rounds, r.unfinished_rounds, r.longest_round, r.longest_round / frames_per_second / 60,
                r.longest_round / frames_per_second % 60, r.rounds ? static_cast<double>(r.frames) / r.rounds : 0.0);
    if (!t.single_rounds && r.unfinished_matches) std::printf("%d matches given up unwon\n", r.unfinished_matches);
    if (each_round)
        for (size_t i = 0; i < r.each_round.size(); ++i)
            std::printf("round %zu: %d frames, worm %d left\n", i + 1, r.each_round[i].frames, r.each_round[i].left);
    std::printf("slot  steering  match wins  round wins  mean frames alive\n");
    for (size_t i = 0; i < r.slots.size(); ++i) {
        const kivo_test::SlotResult& s = r.slots[i];
        if (t.slots[i] == Steering::off) continue;
        std::printf("%4zu  %-8s  %10d  %10d  %17.1f\n", i, kivo_test::steering_name(t.slots[i]), s.match_wins,
                    s.round_wins, s.rounds ? static_cast<double>(s.frames_alive) / s.rounds : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kivo_test::Tournament t;
    if (!parse(argc, argv, t)) return usage();
    kivo_test::start_headless_host();
    print(t, kivo_test::play_tournament(t));
    return 0;
}
