// SPDX-License-Identifier: GPL-2.0-or-later
// One transport whose peers are those of several (ENet over UDP and
// WebSocket over TCP on one port number): the session above sees one set of
// peers and never which transport each came by.
#pragma once

#include <memory>
#include <vector>

#include "platform/net/transport.h"

namespace net {

std::unique_ptr<Transport> merged(std::vector<std::unique_ptr<Transport>> parts);

}  // namespace net
