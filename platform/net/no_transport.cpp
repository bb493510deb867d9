// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's build, which has no UDP and no ENet: it hosts nothing, and
// its command line turns hosting down before a session asks for it.
#include "platform/net/enet_transport.h"

namespace net {

std::unique_ptr<Transport> enet_listen(const std::string&, int&, Opened& result, Datagrams, size_t)
{
    result = Opened::cannot_open;
    return nullptr;
}

}  // namespace net
