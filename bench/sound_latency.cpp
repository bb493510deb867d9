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

#include "platform/audio.h"
#include "platform/dsik.h"

namespace {

std::string write_click(int rate)
{
    std::vector<char> b(44 + 2000, static_cast<char>(200));
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    std::copy_n("RIFF", 4, &b[0]);
    put(4, 36 + 2000, 4);
    std::copy_n("WAVEfmt ", 8, &b[8]);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, static_cast<uint32_t>(rate), 4);
    put(28, static_cast<uint32_t>(rate), 4);
    put(32, 1, 2);
    put(34, 8, 2);
    std::copy_n("data", 4, &b[36]);
    put(40, 2000, 4);
    const std::string path = (std::filesystem::temp_directory_path() / "kivo-latency-click.wav").string();
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return path;
}

void PlayToMixed(benchmark::State& state)
{
    const auto rate = static_cast<uint16_t>(state.range(0));
    const DSMCard card{4, 0, 0x220, 7, 1, rate};
    if (DSMInit(&card) != 0) {
        state.SkipWithError("the audio device does not open");
        return;
    }
    DSMInst* click = DSMLoadSample(write_click(rate).c_str(), 0);
    DSMSetupVoices(4, 255);
    const double buffer_ms = 1000.0 * audio::device_buffer_frames() / rate;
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

BENCHMARK(PlayToMixed)->Arg(8000)->Arg(22050)->Arg(44100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
