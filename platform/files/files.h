// SPDX-License-Identifier: GPL-2.0-or-later
// Where the data and the user's own files are, and reading them safely.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/files/handles.h"

namespace files {

// Picks the data directory: `given` when not empty; else the current
// directory when it holds data.001; else the data directory beside the
// program (the build's data/, or an install's ../share/games/kivo).
void choose_data_dir(const std::string& given, const char* argv0);
const std::string& data_dir();
// The web build's folder beside the running program (the build's web/, or an
// install's ../share/games/kivo/web), which the session server and a host
// serve by default: the one of them that exists, else the install's.
std::string web_folder();

// A file of the user's own: $XDG_CONFIG_HOME/kivo/NAME, or
// ~/.config/kivo/NAME; "" when neither is set.
std::string user_file(const std::string& name);

// The user's own SOUND.CFG, which kivo-setup writes:
// $XDG_CONFIG_HOME/kivo/SOUND.CFG when that is an absolute path, or
// ~/.config/kivo/SOUND.CFG.
std::string user_sound_config();
// True when the data directory was given with --data.
bool data_dir_given();
// The SOUND.CFG the game reads: the user's own when there is one, unless the
// data directory was given, which then holds everything.
std::string sound_config();

// The data file `name` in the data directory, or the file there whose name
// differs from `name` only in letter case when there is no exact match.
std::string data_path(const std::string& name);

// Opens the data file `name` for reading (see data_path and
// open_for_reading); null when it cannot be opened.
handles::File open_data_file(const std::string& name);

// Opens `path` for reading when it is a regular file. Anything else gives
// null as a missing file does, without waiting: a FIFO would hold up the
// open and the reads, a device might never end, a directory cannot be read.
// `why`, when given, is told the reason.
handles::File open_for_reading(const std::string& path, std::string* why = nullptr);

// Reads the rest of `file` into `bytes`, unless it holds more than `limit`
// bytes.
enum class Whole { read, too_large, failed };
Whole read_whole(std::FILE* file, size_t limit, std::string& bytes);

}  // namespace files
