// SPDX-License-Identifier: GPL-2.0-or-later
// One transport over several.
#include "platform/net/merged_transport.h"

#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "platform/files/handles.h"

namespace net {
namespace {

// A wait on the parts' sockets is cut into slices this long at most, so that
// each part's own timers (resends, timeouts) are served while nothing comes.
constexpr int wait_slice_ms = 50;

// The steady clock, so that setting the system's time neither stretches nor cuts short a wait.
int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Two parts may use the same number for different peers, so each peer gets a number of our own.
// Events coming up are renamed by ours(), calls going down find their part through part_of(), and
// an id without an entry does nothing or gives 0, false or "?". by_id_ and by_part_ are two
// directions of one mapping and must change together.
class MergedTransport : public Transport {
public:
    explicit MergedTransport(std::vector<std::unique_ptr<Transport>> parts)
        : parts_(std::move(parts)), epoll_(epoll_create1(EPOLL_CLOEXEC))
    {
        for (const auto& part : parts_) {
            // A part without a socket cannot wake the wait; next() still asks it after every
            // slice, so its event may be seen some 50 ms late.
            if (part->socket_fd() < 0) continue;
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = part->socket_fd();
            epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, part->socket_fd(), &e);
        }
    }

    bool next(TransportEvent& event, int timeout_ms) override
    {
        // With a timeout of 0 every part is asked once at most and nothing sleeps.
        const int64_t until = now_ms() + timeout_ms;
        for (;;) {
            // Each part goes first in turn, so that none holds back another.
            for (size_t i = 0; i < parts_.size(); ++i) {
                const size_t k = (first_ + i) % parts_.size();
                if (!parts_[k]->next(event, 0)) continue;
                // The part after the one that delivered goes first next time. With three parts and
                // first_ at 1 the order is 1, 2, 0; if part 2 delivers, first_ becomes 0.
                first_ = (k + 1) % parts_.size();
                // A Disconnected event takes the mapping away as it is handed out, so the caller's
                // id for that peer finds nothing from then on.
                event.peer = ours(k, event.peer, event.kind == TransportEvent::Kind::Disconnected);
                return true;
            }
            const int64_t left = until - now_ms();
            if (left <= 0) return false;
            // An epoll descriptor is itself readable while a socket in it is. Which one it was
            // does not matter, since the loop asks all parts again. With 120 ms left, the sleeps
            // are at most 50, 50 and 20 ms.
            pollfd p{epoll_.get(), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<int64_t>(left, wait_slice_ms)));
        }
    }

    void send(PeerId id, const std::vector<uint8_t>& bytes, bool reliable) override
    {
        if (const Part* p = part_of(id)) parts_[p->index]->send(p->peer, bytes, reliable);
    }

    void send_now(PeerId id, const std::vector<uint8_t>& bytes) override
    {
        if (const Part* p = part_of(id)) parts_[p->index]->send_now(p->peer, bytes);
    }

    void flush() override
    {
        for (auto& part : parts_) part->flush();
    }

    // After an end that waits for what was sent, the mapping stays until the part's Disconnected
    // event comes through next(), which needs it to report the id the caller knows.
    void disconnect(PeerId id, bool after_sent) override
    {
        const Part* p = part_of(id);
        if (!p) return;
        parts_[p->index]->disconnect(p->peer, after_sent);
        // Only an end after what was sent tells of itself.
        if (!after_sent) drop(id);
    }

    void forget(PeerId id) override
    {
        if (const Part* p = part_of(id)) parts_[p->index]->forget(p->peer);
        // Last, because p points into the entry that drop() erases.
        drop(id);
    }

    bool connected(PeerId id) const override
    {
        const Part* p = part_of(id);
        return p && parts_[p->index]->connected(p->peer);
    }

    int64_t quiet_ms(PeerId id) const override
    {
        const Part* p = part_of(id);
        return p ? parts_[p->index]->quiet_ms(p->peer) : 0;
    }

    void keep_alive() override
    {
        for (auto& part : parts_) part->keep_alive();
    }

    std::string address(PeerId id) const override
    {
        const Part* p = part_of(id);
        return p ? parts_[p->index]->address(p->peer) : "?";
    }

    int take_turned_away() override
    {
        int n = 0;
        for (auto& part : parts_) n += part->take_turned_away();
        return n;
    }

    bool backlogged(PeerId id) const override
    {
        const Part* p = part_of(id);
        return p && parts_[p->index]->backlogged(p->peer);
    }

    // Readable when a part's socket is, so a caller can wait on this one descriptor as on a single
    // socket.
    int socket_fd() const override { return epoll_.get(); }

    uint64_t bytes_sent() const override
    {
        uint64_t n = 0;
        for (const auto& part : parts_) n += part->bytes_sent();
        return n;
    }

    uint64_t bytes_received() const override
    {
        uint64_t n = 0;
        for (const auto& part : parts_) n += part->bytes_received();
        return n;
    }

private:
    struct Part {
        size_t index;
        PeerId peer;  // the part's own name for it
    };

    const Part* part_of(PeerId id) const
    {
        const auto it = by_id_.find(id);
        return it == by_id_.end() ? nullptr : &it->second;
    }

    // Our name for a part's peer, given on first sight; the last event of a
    // peer takes the name away.
    PeerId ours(size_t index, PeerId peer, bool last)
    {
        const auto key = std::make_pair(index, peer);
        auto it = by_part_.find(key);
        if (it == by_part_.end()) {
            // Both maps take the same number, and next_id_ moves on only in the second step. If
            // peer 1 of part 0 is seen first and then peer 1 of part 1, they become 1 and 2.
            it = by_part_.emplace(key, next_id_).first;
            by_id_[next_id_++] = {index, peer};
        }
        // Copied before drop() erases the entry that `it` points to.
        const PeerId id = it->second;
        if (last) drop(id);
        return id;
    }

    void drop(PeerId id)
    {
        const auto it = by_id_.find(id);
        if (it == by_id_.end()) return;
        // The key comes out of the by_id_ entry, so that entry has to go second.
        by_part_.erase({it->second.index, it->second.peer});
        by_id_.erase(it);
    }

    std::vector<std::unique_ptr<Transport>> parts_;
    handles::Descriptor epoll_;  // the parts' sockets, for the idle sleep to watch
    std::map<PeerId, Part> by_id_;
    std::map<std::pair<size_t, PeerId>, PeerId> by_part_;
    PeerId next_id_ = 1;
    size_t first_ = 0;
};

}  // namespace

// Takes the parts over. With an empty list next() merely waits out its timeout.
std::unique_ptr<Transport> merged(std::vector<std::unique_ptr<Transport>> parts)
{
    return std::make_unique<MergedTransport>(std::move(parts));
}

}  // namespace net
