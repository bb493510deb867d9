// SPDX-License-Identifier: GPL-2.0-or-later
// Output files written under a temporary name and put in place when complete.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace files {
namespace {

bool output_lost = false;

// Six letters or digits, new for each try.
std::string random_suffix()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned char noise[6] = {};
    if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
        for (unsigned char& n : noise) n = static_cast<unsigned char>(getpid() * 31u + ++counter * 7u);
    std::string suffix;
    for (unsigned char n : noise) suffix += alphabet[n % (sizeof alphabet - 1)];
    return suffix;
}

// Where a file written for `target` goes in the end: beside the file that a
// symbolic link names, so that the link stays.
std::string final_place(const std::string& target)
{
    struct stat st {};
    char real[PATH_MAX];
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(target.c_str(), real)) return real;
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

// Opens an existing target that is not a regular file. A FIFO without a
// reader refuses at once instead of holding the program up.
int open_direct(const std::string& target)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return fail();
    }
    direct_ = exists && !S_ISREG(st.st_mode);
    target_ = direct_ ? target : final_place(target);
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
    complaint_ = "cannot write " + name_ + ": " + (e ? std::strerror(e) : "the write did not complete");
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
