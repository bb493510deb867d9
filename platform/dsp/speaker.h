// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker: one square-wave tone that sounds until it is changed. It is
// a voice of the sound output of its own, at the output's rate, heard
// whether or not the sound kit runs.
#pragma once

namespace speaker {

void tone(unsigned hz);  // 0 silences it
unsigned current_hz();

// Adds the tone's next `frames` frames at `rate` to `acc`.
void render(float* acc, int frames, int rate);

}  // namespace speaker
