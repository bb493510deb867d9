// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over ENet: reliable and unreliable messages on one
// channel of UDP, for sessions between programs.
#pragma once

#include <memory>
#include <string>

#include "platform/session/transport.h"

namespace net {

enum class Opened { ok, no_such_address, cannot_open };

// Listens on `name` (every interface when "") and `port` (0: a free one);
// `port` is told the one taken.
std::unique_ptr<Transport> enet_listen(const std::string& name, int& port, Opened& result);
// Connects to `name`:`port`; the peer is `host`, whose Connected event comes
// once the other side answers.
std::unique_ptr<Transport> enet_connect(const std::string& name, int port, PeerId& host, Opened& result);

}  // namespace net
