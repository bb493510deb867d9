// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's options, as the host reads them.
#pragma once

#include "host.h"

namespace host {

// Fills `opts` from the command line. Returns -1 when the program is to run,
// 0 after --help or --version, 2 after a one-line complaint about the command line.
int parse_options(int argc, char** argv, Options& opts);

}  // namespace host
