// SPDX-License-Identifier: GPL-2.0-or-later
// Code outside the devices that includes SDL: it must not build.
#include <SDL.h>
