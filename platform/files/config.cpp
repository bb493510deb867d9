// SPDX-License-Identifier: GPL-2.0-or-later
// The kept settings' file: where it is, reading it and writing it whole.
#include "platform/files/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files/files.h"
#include "platform/files/output_file.h"

namespace fs = std::filesystem;

namespace config {
namespace {

std::string path;     // where this run keeps the settings; "" when it keeps none
std::string text;     // what was read at start-up
std::string on_disk;  // what the file holds, as far as this run knows
std::string source;   // where the text came from, for a complaint
bool write_failed = false;

// Reads the whole file into `out`; "" or why it cannot be read. No file is
// no settings yet.
std::string read_file(const std::string& file, std::string& out)
{
    std::error_code ec;
    if (!fs::exists(file, ec)) return "";
    std::string why;
    const handles::File f = files::open_for_reading(file, &why);
    if (!f) return fs::is_directory(file, ec) ? "a directory" : why;
    std::string bytes;
    switch (files::read_whole(f.get(), longest_text, bytes)) {
    case files::Whole::too_large:
        return "longer than " + std::to_string(longest_text) + " bytes";
    case files::Whole::failed:
        return std::strerror(errno);
    case files::Whole::read:
        break;
    }
    out = std::move(bytes);
    return "";
}

}  // namespace

void start(const std::string& kept_path, const std::string& script_text, const std::string& script_name)
{
    path = kept_path;
    if (!script_text.empty()) {
        text = script_text;
        source = "the script " + script_name;
    } else if (!path.empty()) {
        source = path;
        const std::string why = read_file(path, text);
        if (!why.empty()) refuse(why);
        on_disk = text;
    }
}

void follow_session(const std::string& session_text)
{
    text = session_text;
    source = "the host of the session";
    path.clear();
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

void note_unused(const std::string& lines)
{
    std::fprintf(stderr, "kivo: some of the settings in %s are not used: %s\n", source.c_str(), lines.c_str());
}

void keep(const std::string& new_text)
{
    if (path.empty() || new_text == on_disk) return;
    const std::string why = write_whole(path, new_text);
    if (why.empty()) {
        on_disk = new_text;
    } else if (!write_failed) {
        std::fprintf(stderr, "kivo: the settings are not kept: %s\n", why.c_str());
        write_failed = true;
    }
}

std::string write_whole(const std::string& file, const std::string& data)
{
    std::error_code ec;
    const fs::path parent = fs::path(file).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (ec) return "cannot write " + file + ": " + ec.message();
    return files::write_whole_file(file, data.data(), data.size(), files::Access::private_to_user);
}

}  // namespace config
