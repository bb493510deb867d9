// SPDX-License-Identifier: GPL-2.0-or-later
// The program's version, in a file of its own so that a test can build the
// program as another version.
#include "platform/net/version.h"

namespace program {

const char* version()
{
    return KIVO_VERSION;
}

}  // namespace program
