// SPDX-License-Identifier: GPL-2.0-or-later
// The program's version, as --version prints it, a record names it and an
// online session compares it.
#pragma once

namespace program {

const char* version();

}  // namespace program
