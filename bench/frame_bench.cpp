// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks: one frame of play with six worms (turning, stepping, the head
// test and the drawing), turning the screen into the window's pixels (the
// whole screen, and the tiles a frame of play changes), and a refresh of the
// window (on SDL's dummy video driver).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/kivo.h"
#include "platform/devices/overlay.h"
#include "platform/devices/scaler.h"
#include "platform/devices/video.h"
#include "platform/dos/svgacc.h"
#include "platform/machine/vga.h"
#include "support/headless_host.h"
#include "support/worm_place.h"

namespace {

// Six worms in the match, spread out and heading across open ground.
void start_field()
{
    res640();
    drwfillbox(MODE_SET, empty_colour, play_left, play_top, play_right, play_bottom);
    for (int i = 0; i < max_players; ++i) {
        player[i] = playertype{};
        kivo_test::place_worm(i, 60 + 80 * i, 60, 270.0 + 5 * i);
    }
    def_keys();
    players = players_left = max_players;
    play_vel = 1.0f;
    round_over = 0;
}

void FrameWithSixWorms(benchmark::State& state)
{
    int frames = 0;
    start_field();
    for (auto _ : state) {
        UpdateScreen();
        if (++frames == 380) {  // before the first worm reaches the bottom wall
            state.PauseTiming();
            start_field();
            frames = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(FrameWithSixWorms);

// The window sizes and scalings of the Present benchmarks: twice and three
// times the screen, and fullscreen at 1920 x 1080 in each scaling.
void window_sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"w", "h", "scaling"});
    for (const int scaling : {0, 2}) b->Args({1280, 960, scaling})->Args({1920, 1440, scaling});
    for (const int scaling : {0, 1, 2}) b->Args({1920, 1080, scaling});
}

struct WindowPixels {
    scaler::Layout layout;
    int width;
    std::vector<uint32_t> pixels;
    uint32_t lut[256];

    explicit WindowPixels(const benchmark::State& state)
        : layout(scaler::fit(640, 480, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             static_cast<scaler::Scaling>(state.range(2)))),
          width(static_cast<int>(state.range(0))),
          pixels(static_cast<size_t>(state.range(0) * state.range(1)))
    {
        for (int i = 0; i < 256; ++i) lut[i] = 0x010101u * static_cast<uint32_t>(i);
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
};

// The whole 640 x 480 screen, as after a change of mode or of the window.
void PresentWholeScreen(benchmark::State& state)
{
    WindowPixels w(state);
    vga::Display d;
    d.width = 640;
    d.height = 480;
    for (size_t i = 0; i < d.mem.size(); ++i) d.mem[i] = static_cast<uint8_t>(i * 7);
    for (auto _ : state) {
        scaler::convert(d, w.lut, w.layout, 0, 0, 640, 480, w.bytes(), w.width * 4);
        benchmark::DoNotOptimize(w.pixels.data());
    }
}
BENCHMARK(PresentWholeScreen)->Apply(window_sizes);

// The tiles one frame of six worms leaves dirty, as a frame of play shows them.
void PresentFrameOfSixWorms(benchmark::State& state)
{
    WindowPixels w(state);
    start_field();
    for (int i = 0; i < 100; ++i) UpdateScreen();
    vga::Display& d = vga::display();
    d.dirty_rows.fill(0);
    d.all_dirty = false;
    UpdateScreen();
    int tiles = 0;
    for (const uint64_t bits : d.dirty_rows) tiles += __builtin_popcountll(bits);
    state.counters["tiles"] = tiles;
    for (auto _ : state) benchmark::DoNotOptimize(scaler::convert_dirty(d, w.lut, w.layout, w.bytes(), w.width * 4));
}
BENCHMARK(PresentFrameOfSixWorms)->Apply(window_sizes);

// A window of twice the screen's size on SDL's dummy driver, showing the
// 640 x 480 mode, and the overlay's message when there is one.
class Window {
public:
    explicit Window(const std::string& message)
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        video::Settings s;
        s.scale = 2;
        opened_ = video::open(s).empty();
        vga::set_mode(0x101);
        vga::Display& d = vga::display();
        for (size_t i = 0; i < d.mem.size(); ++i) d.mem[i] = static_cast<uint8_t>(i * 7);
        overlay::show(message);
        refresh();
    }
    ~Window()
    {
        overlay::clear();
        video::close();
    }
    bool opened() const { return opened_; }
    // The next retrace's refresh.
    void refresh()
    {
        now_us_ += 1000000 / vga::play_retrace_hz + 1;
        video::refresh(now_us_, now_us_);
    }

private:
    bool opened_ = false;
    int64_t now_us_ = 0;
};

// The overlay's message of the benchmarks that show one.
const std::string waiting = "waiting for machine 2 (3 s)";

// A refresh after two tiles changed, as a frame of play changes them; some
// of them under the overlay when one is shown.
void changed_tiles(benchmark::State& state, const std::string& message)
{
    Window window(message);
    if (!window.opened()) {
        state.SkipWithError("no window on the dummy video driver");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        const int x = 32 * (frame % 20), y = 16 * (frame / 20 % 30);
        for (int k = 0; k < 32; ++k) *vga::pixel(x + k, y + k / 2) ^= 0x55;
        vga::mark(x, y, x + 31, y + 15);
        window.refresh();
        ++frame;
    }
}
void PresentChangedTiles(benchmark::State& state)
{
    changed_tiles(state, "");
}
BENCHMARK(PresentChangedTiles);
void PresentChangedTilesUnderTheOverlay(benchmark::State& state)
{
    changed_tiles(state, waiting);
}
BENCHMARK(PresentChangedTilesUnderTheOverlay);

// A refresh of the whole window, as after an expose or a resize.
void whole_window(benchmark::State& state, const std::string& message)
{
    Window window(message);
    if (!window.opened()) {
        state.SkipWithError("no window on the dummy video driver");
        return;
    }
    for (auto _ : state) {
        video::redraw();
        window.refresh();
    }
}
void PresentWholeWindow(benchmark::State& state)
{
    whole_window(state, "");
}
BENCHMARK(PresentWholeWindow);
void PresentWholeWindowUnderTheOverlay(benchmark::State& state)
{
    whole_window(state, waiting);
}
BENCHMARK(PresentWholeWindowUnderTheOverlay);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kivo_test::start_headless_host();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
