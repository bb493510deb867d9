// SPDX-License-Identifier: GPL-2.0-or-later
// NOISE: the game's sound effects.
#include "noise.h"

#include <cstdio>

#include "platform/dos/dos.h"

// Starts the sound kit, loads the samples into a table and plays them by index on the voices in
// turn. init_sound comes first and returns 0 once every sample is loaded; at the first that fails
// it goes through give_up_loading, which shuts the kit down. close_sound frees the samples before
// it stops the kit.
DSMCard Card = {};
DSMInst* sounds[sample_count] = {};
const char* const sound_names[sample_count] = {
    "speeding.WAV", "dieing.wav",  "ah-y-bas.wav", "g_red.wav",    "g_blue.wav",
    "g_green.wav",  "g_yellow.wav", "g_purple.wav", "g_cyan.wav", "winning.wav",
};
// The voice used last. play_sound steps it before playing, so the first effect goes to voice 1,
// and voice 3 is followed by 0.
int chan = 0;

namespace {

constexpr int voices = 4;
constexpr int full_amplification = 255;

const char* status_message(int status)
{
    switch (status) {
    case DSM_ERR_NO_MEMORY: return "Not enough system memory.\n";
    case DSM_ERR_CARD_MEMORY: return "Not enough card memory.\n";
    case DSM_ERR_NOT_FOUND: return "File not found.\n";
    case DSM_ERR_FORMAT: return "Invalid file format.\n";
    case DSM_ERR_DAMAGED: return "File damaged.\n";
    default: return "";
    }
}

void beep()
{
    dos::sound(10000);
    dos::delay(100);
    dos::nosound();
}

int give_up_loading(const char* name)
{
    beep();
    std::printf("loading file %s\n", name);
    std::printf("%s", status_message(DSMStatus));
    std::printf("sound error....shutting down sound\n");
    dos::sleep(1);
    DSMDone();
    return 1;
}

}  // namespace

int init_sound()
{
    if (DSMLoadSetup(&Card) != 0) {
        std::printf("Please run SETUP.EXE to configure.\n");
        DSMSetupHint();
        return 1;
    }
    if (DSMInit(&Card) != 0) {
        std::printf("Error Initializing the Sound System.\n");
        return 1;
    }
    // No line break here: the success text or give_up_loading's report continues this console
    // line.
    std::printf("sounds setting up");
    for (int i = 0; i < sample_count; ++i) {
        sounds[i] = DSMLoadSample(sound_names[i], 0);
        if (!sounds[i]) return give_up_loading(sound_names[i]);
    }
    std::printf(".....sounds set up\n");
    DSMSetupVoices(voices, full_amplification);
    return 0;
}

void play_sound(int sound)
{
    chan = (chan + 1) % voices;
    DSMPlaySample(chan, sounds[sound]);
}

void close_sound()
{
    for (DSMInst*& sample : sounds) {
        DSMFreeSample(sample);
        // The loop variable is a reference, so this clears the table's own slot and no freed
        // pointer stays in it.
        sample = nullptr;
    }
    DSMDone();
}
