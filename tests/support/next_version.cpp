// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into the program in place of its own version, for the tests of
// what an online session does with a machine of another version.
#include "platform/net/version.h"

namespace program {

const char* version()
{
    return KIVO_NEXT_VERSION;
}

}  // namespace program
