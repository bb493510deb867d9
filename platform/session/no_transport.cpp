// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's build, which has no UDP: it opens no transport, and the
// command line turns online play down before a session would ask for one.
#include "platform/session/transports.h"

namespace net {

std::string online_refusal()
{
    return "online play in the browser comes through a server";
}

std::unique_ptr<Transport> listen_for_machines(const std::string&, int&, Opened& result)
{
    result = Opened::cannot_open;
    return nullptr;
}

std::unique_ptr<Transport> connect_to_host(const std::string&, int, PeerId&, Opened& result)
{
    result = Opened::cannot_open;
    return nullptr;
}

}  // namespace net
