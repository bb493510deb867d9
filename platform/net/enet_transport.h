// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over ENet: reliable and unreliable messages on one
// channel of UDP, for sessions between programs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/transport.h"

namespace net {

enum class Opened { ok, no_such_address, cannot_open };

// A datagram that reached the host's port, before the library sees it, and
// its sender (IPv4 address and port, host byte order): true when it is
// taken, not the library's, with `answer` filled for an answer to the sender.
using Datagrams =
    std::function<bool(const uint8_t* data, size_t size, uint32_t ip, uint16_t port, std::vector<uint8_t>& answer)>;

// The most connections one host of the library holds at once.
constexpr size_t enet_most_peers = 4095;

// How many connections a listening host holds at once, and how many of
// them may come from one address.
struct Capacity {
    size_t peers = 64;
    size_t peers_per_address = 32;
};

// Listens on `name` (every interface when "") and `port` (0: a free one);
// `port` is told the one taken. Every datagram is offered to `datagrams`
// first, when given.
std::unique_ptr<Transport> enet_listen(const std::string& name, int& port, Opened& result, Datagrams datagrams = {},
                                       Capacity capacity = {});
// Connects to `name`:`port`; the peer is `host`, whose Connected event comes
// once the other side answers.
std::unique_ptr<Transport> enet_connect(const std::string& name, int port, PeerId& host, Opened& result);

}  // namespace net
