// SPDX-License-Identifier: GPL-2.0-or-later
// A TCP connection that speaks HTTP and WebSocket byte by byte.
#include "raw_websocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kivo_test {

// Drives one TCP connection and gathers the bytes that arrive in received_, from which status(),
// header(), body() and frames() parse afresh on each call. The caller sends, then repeats read()
// until answered() or the wanted frames show up, since received_ grows only through read(). A
// failed connection leaves open() false, while closed() reports that the other side ended and
// leaves fd_ open until close(). The free functions build the requests and masked client frames to
// send.
RawConnection::RawConnection(const std::string& ip, int port)
{
    sockaddr_storage sa{};
    socklen_t n = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(sa);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(sa);
    if (inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        n = sizeof v4;
    } else if (inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        n = sizeof v6;
    } else {
        return;
    }
    fd_ = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Loopback connects at once, or is refused.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&sa), n) != 0) {
        close();
        return;
    }
    // Set only now, so that connect() above waits for its result; from here send() and read() rely
    // on EAGAIN instead of blocking.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RawConnection::send(const std::string& bytes)
{
    for (size_t at = 0; fd_ >= 0 && at < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which by default ends the process. A short send only moves `at` forward.
        const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) at += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        else read();  // the other side's answers may be what holds the sending up
    }
}

void RawConnection::read()
{
    char chunk[65536];
    while (fd_ >= 0 && !closed_) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) received_.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
        else return;
    }
}

int RawConnection::status() const
{
    if (received_.compare(0, 9, "HTTP/1.1 ") != 0 || received_.size() < 12) return 0;
    return std::atoi(received_.c_str() + 9);
}

std::string RawConnection::header(const std::string& name) const
{
    const size_t end = received_.find("\r\n\r\n");
    std::string head = received_.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    // Offsets found in the lower-cased copy fit received_ too, so the value keeps its case; the 3
    // covers CR, LF and the colon.
    const size_t from = received_.find_first_not_of(' ', at + 3 + name.size());
    return received_.substr(from, received_.find("\r\n", from) - from);
}

bool RawConnection::answered() const
{
    const size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string length = header("content-length");
    // Without a Content-Length the answer counts as complete at the blank line.
    return length.empty() || received_.size() >= end + 4 + std::stoul(length);
}

std::string RawConnection::body() const
{
    const size_t end = received_.find("\r\n\r\n");
    if (!answered()) return "";
    const std::string length = header("content-length");
    return received_.substr(end + 4, length.empty() ? std::string::npos : std::stoul(length));
}

std::vector<RawConnection::Frame> RawConnection::frames() const
{
    std::vector<Frame> out;
    const size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return out;
    const auto* b = reinterpret_cast<const uint8_t*>(received_.data());
    for (size_t at = end + 4; at + 2 <= received_.size();) {
        // The low 7 bits hold the length, or 126 or 127 when 2 or 8 more bytes hold it, highest
        // first: 0x7E 0x01 0x00 gives 256 and a head of 4.
        uint64_t length = b[at + 1] & 0x7F;
        size_t head = 2;
        if (length == 126 || length == 127) {
            const size_t bytes = length == 126 ? 2 : 8;
            if (at + 2 + bytes > received_.size()) break;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) length = length << 8 | b[at + 2 + i];
            head += bytes;
        }
        // A frame not fully received is left out; a later call finds it once read() has brought
        // the rest.
        if (at + head + length > received_.size()) break;
        out.push_back({static_cast<uint8_t>(b[at] & 0x0F), received_.substr(at + head, length)});
        at += head + length;
    }
    return out;
}

// `extra_headers` must bring its own CR LF after each header, since only the closing blank line is
// added here.
std::string get_request(const std::string& target, const std::string& extra_headers)
{
    return "GET " + target + " HTTP/1.1\r\nHost: kivo.test\r\n" + extra_headers + "\r\n";
}

std::string upgrade_request(const std::string& path)
{
    return "GET " + path +
           " HTTP/1.1\r\nHost: kivo.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

std::string client_frame(uint8_t opcode, const std::string& payload, bool fin, int64_t length)
{
    // Only the header uses the claimed length; the payload goes out at its own size, so the two
    // can disagree.
    const uint64_t n = length >= 0 ? static_cast<uint64_t>(length) : payload.size();
    std::string f(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        // A length of 300 gives 0xFE 0x01 0x2C: the mask bit with 126, then the size in two bytes.
        f += static_cast<char>(0x80 | 126);
        for (int shift = 8; shift >= 0; shift -= 8) f += static_cast<char>(n >> shift & 0xFF);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>(n >> shift & 0xFF);
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(mask, 4);
    for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

}  // namespace kivo_test
