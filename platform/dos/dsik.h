// SPDX-License-Identifier: GPL-2.0-or-later
// The sound kit: the card record read from SOUND.CFG, WAV samples loaded for
// playback, four voices mixed in software and sent to the audio device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/files/sound_cfg.h"

// A loaded sample, already converted to the kit's mix rate and from there to
// the sound output's rate.
struct DSMInst {
    uint32_t Length = 0;  // frames
    std::unique_ptr<float[]> Data;
};

// Why the last DSMLoadSample failed.
enum {
    DSM_ERR_NO_MEMORY = 1,
    DSM_ERR_CARD_MEMORY = 2,  // the output cannot take the sample, or the kit is not running
    DSM_ERR_NOT_FOUND = 3,
    DSM_ERR_FORMAT = 4,
    DSM_ERR_DAMAGED = 5,
};
extern int DSMStatus;

constexpr int dsm_max_voices = 4;

// 0 when SOUND.CFG held at least 8 bytes, 1 otherwise.
int DSMLoadSetup(DSMCard* card);
// 0 when the output that card->CardID selects runs; non-zero when it cannot
// start or the kit already runs.
int DSMInit(const DSMCard* card);
void DSMSetupVoices(int voices, int amplification);  // 255 is full level
// The 8-bit mono PCM WAV at `offset` of the file, or null with DSMStatus set.
DSMInst* DSMLoadSample(const char* name, int32_t offset);
void DSMPlaySample(int voice, DSMInst* sample);
void DSMPoll();
void DSMFreeSample(DSMInst* sample);
void DSMDone();

// Not the kit's: KIVO's own word after the game's note that SOUND.CFG is
// missing, on stderr: how to run kivo-setup, which writes the file here.
void DSMSetupHint();

namespace dsik {

// How the kit's start-up went, in words: whether SOUND.CFG was read, the
// output started and the samples loaded. Two runs whose start-up reads alike
// go the same way from there.
std::string startup_outcome();

}  // namespace dsik
