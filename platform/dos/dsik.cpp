// SPDX-License-Identifier: GPL-2.0-or-later
// The sound kit: SOUND.CFG, the samples, the four voices.
#include "platform/dos/dsik.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/devices/audio.h"
#include "platform/dos/dos.h"
#include "platform/dsp/resample.h"
#include "platform/files/files.h"
#include "platform/files/riff.h"

int DSMStatus = 0;

namespace {

// The rate of the outputs that do not read MixRate: the Gravis and the silent one.
constexpr int own_rate = 44100;
constexpr int min_mix_rate = 4000;
constexpr int max_mix_rate = 48000;

constexpr uint32_t max_data_bytes = 32767;
// The most a converted sample may take (16 MB), so that an absurd rate in a
// header cannot claim the machine's memory.
constexpr uint64_t max_sample_frames = uint64_t{1} << 22;

struct RawSample {
    uint32_t rate = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

// RIFF WAVE with the 16-byte format chunk of 8-bit mono PCM and the data
// chunk right behind it.
bool accepted_header(const uint8_t (&h)[riff::header_bytes])
{
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVE", 4) == 0 &&
           std::memcmp(h + 12, "fmt ", 4) == 0 && riff::get16(h + 20) == 1 && riff::get16(h + 22) == 1 &&
           riff::get16(h + 34) == 8 && std::memcmp(h + 36, "data", 4) == 0;
}

// Reads the WAV at `offset`; 0 or the DSMStatus of the failure.
int read_wav(std::FILE* f, int32_t offset, RawSample& raw)
{
    uint8_t h[riff::header_bytes];
    if (offset < 0 || std::fseek(f, offset, SEEK_SET) != 0) return DSM_ERR_DAMAGED;
    if (std::fread(h, 1, riff::header_bytes, f) != riff::header_bytes) return DSM_ERR_DAMAGED;
    if (!accepted_header(h)) return DSM_ERR_FORMAT;
    raw.rate = riff::get32(h + 24);
    raw.length = riff::get32(h + 40);
    if (raw.length > max_data_bytes) return DSM_ERR_DAMAGED;
    raw.bytes.reset(new (std::nothrow) uint8_t[raw.length]);
    if (!raw.bytes) return DSM_ERR_NO_MEMORY;
    if (std::fread(raw.bytes.get(), 1, raw.length, f) != raw.length) return DSM_ERR_DAMAGED;
    return 0;
}

// A converted sample may ring a little above full scale; a single voice is
// never to clip, so such a sample is brought back to full scale.
void limit_peak(float* data, uint32_t length)
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < length; ++i) peak = std::max(peak, std::fabs(data[i]));
    if (peak <= 1.0f) return;
    for (uint32_t i = 0; i < length; ++i) data[i] /= peak;
}

// The sample at the mix rate, as the kit's mixer would take it, and from
// there at the output's rate, where the voices are summed: what is lost at
// a mix rate below the sample's own stays lost. A mix rate at or above it
// loses nothing, and the sample goes to the output's rate at once.
// 0 or the DSMStatus.
int convert(const RawSample& raw, DSMInst& inst)
{
    const int out_rate = audio::output_rate();
    if (raw.rate == 0 || raw.rate > INT_MAX) return DSM_ERR_CARD_MEMORY;
    const auto from = static_cast<int>(raw.rate);
    const int mix_rate = std::min(audio::rate(), from);
    if (uint64_t{raw.length} * static_cast<uint64_t>(out_rate) / raw.rate > max_sample_frames) return DSM_ERR_NO_MEMORY;
    const size_t mixed = resample::converted_length(raw.length, from, mix_rate);
    const size_t length = resample::converted_length(mixed, mix_rate, out_rate);
    std::unique_ptr<float[]> source(new (std::nothrow) float[raw.length + 1]);
    std::unique_ptr<float[]> at_mix_rate(new (std::nothrow) float[mixed + 1]);
    inst.Data.reset(new (std::nothrow) float[length + 1]);
    if (!source || !at_mix_rate || !inst.Data) return DSM_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < raw.length; ++i) source[i] = (raw.bytes[i] - 128) / 128.0f;
    if (!resample::convert(source.get(), raw.length, from, mix_rate, at_mix_rate.get()) ||
        !resample::convert(at_mix_rate.get(), mixed, mix_rate, out_rate, inst.Data.get()))
        return DSM_ERR_CARD_MEMORY;
    inst.Length = static_cast<uint32_t>(length);
    limit_peak(inst.Data.get(), inst.Length);
    return 0;
}

