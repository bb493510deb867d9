// SPDX-License-Identifier: GPL-2.0-or-later
// Where the data and the user's own files are, and reading them safely.
#include "platform/files/files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef KIVO_DATA_FROM_BIN
#define KIVO_DATA_FROM_BIN "../share/games/kivo"
#endif

namespace fs = std::filesystem;

namespace files {
namespace {

std::string chosen = ".";
bool given_dir = false;

// The error_code overload turns a missing or unreadable directory into a plain false, so the
// search moves on to the next candidate instead of throwing.
bool holds_data(const fs::path& dir)
{
    std::error_code ec;
    return fs::is_regular_file(dir / "data.001", ec);
}

fs::path program_dir(const char* argv0)
{
    std::error_code ec;
    // The link names the running executable even when it was started through PATH; argv0 serves
    // only when the link cannot be read.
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
    // With the program in /usr/games and the default macro, the second candidate is
    // /usr/share/games/kivo.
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

std::string web_folder()
{
    const fs::path bin = program_dir("");
    const fs::path installed = (bin / KIVO_DATA_FROM_BIN / "web").lexically_normal();
    std::error_code ec;
    return fs::is_directory(bin / "web", ec) ? (bin / "web").string() : installed.string();
}

std::string data_path(const std::string& name)
{
    // An absolute `name` replaces the chosen directory here, as the path operator defines.
    const fs::path exact = fs::path(chosen) / name;
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact.string();
    // Where several names differ only in case, the first one the directory yields wins, and that
    // order is unspecified.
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
    // A relative path there is to be ignored, as the XDG rules say.
    if (config && *config == '/') dir = config;
    else if (home && *home) dir = fs::path(home) / ".config";
    else return "";
    return (dir / "kivo" / name).string();
}

std::string user_sound_config()
{
    return user_file("SOUND.CFG");
}

bool data_dir_given()
{
    return given_dir;
}

std::string sound_config()
{
    const std::string own = user_sound_config();
    std::error_code ec;
    if (!given_dir && !own.empty() && fs::is_regular_file(own, ec)) return own;
    return data_path("SOUND.CFG");
}

handles::File open_for_reading(const std::string& path, std::string* why)
{
    // Without O_NONBLOCK, open() of a FIFO waits for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return nullptr;
    }
    // From here the stream owns the descriptor, so the returns below close it through `file`; only
    // a failed fdopen leaves it to be closed by hand, after errno has been read.
    handles::File file(fdopen(fd, "rb"));
    if (!file) {
        if (why) *why = std::strerror(errno);
        close(fd);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (why) *why = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return nullptr;
    }
    // Non-blocking mode was wanted for the open alone, so the other flags are kept and this one is
    // cleared.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

handles::File open_data_file(const std::string& name)
{
    return open_for_reading(data_path(name));
}

Whole read_whole(std::FILE* file, size_t limit, std::string& bytes)
{
    struct stat st {};
    // A file already too long is refused before `bytes` is touched; one refused in the loop below
    // leaves a part in it.
    if (fstat(fileno(file), &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) return Whole::too_large;
    bytes.clear();
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    // A file that grows while it is read ends as soon as it passes the limit.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        // The size never passes the limit, so the subtraction cannot wrap: with a limit of 4096
        // and 4000 bytes held, 96 more are taken and 97 refused.
        if (n > limit - bytes.size()) return Whole::too_large;
        bytes.append(chunk, n);
    }
    // fread gives 0 at the end and on an error alike, and ferror tells them apart. config.cpp
    // reads errno after `failed`, so no call that may change it belongs in between.
    return std::ferror(file) ? Whole::failed : Whole::read;
}

}  // namespace files
