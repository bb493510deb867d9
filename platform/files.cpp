/*
 * Finds the game's data directory, the user's own settings files and a data file's real spelling
 * on disk, and opens files for reading. choose_data_dir settles the directory and notes whether
 * the caller named it. data_path and sound_config work from those two shared values, so it has to
 * run before them; until then lookups go to the current directory. Paths are returned as text, and
 * a returned path need not exist.
 */
#include "files.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef KIVO_DATA_FROM_BIN
#define KIVO_DATA_FROM_BIN "../share/kivo"
#endif

namespace fs = std::filesystem;

namespace files {
namespace {

std::string chosen = ".";
bool given_dir = false;

bool holds_data(const fs::path& dir)
{
    std::error_code ec;
    return fs::is_regular_file(dir / "data.001", ec);
}

fs::path program_dir(const char* argv0)
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    return exe.parent_path();
}

}  // namespace

void choose_data_dir(const std::string& given, const char* argv0)
{
    given_dir = !given.empty();
    if (given_dir) {
        chosen = given;
        return;
    }
    const std::string current = ".";
    if (holds_data(current)) {
        chosen = current;
        return;
    }
    const fs::path bin = program_dir(argv0);
    // With the program in /usr/bin and the default macro, this tries /usr/bin/data, then
    // /usr/share/kivo; lexically_normal folds the ".." without touching the disk.
    for (const fs::path& dir : {bin / "data", (bin / KIVO_DATA_FROM_BIN).lexically_normal()}) {
        if (holds_data(dir)) {
            chosen = dir.string();
            return;
        }
    }
    chosen = current;
}

const std::string& data_dir()
{
    return chosen;
}

std::string data_path(const std::string& name)
{
    const fs::path exact = fs::path(chosen) / name;
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact.string();
    // An error ends the scan instead of throwing, and the exact path is then returned.
    for (fs::directory_iterator it(chosen, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (strcasecmp(candidate.c_str(), name.c_str()) == 0) return it->path().string();
    }
    return exact.string();
}

std::string user_file(const std::string& name)
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path dir;
    if (config && *config) dir = config;
    else if (home && *home) dir = fs::path(home) / ".config";
    else return "";
    return (dir / "kivo" / name).string();
}

std::string user_sound_config()
{
    return user_file("SOUND.CFG");
}

std::string sound_config()
{
    const std::string own = user_sound_config();
    std::error_code ec;
    if (!given_dir && !own.empty() && fs::is_regular_file(own, ec)) return own;
    return data_path("SOUND.CFG");
}

std::FILE* open_for_reading(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    struct stat st {};
    // Looks at the open stream, not the path, so the answer is about the very file that will be
    // read.
    if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

}  // namespace files
