// SPDX-License-Identifier: GPL-2.0-or-later
// A TCP connection that speaks HTTP and WebSocket byte by byte, as a test
// wants it to, well-formed or not: requests and client frames written by
// hand, the server's answers read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivo_test {

class RawConnection {
public:
    // Connects to `ip` (IPv4 or IPv6) at `port`.
    RawConnection(const std::string& ip, int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool open() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // Reads what has come, without waiting; the other side may have closed.
    void read();
    bool closed() const { return closed_; }
    const std::string& received() const { return received_; }
    // The HTTP status of the first answer, 0 before it came.
    int status() const;
    // The first answer's header `name` (lower case), "" when absent.
    std::string header(const std::string& name) const;
    // The first answer's body, once its Content-Length has come.
    std::string body() const;
    bool answered() const;
    // Closes at once.
    void close();

    struct Frame {
        uint8_t opcode = 0;
        std::string payload;
    };
    // The frames after the answer to the upgrade.
    std::vector<Frame> frames() const;

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

std::string get_request(const std::string& target, const std::string& extra_headers = "");
std::string upgrade_request(const std::string& path = "/session");
// A client's frame, masked; `length` claims a payload size other than the
// payload's own when given.
std::string client_frame(uint8_t opcode, const std::string& payload, bool fin = true, int64_t length = -1);

}  // namespace kivo_test
