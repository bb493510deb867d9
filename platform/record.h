// The recording of a session (--record FILE): everything that made it what
// it was, written as a script that replays it. The kept settings it started
// from, each key byte at the program time the keyboard interrupt got it, the
// readings of the BIOS tick count that seed the rounds, the script's pictures
// of the screen, and the close.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// Starts writing the recording to `path`; false when it cannot be written.
bool start(const std::string& path);
bool recording();

// The kept settings that the session starts from, as settings lines at time
// 0, which a replay applies before the game starts.
void settings(const std::string& text);
void key_byte(uint8_t byte);
void biostime(long ticks);
void shot(const std::string& name);
void close_requested();

// Ends the recording with the session's end: a close that comes just after
// the program's last moment when nothing asked for one.
void finish();

}  // namespace record
