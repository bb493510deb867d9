// SPDX-License-Identifier: GPL-2.0-or-later
// A native machine reaches a session over ENet's UDP.
#include "platform/net/connect.h"
#include "platform/net/enet_transport.h"

namespace net {

std::unique_ptr<Transport> connect_to_session(const Address& where, Wait, PeerId& host, Opened& result)
{
    return enet_connect(where.host, where.port, host, result);
}

}  // namespace net
