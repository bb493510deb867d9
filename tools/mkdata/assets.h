// The writers of the game's data files. Each writes its files into `dir`
// and, when `preview` is not empty, pictures to look at into `preview`.
#pragma once

#include <string>

namespace art {

struct Asset {
    const char* what;
    bool (*write)(const std::string& dir, const std::string& preview);
};

// data.004, the title animation.
bool write_title(const std::string& dir, const std::string& preview);

}  // namespace art
