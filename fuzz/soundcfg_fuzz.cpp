// SPDX-License-Identifier: GPL-2.0-or-later
// SOUND.CFG: the card record, then the output it selects, which loads and
// plays a sample of ours at the record's mix rate.
#include <vector>

#include "fuzz_input.h"
#include "platform/dos/dsik.h"
#include "platform/machine/clock.h"

namespace {

constexpr const char* sample_name = "tone.wav";

// A square wave of 20 samples a cycle, 96 above and below the middle value 128, which makes about
// 551 Hz at 11025.
void write_tone()
{
    const uint32_t bytes = 200;
    const auto header = riff::mono_pcm_header(11025, 8, bytes);
    std::vector<uint8_t> file(header.begin(), header.end());
    for (uint32_t i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(i % 20 < 10 ? 32 : 224));
    fuzz::write_data_file(sample_name, file.data(), file.size());
}

}  // namespace

// libFuzzer calls this once before the first input, so the tone is written once and each run reads
// the same file.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    write_tone();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_data_file("SOUND.CFG", data, size);
    DSMCard card{};
    const int loaded = DSMLoadSetup(&card);
    fuzz::expect(loaded == (size >= dsm_card_bytes ? 0 : 1), "DSMLoadSetup gives 0 for 8 bytes or more, else 1");
    // Only a kit that has started goes on to load and play.
    if (loaded != 0 || DSMInit(&card) != 0) return 0;
    DSMSetupVoices(4, 255);
    DSMInst* sample = DSMLoadSample(sample_name, 0);
    fuzz::expect(sample != nullptr, "a running kit loads a good sample");
    DSMPlaySample(1, sample);
    // The 200 samples last about 18 ms at their own rate, so 50 ms leaves time for the whole tone
    // before it is freed.
    machine::wait_until(machine::now_us() + 50000);
    DSMFreeSample(sample);
    DSMDone();
    return 0;
}
