// SPDX-License-Identifier: GPL-2.0-or-later
// Code outside the devices that includes SDL by its other spelling: it must
// not build.
#include <SDL2/SDL.h>
