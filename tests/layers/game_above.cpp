// SPDX-License-Identifier: GPL-2.0-or-later
// A file of the keyboard scanner that includes the front end above it: it
// must not build.
#include "frontend/title.h"
