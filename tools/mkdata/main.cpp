// kivo-mkdata DIR [--preview DIR]: writes the game's whole data set into DIR.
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
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--preview") == 0)) {
        std::fprintf(stderr, "usage: kivo-mkdata DIR [--preview DIR]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string preview = argc == 4 ? argv[3] : "";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!preview.empty()) std::filesystem::create_directories(preview, ec);
    for (const art::Asset& asset : assets) {
        if (!asset.write(dir, preview)) {
            std::fprintf(stderr, "kivo-mkdata: could not write the %s into %s\n", asset.what, dir.c_str());
            return 1;
        }
    }
    return 0;
}