struct StartUp {
    int setup = -1;  // the results of DSMLoadSetup and DSMInit; -1 before the call
    int init = -1;
    int loaded = 0;
    std::string failed;  // the sample that did not load, with its DSMStatus
} start_up;

DSMInst* fail(const char* name, int status)
{
    DSMStatus = status;
    if (start_up.failed.empty()) start_up.failed = std::string(name) + " not loaded (status " + std::to_string(status) + ")";
    return nullptr;
}

}  // namespace

int DSMLoadSetup(DSMCard* card)
{
    const handles::File f = files::open_for_reading(files::sound_config());
    uint8_t bytes[dsm_card_bytes];
    start_up.setup = !f || std::fread(bytes, 1, dsm_card_bytes, f.get()) != dsm_card_bytes;
    if (start_up.setup == 0) *card = decode_card(bytes);
    return start_up.setup;
}

int DSMInit(const DSMCard* card)
{
    if (audio::running()) return 1;
    const bool sounding = card->CardID >= 1 && card->CardID <= 5;
    const int rate = card->CardID >= 1 && card->CardID <= 4 ? card->MixRate : own_rate;
    start_up.init = rate < min_mix_rate || rate > max_mix_rate || !audio::start(sounding, rate);
    return start_up.init;
}

void DSMSetupVoices(int voices, int amplification)
{
    audio::setup_voices(voices, amplification);
}

DSMInst* DSMLoadSample(const char* name, int32_t offset)
{
    if (!audio::running()) return fail(name, DSM_ERR_CARD_MEMORY);
    const handles::File f = files::open_data_file(name);
    if (!f) return fail(name, DSM_ERR_NOT_FOUND);
    RawSample raw;
    if (const int status = read_wav(f.get(), offset, raw)) return fail(name, status);
    std::unique_ptr<DSMInst> inst(new (std::nothrow) DSMInst);
    if (!inst) return fail(name, DSM_ERR_NO_MEMORY);
    if (const int status = convert(raw, *inst)) return fail(name, status);
    ++start_up.loaded;
    return inst.release();
}

void DSMPlaySample(int voice, DSMInst* sample)
{
    if (audio::running() && sample && !dos::replaying_past()) audio::play(voice, sample->Data.get(), sample->Length);
}

// The mixing runs on the audio thread or in step with the host's waits, so
// there is no periodic work left for the game's frames.
void DSMPoll() {}

void DSMFreeSample(DSMInst* sample)
{
    if (!sample) return;
    audio::forget(sample->Data.get());
    delete sample;
}

void DSMDone()
{
    audio::stop();
}

void DSMSetupHint()
{
    const std::string own = files::user_sound_config();
    if (files::data_dir_given() || own.empty())
        std::fprintf(stderr, "kivo: to choose a sound card, run kivo-setup --output %s\n", files::sound_config().c_str());
    else
        std::fprintf(stderr, "kivo: to choose a sound card, run kivo-setup (kivo-setup --help lists the cards); it writes %s\n",
                     own.c_str());
}

namespace dsik {

std::string startup_outcome()
{
    if (start_up.setup != 0) return "no SOUND.CFG read";
    if (start_up.init != 0) return "SOUND.CFG read, the sound did not start";
    std::string text = "SOUND.CFG read, the sound started, " + std::to_string(start_up.loaded) + " samples loaded";
    if (!start_up.failed.empty()) text += ", " + start_up.failed;
    return text;
}

}  // namespace dsik
