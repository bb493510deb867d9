// SPDX-License-Identifier: GPL-2.0-or-later
// How this build hosts a session and reaches the host or the server of one:
// natively over ENet's UDP, with WebSocket on TCP at the same port number
// for browsers (and for IPv6, which Debian's ENet lacks); in the page over
// the browser's own WebSocket, and it hosts nothing.
#pragma once

#include <functional>
#include <memory>

#include "platform/net/address.h"
#include "platform/net/enet_transport.h"
#include "platform/net/transport.h"

namespace net {

struct WebSocketSettings;

// Lets the program's surroundings run for up to `ms` milliseconds while a
// transport waits for news: the page's sleep, in which the browser delivers
// the socket's messages. The program above sets it.
using Wait = std::function<void(int ms)>;

// Listens for the machines of a session on `name` (every interface when "")
// and `port` (0: a free one; `port` is told the one taken), offering every
// datagram to `datagrams` first. Browsers on the network join over
// WebSocket on TCP at the same port number, from the page served there; a
// host that cannot take the TCP port goes on without them, as quietly as a
// host nobody opens the page of.
std::unique_ptr<Transport> listen_for_sessions(const std::string& name, int& port, Datagrams datagrams,
                                               Opened& result);

// What listen_on_udp_and_tcp listens with: ENet's host on UDP at a port, the
// WebSocket settings on TCP, and whether a listener that cannot have the TCP
// port goes on with UDP alone (else it fails).
struct UdpAndTcp {
    std::function<std::unique_ptr<Transport>(int& port, Opened& result)> udp;
    const WebSocketSettings* tcp = nullptr;
    bool udp_alone = false;
};
// ENet on UDP and WebSocket on TCP at one port number, as one transport (in
// native builds); WebSocket alone at an IPv6 address. A free port (0) is one
// free for UDP whose TCP twin may be taken: then another is tried.
std::unique_ptr<Transport> listen_on_udp_and_tcp(const std::string& name, int& port, const UdpAndTcp& how,
                                                 Opened& result);
// Connects to the session at `where`; the peer is `host`, whose Connected
// event comes once the other side answers.
std::unique_ptr<Transport> connect_to_session(const Address& where, Wait wait, PeerId& host, Opened& result);

}  // namespace net
