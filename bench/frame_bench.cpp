// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmarks: one frame of play with six worms (turning, stepping, the head
// test and the drawing), turning the screen into the window's pixels, and a
// refresh of the window (on SDL's dummy video driver).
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

// A whole 640 x 480 screen into a window of twice its size.
void PresentWholeScreen(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    vga::Display d;
    d.width = 640;
    d.height = 480;
    for (size_t i = 0; i < d.mem.size(); ++i) d.mem[i] = static_cast<uint8_t>(i * 7);
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = 0x010101u * i;
    const scaler::Layout layout = scaler::fit(640, 480, 640 * scale, 480 * scale);
    std::vector<uint32_t> window(static_cast<size_t>(640 * scale) * 480 * scale);
    for (auto _ : state) {
        scaler::convert(d, lut, layout, 0, 0, 640, 480, reinterpret_cast<uint8_t*>(window.data()), 640 * scale * 4);
        benchmark::DoNotOptimize(window.data());
    }
}
BENCHMARK(PresentWholeScreen)->Arg(1)->Arg(2)->Arg(3);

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
