// SPDX-License-Identifier: GPL-2.0-or-later
// Owners of the C library's handles, so that each is closed once, on every
// way out, and no file of the program writes its own closer.
#pragma once

#include <ifaddrs.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace handles {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stdio stream, closed when its owner goes.
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file descriptor, closed when its owner goes; -1 for none.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    // Gives the descriptor up to the caller, who closes it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

struct InterfacesFreer {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

// The network interfaces' list of getifaddrs, freed when its owner goes.
using Interfaces = std::unique_ptr<ifaddrs, InterfacesFreer>;

}  // namespace handles
