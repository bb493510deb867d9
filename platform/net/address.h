// SPDX-License-Identifier: GPL-2.0-or-later
// Where a machine hosts, joins or listens, as a player writes it:
// "[HOST][:PORT]", and for a room of a session server "HOST[:PORT]/ROOM"
// ("HOST[:PORT]/" for a new room); an address to join may be IPv6, in
// brackets ("[::1]:5486/ROOM"), bare when it has no port. The link a browser opens,
// "http://HOST:PORT/#ROOM", is taken too.
#pragma once

#include <string>

namespace net {

constexpr int default_port = 5486;

struct Address {
    std::string host;  // "" for every interface
    int port = default_port;
    bool to_room = false;  // a room of a session server
    std::string room;      // "" for a new one
};

// False for text that is no address; a room is allowed only when `rooms`.
bool parse_address(const std::string& text, bool rooms, Address& address);
// "HOST:PORT", or "[IPV6]:PORT".
std::string host_and_port(const Address& address);
// Whether a machine reaches `address` over WebSocket on TCP rather than ENet
// on UDP: the library's ENet speaks IPv4 alone, so an IPv6 address goes by
// WebSocket.
bool over_websocket(const Address& address);
// The link a browser opens to join `room` of the server at `host_and_port`.
std::string web_link(const std::string& host_and_port, const std::string& room);
// The ways to join it: the command line's and the browser's.
std::string room_link(const std::string& host_and_port, const std::string& room);
// What the limits per address count a peer at `peer_address` ("IP:PORT" or
// "[IPV6]:PORT") under: its IPv4 address, or its IPv6 address's /64, which
// one machine may hold whole.
std::string counted_as(const std::string& peer_address);

}  // namespace net
