// SPDX-License-Identifier: GPL-2.0-or-later
// Owners of the C library's handles, so that each is closed once, on every
// way out, and no file of the program writes its own closer.
#pragma once

#include <cstdio>
#include <memory>

namespace handles {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stdio stream, closed when its owner goes.
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace handles
