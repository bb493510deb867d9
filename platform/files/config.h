// SPDX-License-Identifier: GPL-2.0-or-later
// The settings kept from one run to the next, the worm slots and the options:
// one short text that the game writes and reads, and that the platform keeps
// in a file. A window run keeps it in $XDG_CONFIG_HOME/kivo/kivo.cfg (else
// ~/.config/kivo/kivo.cfg), any run in --config FILE; headless runs, script
// runs and runs with --defaults keep none.
#pragma once

#include <cstddef>
#include <string>

namespace config {

// The game's settings take a few hundred bytes; a longer file is not one,
// and the game never writes one.
constexpr size_t longest_text = 4096;

// Reads what the run starts from: the script's settings lines when it has
// any (`script_text`, from the script `script_name`), so that a replay starts
// where its session started, else the file at `kept_path` ("" when the run
// keeps no settings).
void start(const std::string& kept_path, const std::string& script_text, const std::string& script_name);

// A machine that joins an online session starts from the settings the
// session started from, and keeps none of its own.
void follow_session(const std::string& text);

// The text read at start-up; "" when there is none.
const std::string& restored();

// The restored text cannot be used: says why in one line on the standard
// error stream, and leaves the file as it is for the rest of the run.
void refuse(const std::string& why);

// Some lines of the restored text cannot be used (`lines` says which and
// why) and the rest is: says so in one line on the standard error stream.
void note_unused(const std::string& lines);

// Keeps `text` for the next start, when this run keeps its settings.
void keep(const std::string& text);

// Writes `text` as the whole of `path`, the user's alone (0600), making the
// directories it needs; `path` holds either what it held before or the whole
// of `text`, whatever happens meanwhile. Returns "" or the complaint,
// "cannot write PATH: " and the system's reason.
std::string write_whole(const std::string& path, const std::string& text);

}  // namespace config
