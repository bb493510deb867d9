// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks of the computer worms' thinking, level by level: whole frames
// of rounds played by two and by six computer worms of one level, from the
// round's placing to its end, the game's own steps and head tests included.
// Every computer worm's thinking in a frame is timed on its own, with an
// even share of the work that the frame's computer worms share (the sight
// kept up, the forecasts); us_per_worm is the mean of these worm-frames and
// p99_us their 99th percentile, slowest_us the slowest, all but those of each
// round's first frame, in which the computer reads the whole play area (the
// game then waits a second): first_us is the slowest of those frames, all its
// computer worms together. The times are the thread's processor time.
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

// A new round of `worms` computer worms at `level`, placed from the round
// number.
void start_round(int worms, int level, long round)
{
    drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
    for (int i = 0; i < max_players; ++i) {
        player[i] = playertype{};
        computer_slot[i] = computer_slot_type{};
        computer_slot[i].level = level;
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

// The times of the computer's work in the frame being played.
struct FrameTimes {
    double shared = 0;              // before the first worm's own thinking
    double own[max_players] = {};
    int thinking = 0;               // computer worms that thought
    double total = 0;
    int last = -1;
    double last_at = 0;
};

FrameTimes frame_times;

void watch(int slot)
{
    const double now = thread_us();
    FrameTimes& f = frame_times;
    if (slot < 0) {
        f = FrameTimes{};
    } else if (f.last < 0) {
        f.shared = now - f.last_at;
    } else {
        f.own[f.last] = now - f.last_at;
    }
    if (slot >= 0 && slot < max_players) ++f.thinking;
    if (slot == max_players) f.total = f.shared + [&] {
        double sum = 0;
        for (double t : f.own) sum += t;
        return sum;
    }();
    f.last = slot < max_players ? slot : -1;
    f.last_at = now;
}

void ComputerThinking(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0)), worms = static_cast<int>(state.range(1));
    load_screen();
    long round = 0;
    start_round(worms, level, round);
    thinking_watch = watch;
    bool first = true;
    double slowest_first = 0;
    std::vector<double> worm_frames;
    for (auto _ : state) {
        frame_times = FrameTimes{};
        UpdateScreen();
        const FrameTimes& f = frame_times;
        if (first) {
            slowest_first = std::max(slowest_first, f.total);
        } else if (f.thinking > 0) {
            for (int s = 0; s < max_players; ++s)
                if (is_computer(s) && player[s].in_game) worm_frames.push_back(f.own[s] + f.shared / f.thinking);
        }
        first = false;
        if (round_over) {
            state.PauseTiming();
            start_round(worms, level, ++round);
            first = true;
            state.ResumeTiming();
        }
    }
    thinking_watch = nullptr;
    release_computer_keys();
    std::sort(worm_frames.begin(), worm_frames.end());
    double sum = 0;
    for (double t : worm_frames) sum += t;
    state.counters["rounds"] = static_cast<double>(round);
    state.counters["us_per_worm"] = worm_frames.empty() ? 0 : sum / static_cast<double>(worm_frames.size());
    state.counters["p99_us"] = worm_frames.empty() ? 0 : worm_frames[worm_frames.size() * 99 / 100];
    state.counters["slowest_us"] = worm_frames.empty() ? 0 : worm_frames.back();
    state.counters["first_us"] = slowest_first;
}
BENCHMARK(ComputerThinking)
    ->ArgNames({"level", "worms"})
    ->ArgsProduct({{1, 2, 3, 4, 5}, {2, 6}})
    ->MinTime(5.0);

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
