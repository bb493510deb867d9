// SPDX-License-Identifier: GPL-2.0-or-later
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

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace script {

// The largest script file read.
constexpr size_t max_script_bytes = size_t{64} << 20;
// The latest time a line may have, some eleven days of program time: far
// beyond any session, and near enough that a headless run always ends soon.
constexpr int64_t max_time_ms = 1000000000;

// One timed line. The key bytes or the picture's name that it carries lie in
// its script's store.
struct Line {
    enum class Kind : uint8_t { Bytes, Shot, Close, Biostime, Settings };
    int64_t time_us = 0;
    uint32_t at = 0;    // Bytes, Shot, Settings: where they begin in the store; Biostime: the tick count
    uint16_t size = 0;  // Bytes, Shot, Settings: how many there are
    Kind kind = Kind::Bytes;
};

// The lines of a script in time order (those of one time in the order they
// came) and the store of what they carry: a few times the size of the
// script's text at most. A line of more key bytes than a Line holds becomes
// several lines of the same time.
struct Script {
    std::deque<Line> lines;
    std::string store;

    std::span<const uint8_t> bytes(const Line& line) const;
    std::string_view name(const Line& line) const;
};

// Parses a script into `script`; on a malformed line `error` names its
// number, with the bytes of the line that cannot be printed shown as \xHH.
bool parse(std::string_view text, Script& script, std::string& error);

// Loads the script file for this run; returns "" or the complaint.
std::string load(const std::string& path);
bool loaded();
// The text of the loaded script's settings lines, one line each; "" when it
// has none.
const std::string& settings_text();
// Adds a line to the lines still to come, in time order: key bytes, or a
// picture of the screen.
void add_bytes(int64_t time_us, const std::vector<uint8_t>& bytes);
void add_shot(int64_t time_us, const std::string& name);
// Forgets the key bytes and the pictures still to come; the closes and the
// tick readings stay (each test starts without the keys of the one before).
void drop_keys_and_shots();
// What a close line runs: the host's close, as for the window's button.
void set_close_hook(void (*hook)());
int64_t next_time_us();  // of the next line not yet carried out; INT64_MAX when none
int64_t last_time_us();
void run_due(int64_t now_us);

// A time as a script writes it: whole milliseconds, with three decimals
// when the time is not a whole millisecond.
std::string format_time(int64_t time_us);

}  // namespace script
