// SPDX-License-Identifier: GPL-2.0-or-later
// The rooms of a session server.
#include "server/rooms.h"

#include <sys/random.h>

#include <algorithm>

#include "platform/net/address.h"
#include "platform/net/net_message.h"

namespace server {
namespace {

constexpr int64_t minute_us = 60000000;
// 10 ms: the least time between two rounds in which every room is served.
constexpr int64_t tick_us = 10000;
// The letters of a new room's name, none that may be taken for another, and
// how many: 10 of 32 letters, 50 bits, more than anyone can guess.
constexpr char name_letters[] = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr int name_length = 10;

std::string rooms_text(size_t count)
{
    return std::to_string(count) + (count == 1 ? " room" : " rooms");
}

}  // namespace

// What a room sees of the server's transport: the connections of its own,
// whose events the server hands it.
class Rooms::View : public net::Transport {
public:
    // `forgotten` tells the server that the room has let go of a peer, so that its own table of
    // peers and rooms can follow.
    View(net::Transport& under, std::function<void(net::PeerId)> forgotten)
        : under_(under), forgotten_(std::move(forgotten))
    {
    }

    void give(const net::TransportEvent& e) { inbox_.push_back(e); }
    bool has_news() const { return !inbox_.empty(); }
    void add(net::PeerId peer) { peers_.push_back(peer); }
    void remove(net::PeerId peer) { std::erase(peers_, peer); }
    bool empty() const { return peers_.empty(); }
    size_t size() const { return peers_.size(); }
    const std::vector<net::PeerId>& peers() const { return peers_; }

    // The timeout is ignored: Rooms::serve has done the waiting already, and a room that waited
    // here would hold up all the others.
    bool next(net::TransportEvent& event, int) override
    {
        if (inbox_.empty()) return false;
        event = std::move(inbox_.front());
        inbox_.pop_front();
        return true;
    }
    void send(net::PeerId peer, const std::vector<uint8_t>& bytes, bool reliable) override
    {
        // A room reaches only its own peers; anything sent to another peer is dropped without a
        // word.
        if (owns(peer)) under_.send(peer, bytes, reliable);
    }
    void send_now(net::PeerId peer, const std::vector<uint8_t>& bytes) override
    {
        if (owns(peer)) under_.send_now(peer, bytes);
    }
    // The server sends what every room has queued at once, after serving them all.
    void flush() override {}
    void disconnect(net::PeerId peer, bool after_sent) override
    {
        if (owns(peer)) under_.disconnect(peer, after_sent);
    }
    void forget(net::PeerId peer) override
    {
        // The check also makes a second forget of the same peer do nothing.
        if (!owns(peer)) return;
        under_.forget(peer);
        remove(peer);
        forgotten_(peer);
    }
    bool connected(net::PeerId peer) const override { return owns(peer) && under_.connected(peer); }
    int64_t quiet_ms(net::PeerId peer) const override { return owns(peer) ? under_.quiet_ms(peer) : 0; }
    // The server keeps every connection alive at once.
    void keep_alive() override {}
    // Asked without the ownership check, unlike the calls around it.
    std::string address(net::PeerId peer) const override { return under_.address(peer); }
    bool backlogged(net::PeerId peer) const override { return owns(peer) && under_.backlogged(peer); }
    uint64_t bytes_sent() const override { return 0; }
    uint64_t bytes_received() const override { return 0; }

private:
    bool owns(net::PeerId peer) const { return std::find(peers_.begin(), peers_.end(), peer) != peers_.end(); }

