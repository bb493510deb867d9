// SPDX-License-Identifier: GPL-2.0-or-later
// Game code that includes the headers it may use: it builds.
#include "game/kivo.h"
#include "platform/host.h"
#include "platform/svgacc.h"
