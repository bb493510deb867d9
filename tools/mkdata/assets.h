// The writers of the game's data files. Each writes its files into `dir`
// and, when `preview` is not empty, pictures to look at into `preview`.
#pragma once

#include <string>

namespace art {

struct Asset {
    const char* what;
    bool (*write)(const std::string& dir, const std::string& preview);
};

// The ten sound effects; the colour names are spoken by espeak-ng.
bool write_samples(const std::string& dir, const std::string& preview);
// A SOUND.CFG that starts the sound kit.
bool write_sound_cfg(const std::string& dir, const std::string& preview);

}  // namespace art