    net::Transport& under_;
    std::function<void(net::PeerId)> forgotten_;
    std::vector<net::PeerId> peers_;
    std::deque<net::TransportEvent> inbox_;
};

// The role works on the view and the lockstep, so it is made after both and, declared after them,
// is destroyed before them.
struct Rooms::Room {
    Room(net::Transport& under, const std::string& room_name, const Log& log,
         std::function<void(net::PeerId)> forgotten)
        : name(room_name), view(under, std::move(forgotten))
    {
        net::HostSettings settings;
        settings.room = room_name;
        net::Identity identity;  // the room takes its first machine's
        identity.sound_outcome = [] { return std::string(); };
        role = std::make_unique<net::HostRole>(view, lockstep, identity,
                                               [log, shown = shown(room_name)](const std::string& line) {
                                                   log("room " + shown + ": " + line);
                                               },
                                               settings);
    }
    std::string name;
    net::Lockstep lockstep;
    View view;
    std::unique_ptr<net::HostRole> role;
    // When the room was first found empty, or -1 while it is not known to be.
    int64_t empty_since_us = -1;
};

Rooms::Rooms(net::Transport& transport, const Limits& limits, Log log)
    : transport_(transport), limits_(limits), log_(std::move(log))
{
}

// Defined here, where Room is a complete type, as destroying the rooms requires.
Rooms::~Rooms() = default;

std::string Rooms::shown(const std::string& name)
{
    // Two of a new name's ten letters: the 40 bits left are as hard to guess as
    // a name should be.
    return name.substr(0, 2) + "...";
}

size_t Rooms::machines() const
{
    // A peer is in one table or the other: take_hello removes it from the newcomers before it
    // enters a room.
    return newcomers_.size() + room_of_.size();
}

std::string Rooms::new_name() const
{
    unsigned char noise[name_length];
    // A failed or short read gives "", on which take_hello turns the machine away rather than open
    // a room with a weak name.
    if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) return "";
    std::string name;
    // The -1 leaves out the terminating null. 256 is a multiple of the 32 letters, so each letter
    // comes from exactly 8 byte values and none is favoured; a byte of 37 gives index 5, 'f'.
    for (unsigned char n : noise) name += name_letters[n % (sizeof name_letters - 1)];
    return name;
}

void Rooms::forget_old_openings(int64_t real_us)
{
    // The back is the newest opening, so once it is over a minute old the whole entry is. may_open
    // trims only the address that asks; this removes those that never come back.
    std::erase_if(opened_by_, [&](const auto& entry) { return entry.second.empty() || real_us - entry.second.back() > minute_us;
    });
}

// Counts openings over a sliding minute and records this one when it is allowed, so call it only
// when a room is about to be opened. With a limit of 3 and openings at 0, 20 and 50 s, a try at 55
// s is refused and one at 61 s passes. Refused tries are not recorded and do not lengthen the
// wait.
bool Rooms::may_open(const std::string& address, int64_t real_us)
{
    std::deque<int64_t>& opened = opened_by_[net::counted_as(address)];
    while (!opened.empty() && real_us - opened.front() > minute_us) opened.pop_front();
    if (static_cast<int>(opened.size()) >= limits_.rooms_per_minute) return false;
    opened.push_back(real_us);
    return true;
}

Rooms::Room* Rooms::open(const std::string& name, const std::string& address, int64_t real_us, std::string& refused)
{
    // Checked before may_open, so that a full server does not use up an address's allowance.
    if (rooms_.size() >= limits_.rooms) {
        refused = "the server has as many rooms as it takes";
        log_("turned away a room from " + address + ": " + rooms_text(rooms_.size()) + " open");
        return nullptr;
    }
    if (!may_open(address, real_us)) {
        refused = "too many rooms opened from this address in a minute";
        log_("turned away a room from " + address + ": too many opened from there in a minute");
        return nullptr;
    }
    auto room = std::make_unique<Room>(transport_, name, log_, [this](net::PeerId peer) { room_of_.erase(peer); });
    Room* opened = room.get();
    // The name must not be in use: assigning over a room would destroy it while room_of_ still
    // points to it. take_hello looks it up first. The pointer taken above stays good after the
    // move, until the room is erased.
    rooms_[name] = std::move(room);
    log_("room " + shown(name) + " opened by " + address + "; " + rooms_text(rooms_.size()));
    return opened;
}

void Rooms::turn_away(net::PeerId peer, const std::string& why)
{
    net::Message refuse;
    refuse.type = net::Message::Type::Refuse;
    refuse.text = why;
    transport_.send(peer, net::encode(refuse), true);
    // Disconnects only after what was queued is sent, so that the reason reaches the machine.
    transport_.disconnect(peer, true);
    // With the peer in neither table, route ignores whatever else it sends.
    newcomers_.erase(peer);
}

