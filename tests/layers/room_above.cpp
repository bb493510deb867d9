// SPDX-License-Identifier: GPL-2.0-or-later
// A file of the DOS services that includes the session, a room above them:
// it must not build.
#include "platform/session/net.h"
