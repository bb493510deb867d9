// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over ENet on loopback: how many connections a
// listening host holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/net/enet_transport.h"

namespace {

struct Joiner {
    std::unique_ptr<net::Transport> transport;
    net::PeerId host = 0;
    bool connected = false;
    bool disconnected = false;
};

// Serves the host and every joiner until `done`; false when it never comes.
bool serve_until(net::Transport& host, std::vector<Joiner>& joiners, const std::function<bool()>& done)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    net::TransportEvent e;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        while (host.next(e, 1)) {
        }
        for (Joiner& j : joiners)
            while (j.transport->next(e, 0)) {
                j.connected |= e.kind == net::TransportEvent::Kind::Connected;
                j.disconnected |= e.kind == net::TransportEvent::Kind::Disconnected;
            }
    }
    return true;
}

TEST(EnetTransport, AListeningHostTakesAsManyFromOneAddressAsItIsTold)
{
    // More than a machine's own session holds from one address.
    constexpr size_t peers_per_address = net::enet_peers_per_address + 38;
    static_assert(peers_per_address > net::enet_session_peers);
    int port = 0;
    net::Opened opened = net::Opened::cannot_open;
    const auto host = net::enet_listen("127.0.0.1", port, opened, {}, peers_per_address + 10, peers_per_address);
    ASSERT_TRUE(host);
    std::vector<Joiner> joiners(peers_per_address);
    for (Joiner& j : joiners) {
        j.transport = net::enet_connect("127.0.0.1", port, j.host, opened);
        ASSERT_TRUE(j.transport);
    }
    const auto count = [&](bool Joiner::*what) {
        return static_cast<size_t>(
            std::count_if(joiners.begin(), joiners.end(), [&](const Joiner& j) { return j.*what; }));
    };
    // One turned away is never answered, and gives up in the library's time.
    ASSERT_TRUE(serve_until(*host, joiners, [&] {
        return count(&Joiner::connected) == joiners.size() || count(&Joiner::disconnected) > 0;
    }));
    EXPECT_EQ(count(&Joiner::connected), joiners.size()) << count(&Joiner::disconnected) << " turned away";
}

}  // namespace