// A newcomer's first word says which room it joins, or that it opens one.
void Rooms::take_hello(net::PeerId peer, const net::TransportEvent& event, int64_t real_us)
{
    net::Message hello;
    if (!net::decode(event.bytes.data(), event.bytes.size(), hello) || hello.type != net::Message::Type::Hello) {
        log_("the machine at " + transport_.address(peer) + " sent something that is not a KIVO hello; disconnected");
        transport_.disconnect(peer, false);
        newcomers_.erase(peer);
        return;
    }
    if (!hello.to_room) {
        turn_away(peer, "this is a session server: join one of its rooms with --join SERVER/ROOM");
        return;
    }
    std::string name = hello.room;
    // An empty name asks for a new room. A name that is given is kept, and if no room has it, one
    // is opened under that name below.
    if (name.empty() && (name = new_name()).empty()) {
        turn_away(peer, "the server cannot make a new room's name");
        return;
    }
    Room* room = nullptr;
    if (const auto it = rooms_.find(name); it != rooms_.end()) room = it->second.get();
    std::string refused;
    if (!room) room = open(name, transport_.address(peer), real_us, refused);
    if (!room) {
        turn_away(peer, refused);
        return;
    }
    // The room hears of the connection and its hello as if it had them first;
    // a new room's name is the one its hello asks for.
    newcomers_.erase(peer);
    // The peer must be in the view before the room is served, or the view would drop the room's
    // answers to it.
    room_of_[peer] = room;
    room->view.add(peer);
    // Starts the empty time afresh, so that a room about to be closed is not closed on the machine
    // that has just come.
    room->empty_since_us = -1;
    // The real Connected event was used up when route listed the peer as a newcomer, so the room
    // is given one of its own, ahead of the hello.
    room->view.give({net::TransportEvent::Kind::Connected, peer, {}});
    net::TransportEvent named = event;
    if (hello.room.empty()) {
        hello.room = name;
        named.bytes = net::encode(hello);
    }
    room->view.give(named);
}

void Rooms::route(const net::TransportEvent& event, int64_t real_us)
{
    const auto in_room = room_of_.find(event.peer);
    if (in_room != room_of_.end()) {
        Room* room = in_room->second;
        // This only queues the event; the room acts on it later in the same serve call. After a
        // disconnect the view still lists the peer until the role forgets it, although room_of_
        // drops it at once.
        room->view.give(event);
        if (event.kind == net::TransportEvent::Kind::Disconnected) room_of_.erase(in_room);
        return;
    }
    switch (event.kind) {
    case net::TransportEvent::Kind::Connected:
        // The time kept is the start of the wait for a hello, which drop_silent_newcomers
        // measures.
        newcomers_[event.peer] = real_us;
        break;
    case net::TransportEvent::Kind::Received:
        if (newcomers_.count(event.peer)) take_hello(event.peer, event, real_us);
        break;
    case net::TransportEvent::Kind::Disconnected:
        newcomers_.erase(event.peer);
        break;
    }
}

void Rooms::drop_silent_newcomers(int64_t real_us)
{
    for (auto it = newcomers_.begin(); it != newcomers_.end();) {
        if (real_us - it->second <= limits_.hello_us) {
            ++it;
            continue;
        }
        // The peer is read from the entry before erase makes the iterator invalid; erase returns
        // the next one to go on from.
        transport_.disconnect(it->first, false);
        it = newcomers_.erase(it);
    }
}

void Rooms::close_empty_rooms(int64_t real_us)
{
    for (auto it = rooms_.begin(); it != rooms_.end();) {
        Room& room = *it->second;
        // The role's own count decides. The empty time starts at the first tick that finds nobody,
        // and a machine in the room clears it.
        const bool empty = room.role->machines() == 0;
        if (!empty) room.empty_since_us = -1;
        else if (room.empty_since_us < 0) room.empty_since_us = real_us;
        if (empty && real_us - room.empty_since_us > limits_.empty_room_us) {
            // Logged before the erase, while the room's name still exists; hence the count less
            // one.
            log_("room " + shown(room.name) + " closed: nobody in it for " +
                 std::to_string(limits_.empty_room_us / minute_us) + " minutes; " + rooms_text(rooms_.size() - 1));
            it = rooms_.erase(it);
        } else {
            ++it;
        }
    }
}

// A room is served when something came for it, and every room on each tick,
// for what its time alone brings (round trips timed, the silent dropped).
void Rooms::serve(int64_t real_us, int timeout_ms)
{
    net::TransportEvent event;
    // Only the first call waits; the rest take what is already there. Every event is routed before
    // any room is served, so a room handles all its news in one go.
    for (bool got = transport_.next(event, timeout_ms); got; got = transport_.next(event, 0)) route(event, real_us);
    const bool tick = real_us - last_tick_us_ >= tick_us;
    // Serving a room may change room_of_ but not rooms_, so the loop stays valid; rooms are erased
    // only after it.
    for (auto& [name, room] : rooms_)
        if (tick || room->view.has_news()) room->role->serve({0, real_us});
    if (tick) {
        last_tick_us_ = real_us;
        transport_.keep_alive();
        drop_silent_newcomers(real_us);
        close_empty_rooms(real_us);
        forget_old_openings(real_us);
    }
    // Comes last because a room's own flush does nothing: this sends what the rooms and the
    // refusals have queued.
    transport_.flush();
}

}  // namespace server
