#pragma once

#include <cstdio>
#include <string>

namespace files {

// Picks the data directory: `given` when not empty; else the current
// directory when it holds data.001; else the data directory beside the
// program (the build's data/, or an install's ../share/kivo).
void choose_data_dir(const std::string& given, const char* argv0);
const std::string& data_dir();

// A file of the user's own: $XDG_CONFIG_HOME/kivo/NAME, or
// ~/.config/kivo/NAME; "" when neither is set.
std::string user_file(const std::string& name);

// The user's own SOUND.CFG, which kivo-setup writes:
// $XDG_CONFIG_HOME/kivo/SOUND.CFG, or ~/.config/kivo/SOUND.CFG.
std::string user_sound_config();
// The SOUND.CFG the game reads: the user's own when there is one, unless the
// data directory was given, which then holds everything.
std::string sound_config();

// The data file `name` in the data directory, or the file there whose name
// differs from `name` only in letter case when there is no exact match.
std::string data_path(const std::string& name);

// fopen for reading in binary mode, except that a directory, which fopen
// opens but no read can read, gives null as a missing file does.
std::FILE* open_for_reading(const std::string& path);

}  // namespace files
