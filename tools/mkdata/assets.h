// SPDX-License-Identifier: GPL-2.0-or-later
// The writers of the game's data files. Each writes its files into `dir`
// and, when `preview` is not empty, pictures to look at into `preview`.
#pragma once

#include <string>

#include "canvas.h"

namespace art {

// False when a file could not be written, after saying why on the standard
// error stream.
using Writer = bool (*)(const std::string& dir, const std::string& preview);

// The pictures themselves, for the tests that compare the screen with them.
Canvas font_sheet();
Canvas front_picture();
Canvas playfield_picture();

bool write_font(const std::string& dir, const std::string& preview);           // data.001
bool write_front_picture(const std::string& dir, const std::string& preview);  // data.002
bool write_playfield(const std::string& dir, const std::string& preview);      // data.003
// data.004, the title animation.
bool write_intro(const std::string& dir, const std::string& preview);
// The ten sound effects; the colour names are spoken by Festival's HTS voice.
bool write_samples(const std::string& dir, const std::string& preview);
// A SOUND.CFG that starts the sound kit.
bool write_sound_cfg(const std::string& dir, const std::string& preview);

// The program's icon in the hicolor theme's layout under `dir`
// (hicolor/256x256/apps/kivo.png and the smaller sizes).
bool write_icons(const std::string& dir);

}  // namespace art
