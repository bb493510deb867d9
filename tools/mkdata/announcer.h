// SPDX-License-Identifier: GPL-2.0-or-later
// The announcer: "Red leads!" and the others, spoken by Festival, reshaped
// into an announcer's exclamation and given an arcade voice.
#pragma once

#include <string>

#include "synth.h"

namespace art {

// "<Colour> leads!" at 22,050 Hz, before its level is set; false, after
// saying why, when Festival cannot speak it. Festival's files are made in
// `dir` for a moment.
bool announcement(const std::string& colour, const std::string& dir, Wave& w);

}  // namespace art
