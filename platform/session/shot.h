// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the screen: the screen memory of the current mode as an 8-bit
// indexed PNG with the colour registers as its palette.
#pragma once

#include <string>

namespace shot {

// The directory the pictures go to (--shots); the current one when "".
void set_directory(const std::string& dir);
// Sees the name of every picture asked for (the recording of a session).
void set_watcher(void (*watcher)(const std::string& name));
// Writes NAME.png into the shots directory; nothing in text mode. A picture
// that cannot be written is reported and makes the run end with status 1.
void write(const std::string& name);
// Writes the picture to `path`; "" or the complaint.
std::string write_png(const std::string& path);

}  // namespace shot
