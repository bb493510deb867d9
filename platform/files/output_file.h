// SPDX-License-Identifier: GPL-2.0-or-later
// Output files that never stand half-written under their own names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/handles.h"

namespace files {

// Whom a new file is for: as_before gives it the permissions of the file it
// replaces, else the ones the umask leaves; private_to_user makes it the
// user's alone (0600) whatever the old file or the umask had.
enum class Access { as_before, private_to_user };

// A file written under a temporary name beside its target (TARGET.XXXXXX)
// and renamed over the target only once it is complete, flushed and synced:
// until then an old file there stays as it was, and a failure or a crash
// leaves nothing half-written under the target's name. A target that exists
// and is not a regular file (a terminal, /dev/null, a FIFO) is written
// directly, without waiting for a reader. A symbolic link at the target stays
// a link, and what it leads to takes the bytes; another user's link in a
// sticky folder that anyone may write to (/tmp) is not followed, as the
// kernel's fs.protected_symlinks would have it, and the file is refused.
//
// The first failure closes the file, removes the temporary one and keeps the
// complaint, "cannot write TARGET: " and the system's reason; every later
// call then does nothing and gives false.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // discards a file that was not committed

    bool open(const std::string& target, Access access = Access::as_before);
    bool is_open() const { return file_ != nullptr; }
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Writes over the bytes at `offset`, then goes on at the end.
    bool write_at(long offset, const void* data, size_t size);
    // Hands what was written so far to the system, where it outlives the
    // program.
    bool flush();
    // Puts the file in its target's place, once the system has it on the
    // disk unless `synced` is false.
    bool commit(bool synced = true);
    // Closes the file and removes what was written under the temporary name.
    void discard();

    // Where the bytes go until the file is committed.
    const std::string& path() const { return path_; }
    const std::string& complaint() const { return complaint_; }

private:
    bool fail();
    bool fail(const std::string& why);

    handles::File file_;
    std::string name_;    // the target as given, for the complaint
    std::string target_;  // where the links at the target lead, when it is one
    std::string path_;
    bool direct_ = false;
    std::string complaint_;
};

// Says on the standard error stream why an output file (the record, the
// sound copy, a picture of the screen) cannot be written; that output stops,
// and a run that goes on ends with status 1.
void output_failed(const std::string& complaint);
bool any_output_failed();

// Writes `size` bytes as the whole of `target`; "" or the complaint.
std::string write_whole_file(const std::string& target, const void* data, size_t size,
                             Access access = Access::as_before);

}  // namespace files
