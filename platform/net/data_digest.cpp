// SPDX-License-Identifier: GPL-2.0-or-later
// The size and hash of every data file.
#include "platform/net/data_digest.h"

#include <xxhash.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/files.h"

namespace fs = std::filesystem;

namespace net {
namespace {

// Hashes the bytes as they are read, so `size` counts what went into the hash. A file that does
// not open gives size 0 and the hash of no bytes, just as an empty one does.
uint64_t hash_file(const fs::path& path, uint64_t& size)
{
    const handles::File f = files::open_for_reading(path.string());
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    size = 0;
    char buffer[1 << 16];
    // A 100000-byte file takes two passes, 65536 bytes then 34464; a read error ends the loop as
    // the file's end does.
    for (size_t got; f && (got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0; size += got)
        XXH3_64bits_update(state, buffer, got);
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

}  // namespace

std::vector<FileDigest> data_digests(const std::vector<std::string>& names)
{
    std::vector<FileDigest> digests;
    for (const std::string& name : names) {
        const fs::path path = files::data_path(name);
        std::error_code ec;
        // With `ec` a failed check skips the name instead of throwing. The limit counts files
        // kept, in the caller's order, before the sort.
        if (!fs::is_regular_file(path, ec) || digests.size() == max_files) continue;
        FileDigest f;
        f.name = name;
        f.hash = hash_file(path, f.size);
        digests.push_back(f);
    }
    std::sort(digests.begin(), digests.end(), [](const FileDigest& a, const FileDigest& b) { return a.name < b.name; });
    return digests;
}

}  // namespace net
