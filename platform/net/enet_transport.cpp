// SPDX-License-Identifier: GPL-2.0-or-later
// The session's messages over ENet.
#include "platform/net/enet_transport.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <map>
#include <vector>

namespace net {
namespace {

// What a peer's messages may hold waiting to be taken, whole or in pieces:
// the host's peers have said nothing of KIVO when they connect, so each may
// cost it a few hundred kilobytes at most; a joiner's only peer is its host,
// which sends it the whole session so far at once.
constexpr size_t host_waiting_bytes = 256 * 1024;
constexpr size_t joiner_waiting_bytes = 8 * 1024 * 1024;
constexpr enet_uint32 half_open_limit_ms = 2000;
// The library's own limit, for a datagram it never sees acknowledged. The
// session drops a silent machine much sooner by its own rule; on a lossy link
// the library's retries back off further and further, while the flow of the
// session's words still comes through.
constexpr enet_uint32 library_timeout_ms = 30000;
// While a machine waits on a lost datagram's retry, which backs off for
// seconds on a bad link, pings of their own keep word flowing both ways
// whenever nothing else has gone to the other side for this long.
constexpr enet_uint32 ping_every_ms = 250;

// The hook of each host whose datagrams go to one first: the library's
// callback is told only the host.
std::map<const ENetHost*, const Datagrams*> hooks;

int ENET_CALLBACK offer_datagram(ENetHost* host, ENetEvent*)
{
    const auto hook = hooks.find(host);
    std::vector<uint8_t> answer;
    if (hook == hooks.end() || !(*hook->second)(host->receivedData, host->receivedDataLength,
                                                ENET_NET_TO_HOST_32(host->receivedAddress.host),
                                                host->receivedAddress.port, answer))
        return 0;
    if (!answer.empty()) {
        const ENetBuffer buffer{answer.data(), answer.size()};
        enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    }
    return 1;
}

class EnetTransport : public Transport {
public:
    EnetTransport(ENetHost* host, size_t waiting_bytes, size_t peers_per_address, Datagrams datagrams = {})
        : host_(host), opened_at_(host->peerCount, 0), datagrams_(std::move(datagrams))
    {
        host_->maximumPacketSize = max_message_bytes;
        host_->maximumWaitingData = waiting_bytes;
        host_->duplicatePeers = peers_per_address;
        if (datagrams_) {
            hooks[host_] = &datagrams_;
            host_->intercept = offer_datagram;
        }
    }
    ~EnetTransport() override
    {
        hooks.erase(host_);
        enet_host_destroy(host_);
        enet_deinitialize();
    }

    PeerId add(ENetPeer* peer)
    {
        const PeerId id = next_id_++;
        peers_[id] = peer;
        peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        return id;
    }

    bool next(TransportEvent& event, int timeout_ms) override
    {
        ENetEvent ev;
        while (enet_host_service(host_, &ev, static_cast<enet_uint32>(timeout_ms)) > 0) {
            if (take(ev, event)) return true;
            timeout_ms = 0;
        }
        return false;
    }

    void send(PeerId id, const std::vector<uint8_t>& bytes, bool reliable) override
    {
        ENetPeer* peer = find(id);
        if (!peer) return;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
    }

    void send_now(PeerId id, const std::vector<uint8_t>& bytes) override
    {
        ENetPeer* peer = find(id);
        if (!peer) return;
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_UNSEQUENCED);
        if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
        enet_host_flush(host_);
    }

    void flush() override { enet_host_flush(host_); }

    void disconnect(PeerId id, bool after_sent) override
    {
        ENetPeer* peer = find(id);
        if (!peer) return;
        if (after_sent) {
            enet_peer_disconnect_later(peer, 0);
            return;
        }
        enet_peer_disconnect_now(peer, 0);
        peers_.erase(id);
    }

    void forget(PeerId id) override
    {
        if (ENetPeer* peer = find(id)) enet_peer_reset(peer);
        peers_.erase(id);
    }

    bool connected(PeerId id) const override
    {
        const ENetPeer* peer = find(id);
        return peer && peer->state != ENET_PEER_STATE_DISCONNECTED;
    }

    int64_t quiet_ms(PeerId id) const override
    {
        const ENetPeer* peer = find(id);
        return peer ? ENET_TIME_DIFFERENCE(host_->serviceTime, peer->lastReceiveTime) : 0;
    }

    void keep_alive() override
    {
        for (auto& [id, peer] : peers_)
            if (ENET_TIME_DIFFERENCE(host_->serviceTime, peer->lastSendTime) >= ping_every_ms) enet_peer_ping(peer);
        turn_away_half_open();
    }

    int socket_fd() const override { return static_cast<int>(host_->socket); }

    bool backlogged(PeerId id) const override
    {
        const ENetPeer* peer = find(id);
        if (!peer) return false;
        if (peer->reliableDataInTransit > 0) return true;
        for (size_t c = 0; c < peer->channelCount; ++c)
            if (!enet_list_empty(&peer->channels[c].incomingReliableCommands) ||
                !enet_list_empty(&peer->channels[c].incomingUnreliableCommands))
                return true;
        return false;
    }

