// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' input written as a data file, and the readers' promises.
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/files.h"
#include "platform/files/handles.h"

namespace fs = std::filesystem;

namespace fuzz {
namespace {

std::string make_data_dir()
{
    std::string pattern = (fs::temp_directory_path() / "kivo-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on pattern holds the real directory's name.
    if (!mkdtemp(pattern.data())) {
        std::perror("kivo fuzz: no temporary directory");
        std::abort();
    }
    files::choose_data_dir(pattern, "");
    // std::abort skips this handler, so a broken promise leaves the last input on disk.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(files::data_dir(), ec);
    });
    return pattern;
}

const std::string& data_dir()
{
    // Made on the first call only; later inputs of the process reuse the directory.
    static const std::string dir = make_data_dir();
    return dir;
}

}  // namespace

void write_data_file(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = data_dir() + "/" + name;
    const handles::File f(std::fopen(path.c_str(), "wb"));
    // An empty input passes: fwrite returns 0, which equals size, and an empty file remains.
    if (!f || std::fwrite(data, 1, size, f.get()) != size) {
        std::perror(path.c_str());
        std::abort();
    }
}

void expect(bool holds, const char* promise)
{
    if (holds) return;
    std::fprintf(stderr, "kivo fuzz: broken promise: %s\n", promise);
    // libFuzzer catches the abort as a crash and saves the input.
    std::abort();
}

}  // namespace fuzz
