// SPDX-License-Identifier: GPL-2.0-or-later
// The sample loader behind DSMLoadSample, at the lowest and the highest mix
// rate the kit runs at: the header check, the data read and the conversion
// to the mix rate.
#include <cmath>

#include "fuzz_input.h"
#include "platform/dos/dsik.h"

namespace {

constexpr const char* name = "sample.wav";
constexpr uint16_t mix_rates[] = {4000, 48000};

void load_at(uint16_t mix_rate)
{
    const DSMCard card{1, 0, 0x220, 7, 1, mix_rate};
    fuzz::expect(DSMInit(&card) == 0, "the kit starts");
    DSMStatus = 0;
    DSMInst* sample = DSMLoadSample(name, 0);
    if (sample) {
        for (uint32_t i = 0; i < sample->Length; ++i)
            fuzz::expect(std::fabs(sample->Data[i]) <= 1.0f, "a loaded sample stays within full scale");
    } else {
        fuzz::expect(DSMStatus >= 1 && DSMStatus <= 5, "a failed load sets DSMStatus to 1-5");
    }
    DSMFreeSample(sample);
    DSMDone();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_data_file(name, data, size);
    for (uint16_t rate : mix_rates) load_at(rate);
    return 0;
}
