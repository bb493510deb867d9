// SPDX-License-Identifier: GPL-2.0-or-later
// The FLI animation player and the video BIOS mode get and set that come
// with it.
#pragma once

#include <cstddef>

// The largest FLI file played, room for some 260 uncompressed frames; a
// larger one is refused as too large to hold.
constexpr size_t fli_max_file_bytes = size_t{16} << 20;

// Plays every frame of the FLI file `name` once, in the current mode 13h, at
// the speed stored in the file, and returns when the last frame is shown:
// 0, or -2 larger than fli_max_file_bytes, -3 no such file (or not a regular
// file), -5 not an FLI file, -6 a frame damaged inside, -7 not 320 x 200,
// -8 the file ends before its last frame.
int fli_once(const char* name);
// The text for a result of fli_once: "Everything seems ok" for 0 or above.
const char* fli_error_message(int code);
int dos_get_vmode();
void dos_set_vmode(int mode);
