// SPDX-License-Identifier: GPL-2.0-or-later
// Game code that includes the headers it may use: it builds.
#include "game/kivo.h"
#include "platform/dos/svgacc.h"
#include "platform/host/host.h"
