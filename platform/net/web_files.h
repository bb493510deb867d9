// SPDX-License-Identifier: GPL-2.0-or-later
// The web build's files as HTTP serves them: which file a request's path
// names, inside the folder and nowhere else, its type, whether it may go
// gzip-encoded, and whether the browser's copy is still good.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/handles.h"

namespace net::web {

struct Reply {
    int status = 404;          // 200, 304, 400 or 404
    handles::Descriptor file;  // 200: open for reading
    uint64_t size = 0;
    std::string type;          // Content-Type
    bool gzip = false;         // the file is the .gz beside the one asked for
    bool varies = false;       // a .gz sits beside: the answer depends on Accept-Encoding
    std::string etag;          // 200 and 304
    std::string why;           // 400 and 404: why, for the log
};

class Folder {
public:
    // The folder `dir`, opened once; "" or one that cannot be opened serves
    // nothing.
    explicit Folder(const std::string& dir);
    bool serves() const { return root_.get() >= 0; }

    // The answer to a GET of `path`, as the HTTP library hands it on: decoded
    // and without its query. "/" is index.html; any other directory, a
    // symbolic link anywhere on the way, a name starting with a dot, a
    // backslash or a control character is refused.
    Reply answer(const std::string& path, const std::string& accept_encoding, const std::string& if_none_match) const;

private:
    handles::Descriptor root_;
};

// The Content-Type of a file by its name's ending.
const char* content_type(const std::string& name);
// Whether an Accept-Encoding header's value takes gzip.
bool accepts_gzip(const std::string& accept_encoding);
// Whether an If-None-Match header's value names `etag` (or is "*").
bool names_etag(const std::string& if_none_match, const std::string& etag);

}  // namespace net::web
