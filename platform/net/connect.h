// SPDX-License-Identifier: GPL-2.0-or-later
// How this build reaches the host or the server of a session: over ENet's
// UDP natively, over the browser's own WebSocket in the page.
#pragma once

#include <functional>
#include <memory>

#include "platform/net/address.h"
#include "platform/net/transport.h"

namespace net {

// Lets the program's surroundings run for up to `ms` milliseconds while a
// transport waits for news: the page's sleep, in which the browser delivers
// the socket's messages. The program above sets it.
using Wait = std::function<void(int ms)>;

// Connects to the session at `where`; the peer is `host`, whose Connected
// event comes once the other side answers.
std::unique_ptr<Transport> connect_to_session(const Address& where, Wait wait, PeerId& host, Opened& result);

}  // namespace net
