// SPDX-License-Identifier: GPL-2.0-or-later
// The modules under test in this process, on a headless host.
#pragma once

#include <string>

namespace kivo_test {

// Starts the platform layer of this test process headless, on the virtual
// clock, with no script lines due for a day.
void start_headless_host();

// Where the shots of this process's script lines go.
const std::string& headless_shots_dir();

}  // namespace kivo_test

#include "kivo_run.h"

namespace kivo_test {

// The screen memory and colour registers of this process, as a picture.
Picture current_screen();

}  // namespace kivo_test
