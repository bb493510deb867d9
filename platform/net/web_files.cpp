// SPDX-License-Identifier: GPL-2.0-or-later
// The web build's files as HTTP serves them.
#include "platform/net/web_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

namespace net::web {
namespace {

// Counted in bytes of the decoded path, its leading slash included.
constexpr size_t max_path = 1024;

struct Type {
    const char* ending;
    const char* type;
};

// content_type compares whole endings, dot included, so "x.json" matches ".json" and not ".js",
// and the order of the entries does not matter.
constexpr Type types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/vnd.microsoft.icon"},
    {".txt", "text/plain; charset=utf-8"},
    {".json", "application/json"},
};

// Makes a Reply that carries no file. names_of also calls it with status 0, which answer reads as
// leave to go on.
Reply refused(int status, const std::string& why)
{
    Reply r;
    r.status = status;
    r.why = why;
    return r;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The comma-separated items of a header's value, trimmed.
std::vector<std::string_view> items(std::string_view value)
{
    // The items are views into `value`, so the header's string has to outlive them.
    std::vector<std::string_view> out;
    // In "a, b" the first round takes [0, 1) and the second [2, 4), trimmed to "b"; `at` is then
    // 5, past the size of 4, and the loop ends. Empty items, as in "a,,b", are dropped.
    for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        if (const std::string_view item = trimmed(value.substr(at, comma - at)); !item.empty()) out.push_back(item);
        at = comma + 1;
    }
    return out;
}

bool same_word(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A weight of "q=0", "q=0.0", ... turns a coding down.
bool weighs_nothing(std::string_view params)
{
    // accepts_gzip passes the parameters with their leading semicolon, so the first one found is
    // empty and matches nothing.
    for (size_t at = 0; at < params.size();) {
        const size_t semi = std::min(params.find(';', at), params.size());
        const std::string_view param = trimmed(params.substr(at, semi - at));
        // What remains after zeros and dots decides: "q=0.00" leaves nothing and turns the coding
        // down, "q=0.05" leaves the 5 and does not. A bare "q=" is passed over.
        if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
            return param.substr(2).find_first_not_of("0.") == std::string_view::npos;
        at = semi + 1;
    }
    return false;
}

// The names of the path's folders and file, or the refusal of a path that
// may not be looked up (status 0 when it may).
Reply names_of(const std::string& path, std::vector<std::string>& names)
{
    // A malformed path gets 400; one that is well formed but names something not served gets 404.
    if (path.empty() || path[0] != '/') return refused(400, "not a path");
    if (path.size() > max_path) return refused(400, "a path too long");
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\')
            return refused(400, "a backslash or control character in the path");
    // This has to come before the test for a trailing slash, which would refuse "/" as a
    // directory.
    if (path == "/") {
        names = {"index.html"};
        return refused(0, "");
    }
    if (path.back() == '/') return refused(404, "a directory");
    // "/a/b.js" gives "a" from [1, 2) and "b.js" from [3, 7). Since each name is checked alone,
    // none holds a slash when answer hands it to openat.
    for (size_t at = 1; at <= path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        if (name.empty()) return refused(400, "an empty name in the path");
        if (name == "." || name == "..") return refused(400, "a path out of the folder");
        if (name[0] == '.') return refused(404, "a hidden file");
        names.push_back(name);
        at = slash + 1;
    }
    return refused(0, "");
}

// Opens a regular file in `dir`, never through a symbolic link; `why` says
// what stood there instead.
handles::Descriptor open_file(int dir, const std::string& name, struct stat& st, std::string& why)
{
    // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps the open of a named pipe
    // from waiting for a writer; the pipe is then turned down by the check for a regular file.
    handles::Descriptor fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = errno == ELOOP ? "a symbolic link" : "no such file";
        return fd;
    }
    // The check is made on the open descriptor, so it speaks of the very file that will be read
    // even if the name is replaced meanwhile.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
        return handles::Descriptor();
    }
    return fd;
}

