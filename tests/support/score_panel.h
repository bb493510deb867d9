// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the score panel of the playfield from a picture of the screen.
#pragma once

#include "kivo_run.h"

namespace kivo_test {

// The score shown in a worm's row of the panel: 0 to 99, -1 for two dark
// digits, -2 for a pattern that is no number.
int shown_score(const Picture& p, int worm);

// True when the colours of the worm's band differ between the two pictures.
bool band_differs(const Picture& a, const Picture& b, int worm);

}  // namespace kivo_test
