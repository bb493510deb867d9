// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's build, which has no UDP and no ENet: it opens no transport,
// and its command line turns online play down before a session asks for one.
#include "platform/net/enet_transport.h"

namespace net {

std::unique_ptr<Transport> enet_listen(const std::string&, int&, Opened& result, Datagrams)
{
    result = Opened::cannot_open;
    return nullptr;
}

std::unique_ptr<Transport> enet_connect(const std::string&, int, PeerId&, Opened& result)
{
    result = Opened::cannot_open;
    return nullptr;
}

}  // namespace net
