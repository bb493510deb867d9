// SPDX-License-Identifier: GPL-2.0-or-later
// Game code that includes SDL: it must not build.
#include <SDL.h>
