// SPDX-License-Identifier: GPL-2.0-or-later
// The recording of a session (--record FILE): everything that made it what
// it was, written as a script that replays it. The kept settings it started
// from, each key byte at the program time the keyboard interrupt got it, the
// readings of the BIOS tick count that seed the rounds, the script's pictures
// of the screen, and the close.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// Starts writing the recording, line by line, into a temporary file beside
// `path` (see files::OutputFile), which finish() puts in place; false, after
// saying why, when it cannot be written. The temporary file of a session
// that is killed stays, and replays up to where it stopped.
bool start(const std::string& path);

// The kept settings that the session starts from, as settings lines at time
// 0, which a replay applies before the game starts.
void settings(const std::string& text);
void key_byte(uint8_t byte);
void biostime(long ticks);
void shot(const std::string& name);
void close_requested();

// Ends the recording with the session's end, a close that comes just after
// the program's last moment when nothing asked for one, and puts the file in
// place. A recording that could not be written has been reported and removed.
void finish();

}  // namespace record