// The tag is made of size and modification time, not of the contents: 255 bytes changed one second
// after the epoch give "ff-3b9aca00", quotes included. The "-gz" keeps the two encodings of one
// file from sharing a tag.
std::string etag_of(const struct stat& st, bool gzip)
{
    char tag[80];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec),
                  gzip ? "-gz" : "");
    return tag;
}

}  // namespace

// A failed open leaves root_ negative, which serves() reports. The folder itself may be a symbolic
// link, as O_NOFOLLOW is not given here.
Folder::Folder(const std::string& dir)
    : root_(dir.empty() ? -1 : open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

Reply Folder::answer(const std::string& path, const std::string& accept_encoding,
                     const std::string& if_none_match) const
{
    if (!serves()) return refused(404, "no web folder");
    std::vector<std::string> names;
    if (Reply refusal = names_of(path, names); refusal.status != 0) return refusal;

    // Each folder on the way is opened from the one before, so that no
    // symbolic link, however it was planted, leads anywhere.
    handles::Descriptor dir(openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Walks all names but the last, which open_file opens. `dir` started as a descriptor of its
    // own, so replacing it here leaves root_ as it was for the next request.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        handles::Descriptor next(openat(dir.get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return refused(404, errno == ELOOP ? "a symbolic link" : "no such file");
        dir = std::move(next);
    }
    Reply r;
    struct stat st {};
    std::string why;
    r.file = open_file(dir.get(), names.back(), st, why);
    if (r.file.get() < 0) return refused(404, why);
    r.type = content_type(names.back());

    struct stat gz_st {};
    std::string gz_why;
    // Looked for only once the plain file has been opened, so a .gz without its plain file does
    // not answer for it.
    handles::Descriptor gz = open_file(dir.get(), names.back() + ".gz", gz_st, gz_why);
    // Set even when this client gets the plain file: a cache has to know that another
    // Accept-Encoding would get other bytes.
    r.varies = gz.get() >= 0;
    if (r.varies && accepts_gzip(accept_encoding)) {
        r.file = std::move(gz);
        st = gz_st;
        r.gzip = true;
    }
    // Taken after the choice of encoding, so that size and tag describe the bytes that go out,
    // while the type stays that of the plain name.
    r.size = static_cast<uint64_t>(st.st_size);
    r.etag = etag_of(st, r.gzip);
    r.status = names_etag(if_none_match, r.etag) ? 304 : 200;
    // A 304 has no body, so the open file is dropped here.
    if (r.status == 304) r.file = handles::Descriptor();
    return r;
}

const char* content_type(const std::string& name)
{
    for (const Type& t : types) {
        // The name must be longer than the ending: a file called just "js" or ".js" gets the
        // general type.
        const size_t n = std::char_traits<char>::length(t.ending);
        if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, t.ending) == 0) return t.type;
    }
    return "application/octet-stream";
}

bool accepts_gzip(const std::string& accept_encoding)
{
    // gzip named outright counts, else what "*" says.
    std::optional<bool> named;
    bool any = false;
    for (const std::string_view item : items(accept_encoding)) {
        const size_t semi = std::min(item.find(';'), item.size());
        const std::string_view coding = trimmed(item.substr(0, semi));
        const bool taken = !weighs_nothing(item.substr(semi));
        // One accepting mention is enough when gzip is named twice. "gzip;q=0, *" leaves `named`
        // false, and that outweighs the "*".
        if (same_word(coding, "gzip") || same_word(coding, "x-gzip")) named = named.value_or(false) || taken;
        else if (coding == "*") any = taken;
    }
    return named.value_or(any);
}

bool names_etag(const std::string& if_none_match, const std::string& etag)
{
    for (std::string_view item : items(if_none_match)) {
        if (item == "*") return true;
        // The weak mark is dropped, since If-None-Match asks only for a weak comparison.
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == etag) return true;
    }
    return false;
}

}  // namespace net::web
