// SPDX-License-Identifier: GPL-2.0-or-later
// Output files written under a temporary name and put in place when complete.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace files {
namespace {

namespace fs = std::filesystem;

bool output_lost = false;

// Six letters or digits, new for each try.
std::string random_suffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned char noise[6] = {};
#ifdef __EMSCRIPTEN__
    // The browser's own randomness (crypto.getRandomValues), which never waits.
    if (getentropy(noise, sizeof noise) != 0)
#else
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
#endif
        for (unsigned char& n : noise) n = static_cast<unsigned char>(getpid() * 31u + ++counter * 7u);
    std::string suffix;
    for (unsigned char n : noise) suffix += alphabet[n % (sizeof alphabet - 1)];
    return suffix;
}

// As many links in a row as the kernel follows.
constexpr int most_links = 40;

// Whether the kernel's rule for links in sticky folders that anyone may write
// to (Linux's fs.protected_symlinks) lets this program follow `link`: its own
// link, a link in any other folder, or one of the folder's owner. Another
// user could plant a link there to make the program write over a file of
// its user's.
bool may_follow(const fs::path& link, const struct stat& st)
{
    if (st.st_uid == geteuid()) return true;
    const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
    struct stat f {};
    if (stat(folder.c_str(), &f) != 0) return false;
    const bool shared = (f.st_mode & S_ISVTX) && (f.st_mode & S_IWOTH);
    return !shared || f.st_uid == st.st_uid;
}

// Where a file written for `target` goes in the end: where the symbolic
// links at the target lead, so that they stay links; the target itself when
// they lead to nothing. "" when a link on the way may not be followed, which
// `refused` then names.
std::string final_place(const std::string& target, std::string& refused)
{
    fs::path at = target;
    for (int hop = 0; hop < most_links; ++hop) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) return target;
        if (!S_ISLNK(st.st_mode)) return at.string();
        if (!may_follow(at, st)) {
            refused = at.string();
            return "";
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) return target;
        at = to.is_absolute() || !at.has_parent_path() ? to : at.parent_path() / to;
    }
    return target;
}

// A new file beside `target`, with the permissions `access` gives it; -1
// when none can be made.
int create_beside(const std::string& target, Access access, std::string& path)
{
    struct stat old {};
    const bool replaces = stat(target.c_str(), &old) == 0;
    const bool owner_only = access == Access::private_to_user;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = target + "." + random_suffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
        if (fd >= 0) {
            // The umask may take bits from 0600 too; a private file is always 0600.
            if (owner_only) fchmod(fd, 0600);
            else if (replaces) fchmod(fd, old.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

// Opens an existing target that is not a regular file, and no link that took
// its place since it was looked at. A FIFO without a reader refuses at once
// instead of holding the program up.
int open_direct(const std::string& target)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& target, Access access)
{
    discard();
    name_ = target;
    complaint_.clear();
    std::string refused;
    target_ = final_place(target, refused);
    if (!refused.empty())
        return fail("not following " + (refused == target ? "" : refused + ", ") +
                    "another user's link in a sticky folder that anyone may write to");
    struct stat st {};
    const bool exists = stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return fail();
    }
    direct_ = exists && !S_ISREG(st.st_mode);
    const int fd = direct_ ? open_direct(target_) : create_beside(target_, access, path_);
    if (fd < 0) return fail();
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
        const int e = errno;
        close(fd);
        errno = e;
        return fail();
    }
    if (direct_) path_ = target_;
    return true;
}

bool OutputFile::write(const void* data, size_t size)
{
    if (!file_) return false;
    if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) return fail();
    return true;
}

bool OutputFile::write_at(long offset, const void* data, size_t size)
{
    if (!file_) return false;
    if (std::fseek(file_.get(), offset, SEEK_SET) != 0) return fail();
    return write(data, size) && (std::fseek(file_.get(), 0, SEEK_END) == 0 || fail());
}

bool OutputFile::flush()
{
    if (!file_) return false;
    return std::fflush(file_.get()) == 0 || fail();
}

bool OutputFile::commit(bool synced)
{
    if (!flush()) return false;
    if (!direct_ && synced && fsync(fileno(file_.get())) != 0) return fail();
    if (std::fclose(file_.release()) != 0) return fail();
    if (!direct_ && std::rename(path_.c_str(), target_.c_str()) != 0) return fail();
    path_.clear();
    return true;
}

void OutputFile::discard()
{
    file_.reset();
    if (!direct_ && !path_.empty()) unlink(path_.c_str());
    path_.clear();
}

bool OutputFile::fail()
{
    const int e = errno;
    return fail(e ? std::strerror(e) : "the write did not complete");
}

bool OutputFile::fail(const std::string& why)
{
    complaint_ = "cannot write " + name_ + ": " + why;
    discard();
    return false;
}

void output_failed(const std::string& complaint)
{
    std::fprintf(stderr, "kivo: %s\n", complaint.c_str());
    output_lost = true;
}

bool any_output_failed()
{
    return output_lost;
}

std::string write_whole_file(const std::string& target, const void* data, size_t size, Access access)
{
    OutputFile out;
    if (out.open(target, access) && out.write(data, size) && out.commit()) return "";
    return out.complaint();
}

}  // namespace files
