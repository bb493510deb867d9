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

// A datagram that reached the host's port, before the library sees it, and
// its sender (IPv4 address and port, host byte order): true when it is
// taken, not the library's, with `answer` filled for an answer to the sender.
using Datagrams =
    std::function<bool(const uint8_t* data, size_t size, uint32_t ip, uint16_t port, std::vector<uint8_t>& answer)>;

// The machines and watchers of a session, with room for connection attempts
// that never complete, which are turned away after a while.
constexpr size_t enet_session_peers = 64;
// The most peers the library can name (its protocol's largest peer id), for
// a server of many rooms.
constexpr size_t enet_most_peers = 4095;
// The machines behind one address that a listening host takes at once.
constexpr size_t enet_peers_per_address = 32;

// Listens on `name` (every interface when "") and `port` (0: a free one);
// `port` is told the one taken. Every datagram is offered to `datagrams`
// first, when given. At most `peers` at once, `peers_per_address` of them
// from one address.
std::unique_ptr<Transport> enet_listen(const std::string& name, int& port, Opened& result, Datagrams datagrams = {},
                                       size_t peers = enet_session_peers,
                                       size_t peers_per_address = enet_peers_per_address);
// Connects to `name`:`port`; the peer is `host`, whose Connected event comes
// once the other side answers.
std::unique_ptr<Transport> enet_connect(const std::string& name, int port, PeerId& host, Opened& result);

}  // namespace net
