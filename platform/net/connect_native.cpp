// SPDX-License-Identifier: GPL-2.0-or-later
// A native machine hosts over ENet's UDP and WebSocket on TCP, and joins over
// ENet, or over WebSocket where ENet cannot go (IPv6).
#include "platform/net/connect.h"

#include <utility>
#include <vector>

#include "platform/net/merged_transport.h"
#include "platform/net/web_files.h"
#include "platform/net/websocket_transport.h"

namespace net {

std::unique_ptr<Transport> listen_for_sessions(const std::string& name, int& port, Datagrams datagrams,
                                               Opened& result)
{
    // A free port (0) is one free for UDP whose TCP twin may be taken: then
    // another is tried, and at last the host goes on without browsers.
    constexpr int free_port_tries = 20;
    const bool any_free_port = port == 0;
    WebSocketSettings settings;
    settings.web_dir = web::installed_folder();
    std::unique_ptr<Transport> udp;
    for (int attempt = 0; attempt < (any_free_port ? free_port_tries : 1); ++attempt) {
        if (any_free_port) port = 0;
        udp = enet_listen(name, port, result, datagrams);
        if (!udp) return nullptr;
        Opened tcp_opened = Opened::ok;
        std::unique_ptr<Transport> tcp = ws_listen(name, port, settings, tcp_opened);
        if (!tcp) continue;
        std::vector<std::unique_ptr<Transport>> parts;
        parts.push_back(std::move(udp));
        parts.push_back(std::move(tcp));
        return merged(std::move(parts));
    }
    return udp;
}

std::unique_ptr<Transport> connect_to_session(const Address& where, Wait, PeerId& host, Opened& result)
{
    return over_websocket(where) ? ws_connect(where.host, where.port, "/session", host, result)
                                 : enet_connect(where.host, where.port, host, result);
}

}  // namespace net
