// SPDX-License-Identifier: GPL-2.0-or-later
// kivo-mkdata DIR [--preview DIR] [--icons DIR]: writes the game's whole data
// set into DIR, pictures to look at into the preview directory, and the
// program's icon into the icons directory.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets.h"

namespace {

// Every data file of the game, in the order they are written.
const art::Writer writers[] = {
    art::write_font,   art::write_front_picture, art::write_playfield,
    art::write_intro,  art::write_samples,       art::write_sound_cfg,
};

}  // namespace

int main(int argc, char** argv)
{
    // A file that grows past the size limit is then a write that fails, with
    // its reason, instead of a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string preview, icons;
    bool empty_path = argc >= 2 && argv[1][0] == '\0';
    for (int i = 2; i + 1 < argc; i += 2) {
        empty_path |= argv[i + 1][0] == '\0';
        if (std::strcmp(argv[i], "--preview") == 0) preview = argv[i + 1];
        else if (std::strcmp(argv[i], "--icons") == 0) icons = argv[i + 1];
        else argc = 0;
    }
    // An option in the place of DIR (--help, say) is no directory to fill.
    if (argc < 2 || argc % 2 != 0 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: kivo-mkdata DIR [--preview DIR] [--icons DIR]\n");
        return 2;
    }
    if (empty_path) {
        std::fprintf(stderr, "kivo-mkdata: an empty path names no directory\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!preview.empty()) std::filesystem::create_directories(preview, ec);
    for (const art::Writer write : writers)
        if (!write(dir, preview)) return 1;
    return icons.empty() || art::write_icons(icons) ? 0 : 1;
}
