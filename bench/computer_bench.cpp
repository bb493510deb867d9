// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks of the computer worms' thinking: whole frames of rounds played
// by two, three and six computer worms, from the round's placing to its end,
// the game's own steps and head tests included. us_per_worm is the mean time
// of a frame divided by the computer worms in it, which bounds each one's
// share; p99_us and slowest_us are the 99th percentile and the slowest of
// the frames but each round's first, in which the computer reads the whole
// play area (the game then waits a second), given as first_us. The times are
// the thread's processor time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "computer/computer.h"
#include "game/kivo.h"
#include "input/kscan.h"
#include "platform/dos/dos.h"
#include "platform/dos/svgacc.h"
#include "playfield/screen.h"
#include "support/headless_host.h"

namespace {

// A new round of `worms` computer worms, placed from the round number.
void start_round(int worms, long round)
{
    drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
    for (int i = 0; i < max_players; ++i) {
        player[i] = playertype{};
        computer_slot[i] = computer_slot_type{};
        if (i < worms) toggle_computer(player[i], i);
    }
    def_keys();
    players = worms;
    game_settings = optionstype{0, 1, 1, 1};
    round_over = 0;
    init_vars();
    dos::replay_biostime(round * 7919 % dos::ticks_per_day);
    init_players();
}

// The processor time of this thread, which the machine's other work does
// not stretch.
double thread_us()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

void ComputerWormsFrame(benchmark::State& state)
{
    const int worms = static_cast<int>(state.range(0));
    load_screen();
    long round = 0;
    start_round(worms, round);
    bool first = true;
    double total = 0, slowest_first = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const double t0 = thread_us();
        UpdateScreen();
        const double us = thread_us() - t0;
        total += us;
        if (first) slowest_first = std::max(slowest_first, us);
        else frames.push_back(us);
        first = false;
        if (round_over) {
            state.PauseTiming();
            start_round(worms, ++round);
            first = true;
            state.ResumeTiming();
        }
    }
    release_computer_keys();
    state.counters["rounds"] = static_cast<double>(round);
    state.counters["us_per_worm"] = total / static_cast<double>(state.iterations()) / worms;
    std::sort(frames.begin(), frames.end());
    state.counters["p99_us"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
    state.counters["slowest_us"] = frames.empty() ? 0 : frames.back();
    state.counters["first_us"] = slowest_first;
}
BENCHMARK(ComputerWormsFrame)->Arg(2)->Arg(3)->Arg(6)->MinTime(5.0);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kivo_test::start_headless_host();
    InitKScanner();
    res640();
    benchmark::RunSpecifiedBenchmarks();
    CloseKScanner();
    return 0;
}
