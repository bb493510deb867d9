// SPDX-License-Identifier: GPL-2.0-or-later
// The size and hash of every data file.
#include "platform/session/data_digest.h"

#include <strings.h>
#include <xxhash.h>

#include <algorithm>
#include <filesystem>

#include "platform/files/files.h"

namespace fs = std::filesystem;

namespace net {
namespace {

// A file that cannot be opened gives size 0 and the hash of no bytes, the same as an empty file.
uint64_t hash_file(const fs::path& path, uint64_t& size)
{
    const handles::File f = files::open_for_reading(path.string());
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    size = 0;
    char buffer[1 << 16];
    // `size` grows in the loop's step, after the bytes just read have gone into the hash.
    for (size_t got; f && (got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0; size += got)
        XXH3_64bits_update(state, buffer, got);
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

}  // namespace

std::vector<FileDigest> data_digests()
{
    std::vector<FileDigest> digests;
    std::error_code ec;
    for (fs::directory_iterator it(files::data_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Hidden files and SOUND.CFG, in upper or lower case, stay out of the list, so they cannot
        // make two machines differ.
        if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "SOUND.CFG") == 0) continue;
        if (!it->is_regular_file(ec) || digests.size() == max_files) continue;
        FileDigest f;
        f.name = name;
        f.hash = hash_file(it->path(), f.size);
        digests.push_back(f);
    }
    // A directory is read in no fixed order; sorting by name gives the same list for the same
    // files.
    std::sort(digests.begin(), digests.end(), [](const FileDigest& a, const FileDigest& b) { return a.name < b.name; });
    return digests;
}

}  // namespace net
