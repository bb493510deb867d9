// SPDX-License-Identifier: GPL-2.0-or-later
// INTRO: the title animation, played once at start-up under the BIOS
// keyboard. It reads no keys and cannot be skipped.
#pragma once

// The result of the last playback: 0 or above for success, else the FLI
// player's error code.
extern int err;

// Plays "data.004" in mode 13h, holds its last frame for two seconds and
// gives the video mode back; a failure is reported in one console line.
void title();

// Plays the file once; -1 when it played, 0 when the player failed.
// The title animation's file.
extern const char* const intro_file;
int play_fli(const char* fn);
