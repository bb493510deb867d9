// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over the browser's own WebSocket: the page's one way
// online, to the server or host that speaks WebSocket at /session, each
// binary frame one whole message.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/net/transport.h"

namespace net {

// Lets the browser run for up to `ms` milliseconds, so that the socket's news
// comes in; the page's sleep, which the program above sets.
using BrowserWait = std::function<void(int ms)>;

// Connects to `url` (ws://HOST:PORT/session); the peer is `host`, whose
// Connected event comes once the socket is open, or its Disconnected event
// when it fails.
std::unique_ptr<Transport> browser_socket_connect(const std::string& url, BrowserWait wait, PeerId& host,
                                                  Opened& result);

}  // namespace net
