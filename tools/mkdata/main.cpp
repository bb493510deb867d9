// kivo-mkdata DIR [--preview DIR] [--icons DIR]: writes the game's whole data
// set into DIR, pictures to look at into the preview directory, and the
// program's icon into the icons directory.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "assets.h"

namespace {

// Every data file of the game, in the order they are written.
const std::vector<art::Asset> assets = {
    {"font sheet", art::write_font},
    {"front-end picture", art::write_front_picture},
    {"playfield picture", art::write_playfield},
    {"title animation", art::write_title},
    {"sound effects", art::write_samples},
    {"sound configuration", art::write_sound_cfg},
};

}  // namespace

int main(int argc, char** argv)
{
    std::string preview, icons;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--preview") == 0) preview = argv[i + 1];
        else if (std::strcmp(argv[i], "--icons") == 0) icons = argv[i + 1];
        else argc = 0;
    }
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: kivo-mkdata DIR [--preview DIR] [--icons DIR]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!preview.empty()) std::filesystem::create_directories(preview, ec);
    for (const art::Asset& asset : assets) {
        if (!asset.write(dir, preview)) {
            std::fprintf(stderr, "kivo-mkdata: could not write the %s into %s\n", asset.what, dir.c_str());
            return 1;
        }
    }
    if (!icons.empty() && !art::write_icons(icons)) {
        std::fprintf(stderr, "kivo-mkdata: could not write the icons into %s\n", icons.c_str());
        return 1;
    }
    return 0;
}
