// SPDX-License-Identifier: GPL-2.0-or-later
// The transports that this build opens for a session: ENet's UDP between
// programs (enet_transport.cpp); none yet in the browser (no_transport.cpp),
// which has no UDP: online play reaches a page through a server.
#pragma once

#include <memory>
#include <string>

#include "platform/session/transport.h"

namespace net {

enum class Opened { ok, no_such_address, cannot_open };

// "" when this build plays online; else the one line that says why it does not.
std::string online_refusal();
// Listens on `name` (every interface when "") and `port` (0: a free one);
// `port` is told the one taken.
std::unique_ptr<Transport> listen_for_machines(const std::string& name, int& port, Opened& result);
// Connects to `name`:`port`; the peer is `host`, whose Connected event comes
// once the other side answers.
std::unique_ptr<Transport> connect_to_host(const std::string& name, int port, PeerId& host, Opened& result);

}  // namespace net
