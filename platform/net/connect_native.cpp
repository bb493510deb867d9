// SPDX-License-Identifier: GPL-2.0-or-later
// A native machine hosts over ENet's UDP and WebSocket on TCP, and joins over
// ENet, or over WebSocket where ENet cannot go (IPv6).
#include "platform/net/connect.h"

#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/net/merged_transport.h"
#include "platform/net/websocket_transport.h"

namespace net {

std::unique_ptr<Transport> listen_on_udp_and_tcp(const std::string& name, int& port, const UdpAndTcp& how,
                                                 Opened& result)
{
    // The library's ENet speaks IPv4 alone: at an IPv6 address machines come
    // over WebSocket, as they join one.
    if (name.find(':') != std::string::npos) return ws_listen(name, port, *how.tcp, result);
    constexpr int free_port_tries = 20;
    const bool any_free_port = port == 0;
    std::unique_ptr<Transport> udp;
    for (int attempt = 0; attempt < (any_free_port ? free_port_tries : 1); ++attempt) {
        if (any_free_port) port = 0;
        udp = how.udp(port, result);
        if (!udp) return nullptr;
        Opened tcp_opened = Opened::ok;
        std::unique_ptr<Transport> tcp = ws_listen(name, port, *how.tcp, tcp_opened);
        if (!tcp) {
            if (!how.udp_alone) result = tcp_opened;
            continue;
        }
        std::vector<std::unique_ptr<Transport>> parts;
        parts.push_back(std::move(udp));
        parts.push_back(std::move(tcp));
        return merged(std::move(parts));
    }
    return how.udp_alone ? std::move(udp) : nullptr;
}

// A host that cannot take the TCP port goes on without browsers.
std::unique_ptr<Transport> listen_for_sessions(const std::string& name, int& port, Datagrams datagrams,
                                               Opened& result)
{
    WebSocketSettings settings;
    settings.web_dir = files::web_folder();
    const auto udp = [&](int& at, Opened& opened) { return enet_listen(name, at, opened, datagrams); };
    return listen_on_udp_and_tcp(name, port, {udp, &settings, true}, result);
}

std::unique_ptr<Transport> connect_to_session(const Address& where, Wait, PeerId& host, Opened& result)
{
    return over_websocket(where) ? ws_connect(where.host, where.port, "/session", host, result)
                                 : enet_connect(where.host, where.port, host, result);
}

}  // namespace net
