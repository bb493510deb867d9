// Scripts: timed key presses and releases, raw keyboard bytes, pictures of
// the screen and a close, carried out on the program clock.
//
//   T press CODE      the key with that key code goes down
//   T release CODE    ... and up
//   T bytes HEX...    these bytes reach the keyboard interrupt one by one
//   T shot NAME       writes NAME.png into the shots directory
//   T close           as the window's close button
//   T biostime TICKS  the next reading of the BIOS tick count gives TICKS
//   0 settings TEXT   a line of the kept settings that the session starts
//                     from; these lines are taken when the script is loaded
//
// T is in milliseconds of the program clock, with up to three decimals
// (microseconds); '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace script {

struct Line {
    enum class Kind { Bytes, Shot, Close, Biostime, Settings };
    int64_t time_us = 0;
    Kind kind = Kind::Bytes;
    std::vector<uint8_t> bytes;
    std::string name;  // of a shot; the text of a settings line
    long ticks = 0;
};

// Parses a script; on a malformed line `error` names its number.
bool parse(const std::string& text, std::vector<Line>& lines, std::string& error);

// Loads the script file for this run; returns "" or the complaint.
std::string load(const std::string& path);
bool loaded();
// The text of the loaded script's settings lines, one line each; "" when it
// has none.
const std::string& settings_text();
// Adds a line to the lines still to come, in time order.
void add(Line line);
int64_t next_time_us();  // of the next line not yet carried out; INT64_MAX when none
int64_t last_time_us();
void run_due(int64_t now_us);

// The bytes a keyboard sends when the key with code `code` (0-255) goes
// down or up: 0xE0 first for codes 128 to 255.
std::vector<uint8_t> key_bytes(int code, bool press);

// A time as a script writes it: whole milliseconds, with three decimals
// when the time is not a whole millisecond.
std::string format_time(int64_t time_us);

}  // namespace script
