// SPDX-License-Identifier: GPL-2.0-or-later
// The game's sound effects: SOUND.CFG read, the kit started and the ten
// samples loaded at start-up, one effect started per request on the next of
// the four voices, everything released at shutdown. Sound is optional: every
// call is harmless while the kit does not run.
#pragma once

#include "platform/dos/dsik.h"

constexpr int sample_count = 10;

extern DSMCard Card;
extern DSMInst* sounds[sample_count];
extern const char* const sound_names[sample_count];
extern int chan;

// 0 when the kit runs with all ten samples, 1 otherwise; prints its progress.
int init_sound();
void play_sound(int sound);
void close_sound();
