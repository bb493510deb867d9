// SPDX-License-Identifier: GPL-2.0-or-later
// The in-process network of the tests.
#include "platform/net/loopback.h"

#include <deque>

namespace net {
namespace {

// Nothing went to a peer for this long: a keep-alive goes.
constexpr int64_t keep_alive_after_ms = 250;

}  // namespace

// One end of in-process connections. A send goes through the pointer in the link straight into the
// other end's inbox_, with no locking, so all endpoints of a network belong on one thread.
class LoopbackEndpoint : public Transport {
public:
    LoopbackEndpoint(LoopbackNetwork& network, std::string name) : network_(network), name_(std::move(name)) {}
    // The ends left behind get no Disconnected event: their link is just gone. The network must
    // outlive its endpoints, since they reach into it here.
    ~LoopbackEndpoint() override
    {
        if (!name_.empty()) network_.listening_.erase(name_);
        // A link always names a live endpoint: each end takes its links
        // out of the other as it goes.
        for (auto& [id, link] : links_) link.other->links_.erase(link.their_id);
    }

    struct Link {
        LoopbackEndpoint* other = nullptr;
        PeerId their_id = 0;  // how the other end names us
        int64_t heard_ms = 0;
        int64_t sent_ms = 0;
    };

    // Makes this end's half only; connect() calls it on both ends. Ids count up and are not given
    // out again, so an old event still in the inbox cannot pass for one of a newer peer.
    PeerId link_to(LoopbackEndpoint* other, PeerId their_id)
    {
        const PeerId id = next_id_++;
        links_[id] = Link{other, their_id, network_.now_ms(), network_.now_ms()};
        inbox_.push_back({TransportEvent::Kind::Connected, id, {}});
        return id;
    }

    // The timeout is ignored: the inbox fills only when the program itself makes another call, so
    // a wait would bring nothing.
    bool next(TransportEvent& event, int) override
    {
        if (inbox_.empty()) return false;
        event = std::move(inbox_.front());
        inbox_.pop_front();
        return true;
    }

    void send(PeerId id, const std::vector<uint8_t>& bytes, bool reliable) override
    {
        Link* link = find(id);
        if (!link) return;
        // Set before the loss check: a lost message still puts off the next keep-alive, though the
        // other end's heard_ms stays as it was.
        link->sent_ms = network_.now_ms();
        if (!reliable && network_.losing_unreliable()) return;
        arrive(*link, {TransportEvent::Kind::Received, 0, bytes});
    }

    void send_now(PeerId id, const std::vector<uint8_t>& bytes) override { send(id, bytes, false); }

    void flush() override {}

    void disconnect(PeerId id, bool after_sent) override
    {
        Link* link = find(id);
        if (!link) return;
        // Must come before the other end's link is erased, as arrive() delivers through that link.
        arrive(*link, {TransportEvent::Kind::Disconnected, 0, {}});
        link->other->links_.erase(link->their_id);
        // Our own side hears of the end only in this case; Role::leave() counts these events.
        if (after_sent) inbox_.push_back({TransportEvent::Kind::Disconnected, id, {}});
        links_.erase(id);
    }

    // Takes both halves of the link away without an event at either end.
    void forget(PeerId id) override
    {
        Link* link = find(id);
        if (!link) return;
        link->other->links_.erase(link->their_id);
        links_.erase(id);
    }

    bool connected(PeerId id) const override { return links_.count(id) != 0; }

    int64_t quiet_ms(PeerId id) const override
    {
        const auto it = links_.find(id);
        return it == links_.end() ? 0 : network_.now_ms() - it->second.heard_ms;
    }

    // Queues no event and counts no bytes; it only renews the times. After a send at 1000, a call
    // at 1249 does nothing and one at 1250 sets the peer's heard_ms to 1250.
    void keep_alive() override
    {
        for (auto& [id, link] : links_)
            if (network_.now_ms() - link.sent_ms >= keep_alive_after_ms) {
                link.sent_ms = network_.now_ms();
                if (Link* back = their_link(link)) back->heard_ms = network_.now_ms();
            }
    }

    std::string address(PeerId id) const override { return "loopback:" + std::to_string(id); }
    uint64_t bytes_sent() const override { return sent_bytes_; }
    uint64_t bytes_received() const override { return received_bytes_; }

private:
    Link* find(PeerId id)
    {
        const auto it = links_.find(id);
        return it == links_.end() ? nullptr : &it->second;
    }

    Link* their_link(const Link& link)
    {
        return link.other->find(link.their_id);
    }

    void arrive(const Link& link, TransportEvent event)
    {
        Link* back = their_link(link);
        if (!back) return;
        // Counted here for both ends, so a message lost in send() counts at neither.
        sent_bytes_ += event.bytes.size();
        link.other->received_bytes_ += event.bytes.size();
        back->heard_ms = network_.now_ms();
        // The receiver must see its own name for us. A server's second client calls the server 1
        // but is 2 there, so its events arrive with peer 2.
        event.peer = link.their_id;
        link.other->inbox_.push_back(std::move(event));
    }

    LoopbackNetwork& network_;
    std::string name_;
    std::map<PeerId, Link> links_;
    std::deque<TransportEvent> inbox_;
    PeerId next_id_ = 1;
    uint64_t sent_bytes_ = 0;
    uint64_t received_bytes_ = 0;

    friend class LoopbackNetwork;
};

std::unique_ptr<Transport> LoopbackNetwork::listen(const std::string& name)
{
    auto endpoint = std::make_unique<LoopbackEndpoint>(*this, name);
    // Only a bare pointer is kept: the caller owns the endpoint, whose destructor takes the name
    // out again.
    listening_[name] = endpoint.get();
    return endpoint;
}

std::unique_ptr<Transport> LoopbackNetwork::connect(const std::string& name, PeerId& host)
{
    const auto it = listening_.find(name);
    if (it == listening_.end()) return nullptr;
    auto endpoint = std::make_unique<LoopbackEndpoint>(*this, "");
    LoopbackEndpoint* server = it->second;
    // Each end's name for the other is known only once both links exist.
    const PeerId ours = endpoint->next_id_;
    // Our link_to() on the next line hands out exactly `ours`, because nothing else has used the
    // new endpoint in between.
    const PeerId theirs = server->link_to(endpoint.get(), ours);
    host = endpoint->link_to(server, theirs);
    return endpoint;
}

}  // namespace net