    int take_turned_away() override
    {
        const int n = turned_away_;
        turned_away_ = 0;
        return n;
    }

    std::string address(PeerId id) const override
    {
        const ENetPeer* peer = find(id);
        if (!peer) return "?";
        char ip[64] = "?";
        enet_address_get_host_ip(&peer->address, ip, sizeof ip);
        return std::string(ip) + ":" + std::to_string(peer->address.port);
    }

    uint64_t bytes_sent() const override { return host_->totalSentData; }
    uint64_t bytes_received() const override { return host_->totalReceivedData; }

private:
    ENetPeer* find(PeerId id) const
    {
        const auto it = peers_.find(id);
        return it == peers_.end() ? nullptr : it->second;
    }

    // The library's own timeout, and no throttle: it would drop unreliable
    // messages on a link whose round trips vary.
    static void set_up(ENetPeer* peer)
    {
        enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, library_timeout_ms, library_timeout_ms);
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
    }

    PeerId id_of(ENetPeer* peer)
    {
        const auto id = static_cast<PeerId>(reinterpret_cast<uintptr_t>(peer->data));
        return find(id) == peer ? id : add(peer);
    }

    // Turns the library's event into ours; false for one that is not news.
    bool take(const ENetEvent& ev, TransportEvent& event)
    {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            set_up(ev.peer);
            event = {TransportEvent::Kind::Connected, id_of(ev.peer), {}};
            return true;
        case ENET_EVENT_TYPE_RECEIVE:
            event = {TransportEvent::Kind::Received, id_of(ev.peer), {}};
            event.bytes.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            return true;
        case ENET_EVENT_TYPE_DISCONNECT: {
            const PeerId id = id_of(ev.peer);
            peers_.erase(id);
            event = {TransportEvent::Kind::Disconnected, id, {}};
            return true;
        }
        default:
            return false;
        }
    }

    static bool half_open(const ENetPeer& peer)
    {
        return peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
               peer.state == ENET_PEER_STATE_CONNECTION_PENDING ||
               peer.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
    }

    // A connection attempt holds a place until it completes: one that has not
    // completed after a while, as a forged one never does, gives it up, so
    // that a flood of them cannot lock the honest machines out.
    void turn_away_half_open()
    {
        const enet_uint32 now = enet_time_get();
        for (size_t i = 0; i < host_->peerCount; ++i) {
            ENetPeer& peer = host_->peers[i];
            if (!half_open(peer)) {
                opened_at_[i] = 0;
            } else if (opened_at_[i] == 0) {
                opened_at_[i] = now | 1;
            } else if (ENET_TIME_DIFFERENCE(now, opened_at_[i]) > half_open_limit_ms) {
                enet_peer_reset(&peer);
                opened_at_[i] = 0;
                ++turned_away_;
            }
        }
    }

    ENetHost* host_;
    std::map<PeerId, ENetPeer*> peers_;
    PeerId next_id_ = 1;
    std::vector<enet_uint32> opened_at_;  // by peer slot: when a connection attempt was first seen there
    int turned_away_ = 0;
    Datagrams datagrams_;
};

}  // namespace

std::unique_ptr<Transport> enet_listen(const std::string& name, int& port, Opened& result, Datagrams datagrams,
                                       size_t peers, size_t peers_per_address)
{
    result = Opened::cannot_open;
    if (enet_initialize() != 0) return nullptr;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    if (!name.empty() && enet_address_set_host(&address, name.c_str()) != 0) {
        enet_deinitialize();
        result = Opened::no_such_address;
        return nullptr;
    }
    ENetHost* host = enet_host_create(&address, std::min(peers, enet_most_peers), 1, 0, 0);
    if (!host) {
        enet_deinitialize();
        return nullptr;
    }
    enet_socket_get_address(host->socket, &address);
    port = address.port;
    // The library lets its socket send broadcasts, which the host never
    // needs: without them an answer to a datagram forged to come from a
    // broadcast address reaches nobody.
    enet_socket_set_option(host->socket, ENET_SOCKOPT_BROADCAST, 0);
    result = Opened::ok;
    return std::make_unique<EnetTransport>(host, host_waiting_bytes, peers_per_address, std::move(datagrams));
}

std::unique_ptr<Transport> enet_connect(const std::string& name, int port, PeerId& host_peer, Opened& result)
{
    result = Opened::cannot_open;
    if (enet_initialize() != 0) return nullptr;
    ENetAddress address{};
    address.port = static_cast<enet_uint16>(port);
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        enet_deinitialize();
        result = Opened::no_such_address;
        return nullptr;
    }
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host) {
        enet_deinitialize();
        return nullptr;
    }
    auto transport = std::make_unique<EnetTransport>(host, joiner_waiting_bytes, 1);
    ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
    if (!peer) return nullptr;
    host_peer = transport->add(peer);
    result = Opened::ok;
    return transport;
}

}  // namespace net
