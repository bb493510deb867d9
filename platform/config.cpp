/*
 * Loads the settings text once at start-up and writes it back when it changes. start picks the
 * file and reads the text, from the script if that carries settings and otherwise from the file;
 * restored hands it out, and refuse reports text that cannot be used. keep saves new text through
 * write_whole. An empty path means that nothing is saved, and refuse empties it to protect a file
 * it has rejected.
 */
#include "config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "files.h"
#include "record.h"
#include "script.h"

namespace fs = std::filesystem;

namespace config {
namespace {

// The game's settings take a few hundred bytes; a longer file is not one.
constexpr size_t longest_file = 4096;

std::string path;     // where this run keeps the settings; "" when it keeps none
std::string text;     // what was read at start-up
std::string on_disk;  // what the file holds, as far as this run knows
std::string source;   // where the text came from, for a complaint
bool write_failed = false;

// The order decides: defaults wins over everything, and a named file is used even in a headless or
// scripted run, which otherwise keeps none.
std::string kept_path(const host::Options& o)
{
    if (o.defaults) return "";
    if (!o.config.empty()) return o.config;
    if (o.headless || !o.script.empty()) return "";
    return files::user_file("kivo.cfg");
}

// Reads the whole file into `out`; "" or why it cannot be read. No file is
// no settings yet.
std::string read_file(const std::string& file, std::string& out)
{
    std::error_code ec;
    if (!fs::exists(file, ec)) return "";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(files::open_for_reading(file), std::fclose);
    if (!f) return fs::is_directory(file, ec) ? "a directory" : std::strerror(errno);
    // One byte more than the limit, so that a file of exactly 4096 bytes passes and a longer one
    // shows itself without being read to its end.
    char buffer[longest_file + 1];
    const size_t n = std::fread(buffer, 1, sizeof buffer, f.get());
    if (std::ferror(f.get())) return std::strerror(errno);
    if (n > longest_file) return "longer than " + std::to_string(longest_file) + " bytes";
    out.assign(buffer, n);
    return "";
}

bool write_all(int fd, const std::string& data)
{
    // write may take only part of the data, so the loop goes on from what is done and repeats a
    // call that a signal interrupted.
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void start(const host::Options& options)
{
    path = kept_path(options);
    if (!script::settings_text().empty()) {
        text = script::settings_text();
        source = "the script " + options.script;
    } else if (!path.empty()) {
        source = path;
        const std::string why = read_file(path, text);
        if (!why.empty()) refuse(why);
        on_disk = text;
    }
    record::settings(text);
}

const std::string& restored()
{
    return text;
}

void refuse(const std::string& why)
{
    const bool from_file = source == path;
    std::fprintf(stderr, "kivo: the settings in %s are not used (%s)%s\n", source.c_str(), why.c_str(),
                 from_file ? "; the file is left as it is" : "");
    if (from_file) path.clear();
}

void keep(const std::string& new_text)
{
    // on_disk changes only after a successful write, so after a failure the next call tries again,
    // though the complaint is printed once.
    if (path.empty() || new_text == on_disk) return;
    const std::string why = write_whole(path, new_text);
    if (why.empty()) {
        on_disk = new_text;
    } else if (!write_failed) {
        std::fprintf(stderr, "kivo: cannot keep the settings in %s: %s\n", path.c_str(), why.c_str());
        write_failed = true;
    }
}

// Returns "" or the reason for the failure. The data goes to a temporary file beside the target
// and is renamed over it only when complete, so a failed write leaves the old file whole.
std::string write_whole(const std::string& file, const std::string& data)
{
    std::error_code ec;
    const fs::path parent = fs::path(file).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return ec.message();
    std::string temp = file + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    bool done = write_all(fd, data) && fsync(fd) == 0;
    // Saved at once, because close may overwrite errno; an error from close counts only if nothing
    // failed before it.
    int error = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && std::rename(temp.c_str(), file.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (done) return "";
    ::unlink(temp.c_str());
    return std::strerror(error);
}

}  // namespace config
