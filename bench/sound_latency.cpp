// SPDX-License-Identifier: GPL-2.0-or-later
// From DSMPlaySample to the end of the device callback that first mixes the
// sample, on SDL's audio thread. What a player hears also waits for the
// buffer just mixed and the one before it to play out, so the worst case
// heard is the slowest pick-up plus two buffers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/devices/audio.h"
#include "platform/dos/dsik.h"
#include "platform/files/riff.h"

namespace {

std::string write_click(int rate)
{
    const uint32_t length = 2000;
    const auto header = riff::mono_pcm_header(static_cast<uint32_t>(rate), 8, length);
    const std::vector<char> data(length, static_cast<char>(200));
    const std::string path = (std::filesystem::temp_directory_path() / "kivo-latency-click.wav").string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out.write(data.data(), length);
    return path;
}

void PlayToMixed(benchmark::State& state)
{
    const auto rate = static_cast<uint16_t>(state.range(0));
    const DSMCard card{4, 0, 0x220, 7, 1, rate};
    // The output opens on the device, as the host opens it in a window run;
    // the kit's start alone would open it headless.
    audio::open_output(false);
    if (DSMInit(&card) != 0) {
        state.SkipWithError("the audio device does not open");
        return;
    }
    DSMInst* click = DSMLoadSample(write_click(rate).c_str(), 0);
    DSMSetupVoices(4, 255);
    const double buffer_ms = 1000.0 * audio::device_buffer_frames() / audio::output_rate();
    double slowest_ms = 0.0;
    int n = 0;
    for (auto _ : state) {
        // Start at a different point of the device's period each time.
        std::this_thread::sleep_for(std::chrono::microseconds(370 * (n++ % 16)));
        const auto t0 = std::chrono::steady_clock::now();
        DSMPlaySample(n % 4, click);
        const uint64_t before = audio::frames_mixed();
        while (audio::frames_mixed() == before) std::this_thread::yield();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(took.count());
        slowest_ms = std::max(slowest_ms, took.count() * 1000.0);
    }
    state.counters["buffer_ms"] = buffer_ms;
    state.counters["slowest_pickup_ms"] = slowest_ms;
    state.counters["worst_heard_ms"] = slowest_ms + 2 * buffer_ms;
    DSMFreeSample(click);
    DSMDone();
}

}  // namespace

BENCHMARK(PlayToMixed)
    ->Arg(8000)
    ->Arg(22050)
    ->Arg(44100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(400);

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
