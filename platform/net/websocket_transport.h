// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over WebSocket on TCP, for browsers and for
// machines that UDP cannot reach: each connection on the path /session is a
// peer, each binary frame one whole message, the same messages as over ENet.
// The same port serves the web build's files over plain HTTP. HTTP and the
// WebSocket framing are libwebsockets'.
//
// TCP delivers everything in order: an unreliable message is sent as a
// reliable one, and one sent "now" waits behind what was sent before it.
#pragma once

#include <memory>
#include <string>

#include "platform/net/limited_log.h"
#include "platform/net/transport.h"

namespace net {

// What a listening transport takes from the internet; the defaults suit a
// server that faces it.
struct WebSocketSettings {
    std::string web_dir;  // served at /; "" serves nothing (404)
    // A frame or a message larger than this closes its connection.
    size_t max_message_bytes = net::max_message_bytes;
    // A request's headers, the upgrade to WebSocket included, come whole
    // within this; an HTTP connection with no request going is closed
    // after idle_http_s.
    int header_timeout_s = 10;
    int idle_http_s = 5;
    // A WebSocket that answers no ping for this long is closed.
    int silent_hangup_s = 30;
    int connections_per_address = 16;  // an IPv6 machine's address is its /64
    int connections = 4096;
    // A line for each refusal (a connection over the limits, a request for
    // something outside the web folder, a frame too large, a request that
    // never completed), so many a second at most.
    LogLine log;
    int log_lines_per_second = 10;
};

// Listens on TCP at `name` and `port` (0: a free one; `port` is told the one
// taken): with `name` "", on every interface of IPv6 and IPv4 at once; else
// on each address that `name` stands for.
std::unique_ptr<Transport> ws_listen(const std::string& name, int& port, const WebSocketSettings& settings,
                                     Opened& result);
// Connects to ws://`host`:`port``path` (an IPv6 address bare, as "::1");
// the peer is `host_peer`, whose Connected event comes once the upgrade is
// done, or its Disconnected event if it fails.
std::unique_ptr<Transport> ws_connect(const std::string& host, int port, const std::string& path, PeerId& host_peer,
                                      Opened& result);

}  // namespace net
