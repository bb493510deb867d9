// SPDX-License-Identifier: GPL-2.0-or-later
// A load test of kivo-server on loopback: rooms of six machines that speak
// the session's protocol, each on its real clock with keys at a human rate,
// and how long the server takes to relay a key event to the other five.
//
// The server runs on one core; the machines run in worker processes on the
// others, a room's six in one worker, which wakes on their sockets so that a
// relay is timed when it arrives. For each count of rooms tried it prints
// the relay delay's median, 99th percentile and maximum, and the server's
// CPU time and memory per room.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/enet_transport.h"
#include "platform/net/joiner_role.h"
#include "platform/net/lockstep.h"
#include "platform/net/net_message.h"
#include "support/kivo_run.h"

namespace {

using kivo_test::monotonic_us;

// Six fixes the fan-out as well: an event shared by one machine is awaited by the other five, and
// a room counts as in once each of its machines sees six live.
constexpr int machines_per_room = 6;
// The most rooms of six one server holds over ENet.
constexpr int most_enet_rooms = static_cast<int>(net::enet_most_peers) / machines_per_room;
// The goal: a key reaches the other machines of its room within this.
constexpr int64_t goal_us = 2000;
// How long the sessions play before they are measured, so that every room
// has settled on its lead.
constexpr int64_t settle_us = 2000000;
// Failures, not expectations: a room not in after this, or a relay that
// never arrives.
constexpr int64_t join_give_up_us = 180000000;
constexpr int64_t drain_give_up_us = 60000000;
// Rooms a worker lets join at once, so that the server's timing of round
// trips is not swamped by thousands of handshakes at one moment.
constexpr int joining_at_once = 4;
// A key changes every so often: a few times a second, as a player steers.
constexpr int64_t least_key_gap_us = 100000;
// make_key adds a random part below the difference of the two gaps to the least gap, so a change
// follows the last after 100000 to 499999 us. That is some three changes a second for each
// machine, presses and releases counted alike.
constexpr int64_t most_key_gap_us = 500000;

struct Options {
    std::vector<int> rooms{10, 25, 50, 100, 250, 500, most_enet_rooms};
    int seconds = 20;
    uint64_t seed = 1;
    std::string server = KIVO_SERVER_BINARY;
    int workers = 0;  // 0: one a core but the server's
};

// --- messages between the workers and the bench -------------------------------

enum class Report : uint8_t { ready = 'R', failed = 'F', figures = 'D' };
// A command is this one byte with nothing after it. A report is its kind, a 32-bit payload size
// and the payload, all in the host's byte order, which will do because the workers are forks of
// this same program.
enum class Command : char { measure = 'M', stop = 'S' };

// In a worker the two message counts play two parts: from the measure command to the stop command
// they hold the totals at the start, and from then on the difference. They mean something only
// once the stop has been taken.
struct Figures {
    uint64_t sent = 0;  // key events made while measured
    uint64_t messages_sent = 0;  // by the machines, while measured
    uint64_t messages_received = 0;
    std::vector<uint32_t> delays_us;
};

// A pipe may take less than it is offered, so the rest is written in further rounds, and a write
// broken off by a signal is tried again. With SIGPIPE ignored, a reader that has gone shows as
// false here instead of ending the process.
bool write_all(int fd, const void* data, size_t size)
{
    const auto* at = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The three parts must go out in this order, since next_report finds the end of a report from the
// size alone. A payload larger than the pipe's buffer blocks the worker here until the bench
// reads, and an empty one, as for ready, ends after the size.
void report(int fd, Report kind, const std::vector<uint8_t>& payload)
{
    const auto size = static_cast<uint32_t>(payload.size());
    write_all(fd, &kind, 1);
    write_all(fd, &size, sizeof size);
    write_all(fd, payload.data(), payload.size());
}

// Copies the value's bytes as they lie in memory, so T must be a plain type without pointers.
template <typename T>
void append(std::vector<uint8_t>& to, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    to.insert(to.end(), bytes, bytes + sizeof value);
}

// The layout is three 64-bit counts, 24 bytes in all, and then 4 bytes for each delay; the number
// of delays is not written but follows from the size. decode_figures reads the fields in this same
// order, so the two must change together.
std::vector<uint8_t> encode_figures(const Figures& f)
{
    std::vector<uint8_t> out;
    append(out, f.sent);
    append(out, f.messages_sent);
    append(out, f.messages_received);
    const auto* delays = reinterpret_cast<const uint8_t*>(f.delays_us.data());
    out.insert(out.end(), delays, delays + f.delays_us.size() * sizeof(uint32_t));
    return out;
}

// The payload must hold at least the 24 bytes of counts, or the subtraction for the delays would
// wrap round. With three delays it is 36 bytes long, and (36 - 24) / 4 gives the three back.
Figures decode_figures(const std::vector<uint8_t>& in)
{
    Figures f;
    size_t header = 0;
    for (uint64_t* field : {&f.sent, &f.messages_sent, &f.messages_received}) {
        std::memcpy(field, in.data() + header, sizeof *field);
        header += sizeof *field;
    }
    f.delays_us.resize((in.size() - header) / sizeof(uint32_t));
    std::memcpy(f.delays_us.data(), in.data() + header, f.delays_us.size() * sizeof(uint32_t));
    return f;
}

// --- the machines -------------------------------------------------------------

// The transport under a machine's session that tells of every event it
// brings in, as it comes, and counts the messages both ways.
class EventsSeen : public net::Transport {
public:
    using Seen = std::function<void(const net::Event&)>;
    EventsSeen(std::unique_ptr<net::Transport> under, Seen seen) : under_(std::move(under)), seen_(std::move(seen)) {}

    bool next(net::TransportEvent& event, int timeout_ms) override
    {
        // The event is told to the worker before the session gets it, so the arrival is timed
        // without the session's own handling. An Events message is decoded here on a copy of its
        // own and its bytes go on unchanged; other messages are just counted.
        if (!under_->next(event, timeout_ms)) return false;
        received_ += event.kind == net::TransportEvent::Kind::Received;
        if (event.kind == net::TransportEvent::Kind::Received && !event.bytes.empty() &&
            event.bytes[0] == static_cast<uint8_t>(net::Message::Type::Events)) {
            net::Message m;
            if (net::decode(event.bytes.data(), event.bytes.size(), m))
                for (const net::Event& e : m.events) seen_(e);
        }
        return true;
    }
    void send(net::PeerId peer, const std::vector<uint8_t>& bytes, bool reliable) override
    {
        // Both ways of sending, this one and send_now, add to the count, since the session may use
        // either.
        ++sent_;
        under_->send(peer, bytes, reliable);
    }
    void send_now(net::PeerId peer, const std::vector<uint8_t>& bytes) override
    {
        ++sent_;
        under_->send_now(peer, bytes);
    }
    void flush() override { under_->flush(); }
    void disconnect(net::PeerId peer, bool after_sent) override { under_->disconnect(peer, after_sent); }
    void forget(net::PeerId peer) override { under_->forget(peer); }
    bool connected(net::PeerId peer) const override { return under_->connected(peer); }
    int64_t quiet_ms(net::PeerId peer) const override { return under_->quiet_ms(peer); }
    void keep_alive() override { under_->keep_alive(); }
    std::string address(net::PeerId peer) const override { return under_->address(peer); }
    int take_turned_away() override { return under_->take_turned_away(); }
    bool backlogged(net::PeerId peer) const override { return under_->backlogged(peer); }
    int socket_fd() const override { return under_->socket_fd(); }
    uint64_t bytes_sent() const override { return under_->bytes_sent(); }
    uint64_t bytes_received() const override { return under_->bytes_received(); }
    uint64_t messages_sent() const { return sent_; }
    uint64_t messages_received() const { return received_; }

private:
    std::unique_ptr<net::Transport> under_;
    Seen seen_;
    uint64_t sent_ = 0;
    uint64_t received_ = 0;
};

// How a machine reaches the server: the one place to choose its transport.
std::unique_ptr<net::Transport> connect_to_server(int port, net::PeerId& server)
{
    net::Opened opened = net::Opened::ok;
    return net::enet_connect("127.0.0.1", port, server, opened);
}

// Declared ahead because a machine points to its room and the room lists its machines.
struct Room;

// The role keeps references to the lockstep and the transport, and the callbacks keep the
// machine's address. A Machine is therefore held by pointer and never moved, and the role is
// declared after the other two so that it is destroyed before them.
struct Machine {
    Room* room = nullptr;
    size_t id = 0;  // in its worker
    int index = 0;  // in its room
    net::Lockstep lockstep;
    std::unique_ptr<EventsSeen> transport;
    std::unique_ptr<net::JoinerRole> role;
    std::string said;  // its latest console line
    bool handshaking = true;
    int64_t started_real = 0;  // program time 0
    // Taken off the real time since the start, this gives the program time the machine aims at.
    int64_t lost_us = 0;       // real time its clock stood still, waiting for the others
    int64_t now = 0;
    int64_t next_frame_real = 0;
    int64_t next_key_real = 0;
    // The time of the one entry in the worker's queue that counts for this machine, -1 when there
    // is none. Entries with another time are leftovers and are passed over.
    int64_t scheduled_real = -1;
    // Keeps the stamps of a machine's keys strictly rising, on which the uniqueness of event_key
    // rests.
    int64_t last_stamp = -1;
    std::array<bool, 2> held{};
    uint64_t measured_arrivals = 0;
    std::mt19937_64 random;
};

// An event shared while measured, until it has reached every other machine.
struct Shared {
    int64_t real_us = 0;
    // Counted down by one with each arrival, so the entry goes when the fifth machine has the
    // event.
    int waiting = machines_per_room - 1;
    bool measured = false;
};

struct Room {
    std::string name;
    std::vector<Machine*> machines;
    std::unordered_map<uint64_t, Shared> shared;  // by machine and program time
};

// The machine stands above bit 48 and the time below it, so the time must not be negative and must
// stay under 2^48 us, which is almost nine years. Since make_key gives a machine no two events at
// one stamp, no two events of a room share a key.
uint64_t event_key(uint8_t machine, int64_t time_us)
{
    return uint64_t{machine} << 48 | static_cast<uint64_t>(time_us);
}

// A worker: the rooms it plays, and what it has measured.
class Worker {
public:
    // Only names the rooms; run connects them a few at a time. The room numbers come from measure,
    // which deals each to one worker, so two workers never join the same room.
    Worker(int port, const std::vector<int>& rooms, uint64_t seed, int report_fd)
        : port_(port), seed_(seed), report_fd_(report_fd), epoll_(epoll_create1(EPOLL_CLOEXEC))
    {
        for (int r : rooms) {
            auto room = std::make_unique<Room>();
            room->name = "load-" + std::to_string(r);
            rooms_.push_back(std::move(room));
        }
    }

    int run(int control_fd);

private:
    // Ends the worker at once and sends the reason as the payload, which becomes the failure shown
    // in the table's row. As it does not return, the turned_down case in turn needs no break.
    [[noreturn]] void fail(const std::string& why)
    {
        report(report_fd_, Report::failed, std::vector<uint8_t>(why.begin(), why.end()));
        std::_Exit(1);
    }
    void start_room(Room& room);
    void turn(Machine& m);
    void play(Machine& m, int64_t real);
    void make_key(Machine& m, int64_t turn_real);
    void arrived(Machine& m, const net::Event& e);
    void schedule(Machine& m);
    void take_command(int control_fd);
    bool all_ready() const;
    bool drained() const;
    std::string missing_text() const;
    size_t joining_rooms() const;

    int port_;
    uint64_t seed_;
    int report_fd_;
    int epoll_;
    std::vector<std::unique_ptr<Room>> rooms_;
    size_t rooms_started_ = 0;
    std::vector<std::unique_ptr<Machine>> machines_;
    using Due = std::pair<int64_t, size_t>;  // real time, machine
    // The earliest time comes first, because of std::greater. An entry cannot be taken out of the
    // middle, so schedule pushes a new one and run drops the old one when it comes up.
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    bool measuring_ = false;
    bool stopping_ = false;
    bool told_ready_ = false;
    Figures figures_;
};

// A machine's id is its place in machines_, and the queue and epoll both find it by that id, so
// machines are added at the end and never removed.
void Worker::start_room(Room& room)
{
    for (int k = 0; k < machines_per_room; ++k) {
        auto m = std::make_unique<Machine>();
        m->room = &room;
        m->id = machines_.size();
        m->index = k;
        // The room's name and the machine's index both enter the seed, so the machines of a room
        // do not press in step, while the same options give each the same series of random numbers
        // again.
        m->random.seed(seed_ ^ std::hash<std::string>()(room.name) ^ static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull);
        net::PeerId server = 0;
        // Moving the unique_ptr into machines_ further down leaves the Machine where it is, so the
        // callbacks may keep this plain pointer.
        Machine* self = m.get();
        auto under = connect_to_server(port_, server);
        if (!under) fail("cannot open a connection to the server");
        m->transport = std::make_unique<EventsSeen>(std::move(under), [this, self](const net::Event& e) {
            arrived(*self, e);
        });
        net::Identity id;
        id.name = "p" + std::to_string(k);
        id.to_room = true;
        id.room = room.name;
        id.version = "room-load";
        id.files = {{"data.001", 1, 1}};
        id.sound_outcome = [] { return std::string("the sound is off"); };
        id.settings = "kivo-settings 1\n";
        id.expect = machines_per_room;
        m->role = std::make_unique<net::JoinerRole>(*m->transport, m->lockstep, std::move(id),
                                                   [self](const std::string& line) { self->said = line; }, server,
                                                   "127.0.0.1:" + std::to_string(port_));
        const int64_t real = monotonic_us();
        // Each machine's frames start at a random point within a frame; otherwise machines set up
        // together would all take their turns at the same moments and load the server in bursts.
        // The keys stay off until play finds the machine live.
        m->next_frame_real = real + static_cast<int64_t>(m->random() % net::frame_us);
        m->next_key_real = net::no_limit;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = m->id;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, m->transport->socket_fd(), &ev);
        room.machines.push_back(m.get());
        machines_.push_back(std::move(m));
        schedule(*machines_.back());
    }
}

// Called while a machine reads its traffic, with m the receiver and e.machine the sender. Both
// live in this process, so the delay is a plain difference on one clock. Events not measured are
// counted down too, which keeps the room's map from growing, and an event with no entry is passed
// over. The delay is capped at what 32 bits hold, some 71 minutes.
void Worker::arrived(Machine& m, const net::Event& e)
{
    if (e.kind != net::Event::Kind::Keys) return;
    const int64_t real = monotonic_us();
    const auto it = m.room->shared.find(event_key(e.machine, e.time_us));
    if (it == m.room->shared.end()) return;
    if (it->second.measured) {
        figures_.delays_us.push_back(static_cast<uint32_t>(std::min<int64_t>(real - it->second.real_us, UINT32_MAX)));
        ++m.measured_arrivals;
    }
    if (--it->second.waiting == 0) m.room->shared.erase(it);
}

void Worker::make_key(Machine& m, int64_t turn_real)
{
    const int64_t stamp = m.lockstep.stamp(m.now);
    if (stamp <= m.last_stamp) {
        // One event of a machine at a program time: the clock stands, and
        // the key waits a frame.
        m.next_key_real = turn_real + net::frame_us;
        return;
    }
    // One of the machine's two keys is picked and turned over, so a press and a release of the
    // same key always alternate.
    const size_t k = m.random() % 2;
    m.held[k] = !m.held[k];
    // Each machine has two codes of its own, 0x10 and 0x11 for the first up to 0x1A and 0x1B for
    // the sixth. The top bit marks a release: the second key of the machine with index 3 sends
    // 0x17 when pressed and 0x97 when let go.
    const auto make_code = static_cast<uint8_t>(0x10 + 2 * m.index + static_cast<int>(k));
    net::Event e;
    e.bytes = {static_cast<uint8_t>(m.held[k] ? make_code : make_code | 0x80)};
    // Keys go on being made after the stop, but they are not measured; otherwise new relays would
    // keep being awaited and drained might never be true.
    const bool measured = measuring_ && !stopping_;
    const int64_t real = monotonic_us();
    // The entry must stand before the event is shared, or its arrivals would find nothing to
    // count. The time is taken before the sharing as well, so the delay covers the sender's own
    // sending and the way through the server.
    m.room->shared[event_key(m.lockstep.self(), stamp)] = {real, machines_per_room - 1, measured};
    if (measured) ++figures_.sent;
    m.role->share(std::move(e), net::Clock{m.now, real});
    m.last_stamp = stamp;
    m.next_key_real = real + least_key_gap_us +
                      static_cast<int64_t>(m.random() % static_cast<uint64_t>(most_key_gap_us - least_key_gap_us));
}

// A turn as the game's takes one, a frame or its wake for traffic: the clock
// moves on with real time as far as the others allow, the traffic is served,
// the events due are taken, and a key is made when its time has come.
void Worker::play(Machine& m, int64_t real)
{
    const int64_t allowed = m.role->allowed_until();
    int64_t target = real - m.started_real - m.lost_us;
    // Replaying the session so far, the clock jumps over the waits.
    if (m.role->catching_up() && allowed != net::no_limit) target = std::max(target, allowed);
    // The clock never goes back and never passes what the others allow. Started at 1000000 with
    // nothing lost, at real time 1050000 the target is 50000; if 40000 is allowed, the clock stops
    // there.
    m.now = std::max(m.now, std::min(target, allowed));
    // Serving comes before the due events are taken, so that what woke this turn can already count
    // in it. The session reads its transport here, which is where arrived gets called.
    m.role->serve(net::Clock{m.now, real});
    // There is no game behind these machines, so the events are taken off the lockstep and
    // dropped.
    while (m.lockstep.take_due(m.now)) {
    }
    // The limit is asked for again because serving may have moved it. Where it still falls short,
    // the wait is booked as lost: 10000 us in the example above, so at real time 1055000 the
    // target is 45000 and the clock goes on from 40000 instead of leaping over the wait.
    if (m.role->allowed_until() < target) {
        m.role->wait_for_others(net::Clock{m.now, real}, 0);
        m.lost_us = real - m.started_real - m.now;
    }
    // One machine out of its session fails the whole worker, and with it this count of rooms.
    if (!m.role->refusal().empty() || m.role->dropped() || !m.role->in_session())
        fail("machine " + std::to_string(m.index) + " of room " + m.room->name + " is out: " + m.said);
    // This happens once, when the machine first becomes live; from then on make_key sets the next
    // time.
    if (m.next_key_real == net::no_limit && m.lockstep.live()) m.next_key_real = real + least_key_gap_us;
    if (real >= m.next_key_real) make_key(m, real);
}

// Run for a time that has come and for traffic on the machine's socket alike. Until the machine is
// welcomed its program time stands at 0, and the moment of the welcome becomes the zero its clock
// is reckoned from.
void Worker::turn(Machine& m)
{
    const int64_t real = monotonic_us();
    if (m.handshaking) {
        switch (m.role->handshake_step(net::Clock{0, real}, 0)) {
        case net::JoinerRole::Handshake::welcomed:
            m.handshaking = false;
            m.started_real = real;
            break;
        case net::JoinerRole::Handshake::turned_down:
            fail("machine " + std::to_string(m.index) + " of room " + m.room->name + " was turned down: " + m.said);
        case net::JoinerRole::Handshake::going:
            break;
        }
    } else {
        play(m, real);
    }
    // A turn woken early by traffic leaves the frame time alone. A late one moves it on by a
    // frame, but at least to just after now, so frames missed under load are not made up in a
    // burst and run's loop over the due turns comes to an end.
    if (real >= m.next_frame_real) m.next_frame_real = std::max(m.next_frame_real + net::frame_us, real + 1);
    schedule(m);
}

// Must follow any change of the frame or key time. When the earlier of the two is already queued
// nothing is pushed, so a stream of messages between two frames does not swell the queue.
void Worker::schedule(Machine& m)
{
    const int64_t next = std::min(m.next_frame_real, m.next_key_real);
    if (next == m.scheduled_real) return;
    m.scheduled_real = next;
    due_.push({next, m.id});
}

bool Worker::all_ready() const
{
    // machines_ holds just the rooms started so far, so without this test the first few rooms
    // would pass for all of them.
    if (rooms_started_ < rooms_.size()) return false;
    return std::all_of(machines_.begin(), machines_.end(), [](const auto& m) {
        return !m->handshaking && !m->role->catching_up() && m->lockstep.live() &&
               m->lockstep.live_count() == machines_per_room;
    });
}

// Every relay of what was measured has arrived, and every machine had one.
bool Worker::drained() const
{
    // Entries not measured are passed over, because the keys still being made keep adding them.
    for (const auto& room : rooms_)
        for (const auto& [key, shared] : room->shared)
            if (shared.measured) return false;
    return std::all_of(machines_.begin(), machines_.end(), [](const auto& m) { return m->measured_arrivals > 0; });
}

// Adds up the arrivals still owed, not the events: one event that waits for five machines and
// another that waits for two make 7 relays.
std::string Worker::missing_text() const
{
    size_t relays = 0;
    for (const auto& room : rooms_)
        for (const auto& [key, shared] : room->shared)
            if (shared.measured) relays += static_cast<size_t>(shared.waiting);
    const auto without = std::count_if(machines_.begin(), machines_.end(),
                                       [](const auto& m) { return m->measured_arrivals == 0; });
    return std::to_string(relays) + " relays had not arrived after " + std::to_string(drain_give_up_us / 1000000) +
           " s, and " + std::to_string(without) + " machines had none";
}

// A room counts as joining while at least one of its machines is shaking hands; one that is
// through but still catching up no longer holds back the next.
size_t Worker::joining_rooms() const
{
    size_t joining = 0;
    for (size_t r = 0; r < rooms_started_; ++r)
        joining += std::any_of(rooms_[r]->machines.begin(), rooms_[r]->machines.end(),
                               [](const Machine* m) { return m->handshaking; });
    return joining;
}

void Worker::take_command(int control_fd)
{
    char command = 0;
    if (read(control_fd, &command, 1) != 1) std::_Exit(1);  // the bench is gone
    uint64_t sent = 0;
    uint64_t received = 0;
    // The transports count from the start of the worker, so the totals at the two commands are
    // subtracted to leave out the joining and the settling. With 5000 messages at the measure
    // command and 17000 at the stop, 12000 are reported.
    for (const auto& m : machines_) {
        sent += m->transport->messages_sent();
        received += m->transport->messages_received();
    }
    if (command == static_cast<char>(Command::measure)) {
        measuring_ = true;
        figures_.messages_sent = sent;
        figures_.messages_received = received;
    }
    if (command == static_cast<char>(Command::stop)) {
        stopping_ = true;
        figures_.messages_sent = sent - figures_.messages_sent;
        figures_.messages_received = received - figures_.messages_received;
    }
}

int Worker::run(int control_fd)
{
    epoll_event ev{};
    ev.events = EPOLLIN;
    // No machine's id reaches this value, so it can mark the control pipe among the sockets.
    ev.data.u64 = UINT64_MAX;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, control_fd, &ev);
    const int64_t give_up_joining = monotonic_us() + join_give_up_us;
    int64_t give_up_draining = net::no_limit;
    std::vector<epoll_event> events(256);
    // Each round first looks after the joining, the ready report and the deadlines, then takes the
    // turns that are due, and last sleeps until the next one or until traffic comes. All of it
    // runs in one thread, so the rooms' maps and the figures need no lock.
    for (;;) {
        while (rooms_started_ < rooms_.size() && joining_rooms() < joining_at_once)
            start_room(*rooms_[rooms_started_++]);
        if (!told_ready_ && all_ready()) {
            told_ready_ = true;
            report(report_fd_, Report::ready, {});
        }
        if (!told_ready_ && monotonic_us() > give_up_joining)
            fail("the rooms were not all in after " + std::to_string(join_give_up_us / 1000000) + " s");
        if (stopping_ && give_up_draining == net::no_limit) give_up_draining = monotonic_us() + drain_give_up_us;
        // Tested before the deadline, so relays that are complete in the very round in which the
        // time runs out still count.
        if (stopping_ && drained()) break;
        if (monotonic_us() > give_up_draining) fail(missing_text());

        const int64_t real = monotonic_us();
        while (!due_.empty() && due_.top().first <= real) {
            const auto [when, i] = due_.top();
            due_.pop();
            if (machines_[i]->scheduled_real != when) continue;  // turned and scheduled anew since
            // The entry is off the queue now, and without this reset schedule could take the same
            // time for one still queued and leave the machine without a wake.
            machines_[i]->scheduled_real = -1;
            turn(*machines_[i]);
        }
        // The wait is rounded up to whole milliseconds, 1500 us to 2 and 1 us to 1, since rounding
        // down would spin through the last part of one. A frame or a key may come up to a
        // millisecond late for it, but a relay wakes the worker at once.
        const int64_t wait_us = due_.empty() ? 10000 : std::max<int64_t>(0, due_.top().first - monotonic_us());
        const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 static_cast<int>((wait_us + 999) / 1000));
        for (int k = 0; k < n; ++k) {
            if (events[static_cast<size_t>(k)].data.u64 == UINT64_MAX) take_command(control_fd);
            else turn(*machines_[events[static_cast<size_t>(k)].data.u64]);
        }
    }
    report(report_fd_, Report::figures, encode_figures(figures_));
    return 0;
}

// --- the processes --------------------------------------------------------------

std::vector<int> own_cores()
{
    // Asks for the cores this process may run on, not all the machine has, so a limit set from
    // outside is kept to.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

// Each core's busy time so far, in clock ticks, by core number.
std::vector<long> busy_ticks()
{
    std::ifstream in("/proc/stat");
    std::vector<long> busy;
    for (std::string line; std::getline(in, line);) {
        // Passes over the line that sums all cores, which has a space where the others have the
        // core's number.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        size_t core = 0;
        long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        fields >> core >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
        if (busy.size() <= core) busy.resize(core + 1, 0);
        // The idle and iowait times are read to get to the fields behind them but are left out of
        // the sum.
        busy[core] = user + nice + system + irq + softirq + steal;
    }
    return busy;
}

// The cores, the one other programs use least now the last: the server's.
std::vector<int> cores_quietest_last()
{
    // Watches the cores for half a second and swaps the one with the fewest busy ticks to the end.
    // Cores 0 to 3 with 40, 3, 20 and 9 ticks come out as 0, 3, 2, 1. It runs anew for each count
    // of rooms, so the server's core may change from row to row.
    std::vector<int> cores = own_cores();
    const std::vector<long> before = busy_ticks();
    usleep(500000);
    const std::vector<long> after = busy_ticks();
    const auto used = [&](int c) {
        const auto k = static_cast<size_t>(c);
        return k < before.size() && k < after.size() ? after[k] - before[k] : 0;
    };
    std::iter_swap(std::min_element(cores.begin(), cores.end(), [&](int a, int b) { return used(a) < used(b); }),
                   cores.end() - 1);
    return cores;
}

void pin_to(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores) CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // what it writes
    int in = -1;   // what it reads; -1 for the server
    // For a worker these are the bytes not yet taken as reports; for the server they are its whole
    // output so far, which also goes into the failure text when it does not start.
    std::vector<uint8_t> got;
};

Child start_server(const Options& o, int core, int rooms)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // The server stops as it would for its service manager when the bench is gone.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        pin_to({core});
        dup2(out[1], STDOUT_FILENO);
        const std::string max_rooms = std::to_string(rooms);
        // All the machines connect from the one loopback address, so the limit for an address is
        // raised to all the peers there can be.
        const std::string per_address = std::to_string(net::enet_most_peers);
        execl(o.server.c_str(), o.server.c_str(), "--listen", "127.0.0.1:0", "--max-rooms", max_rooms.c_str(),
              "--rooms-per-minute", "1000", "--connections-per-address", per_address.c_str(), nullptr);
        // Reached only when the server could not be executed. _Exit leaves the copy of the bench's
        // buffered output unwritten, which would otherwise appear twice.
        std::_Exit(127);
    }
    // The bench must not keep the writing end, or it would never see the end of the output when
    // the server stops.
    close(out[1]);
    Child server;
    server.pid = pid;
    server.out = out[0];
    return server;
}

Child start_worker(const std::vector<int>& cores, int port, const std::vector<int>& rooms, uint64_t seed)
{
    int to[2];
    int from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        pin_to(cores);
        // Each side closes the ends it does not use. The bench closes its copy of the worker's
        // writing end before the next worker is forked, so a worker that ends shows as a closed
        // pipe.
        close(to[1]);
        close(from[0]);
        Worker worker(port, rooms, seed, from[1]);
        std::_Exit(worker.run(to[0]));
    }
    close(to[0]);
    close(from[1]);
    Child w;
    w.pid = pid;
    w.out = from[0];
    w.in = to[1];
    return w;
}

// Reads what the child wrote so far; false once it has closed its end.
bool take_output(Child& c)
{
    uint8_t buffer[65536];
    // A single read, made after poll has found something, so it does not block; whatever is left
    // is found by the next poll.
    const ssize_t n = read(c.out, buffer, sizeof buffer);
    if (n <= 0) return false;
    c.got.insert(c.got.end(), buffer, buffer + n);
    return true;
}

// The next whole report of a worker, taken from what it wrote.
bool next_report(Child& w, Report& kind, std::vector<uint8_t>& payload)
{
    constexpr size_t header = 1 + sizeof(uint32_t);
    // A report can arrive in pieces, so nothing is taken until it is whole: the 5 bytes of header
    // and then as many as the header says. The bytes behind it stay for the next call.
    if (w.got.size() < header) return false;
    uint32_t size = 0;
    std::memcpy(&size, w.got.data() + 1, sizeof size);
    if (w.got.size() < header + size) return false;
    kind = static_cast<Report>(w.got[0]);
    payload.assign(w.got.begin() + header, w.got.begin() + static_cast<std::ptrdiff_t>(header + size));
    w.got.erase(w.got.begin(), w.got.begin() + static_cast<std::ptrdiff_t>(header + size));
    return true;
}

// Waits up to `timeout_ms` for anything from the server or the workers.
void pump(Child& server, std::vector<Child>& workers, int timeout_ms)
{
    // The server comes first and worker k - 1 stands at place k. The server's output is read all
    // through the run as well, since a full pipe would hold the server up in the middle of the
    // measurement.
    std::vector<pollfd> fds{{server.out, POLLIN, 0}};
    for (const Child& w : workers) fds.push_back({w.out, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (size_t k = 0; k < fds.size(); ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
        Child& c = k == 0 ? server : workers[k - 1];
        if (!take_output(c)) {
            close(c.out);
            c.out = -1;  // poll skips it from now on
        }
    }
}

std::string text_of(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

int server_port(Child& server)
{
    std::vector<Child> none;
    const int64_t give_up = monotonic_us() + 30000000;
    while (monotonic_us() < give_up && server.out >= 0) {
        const std::string log = text_of(server.got);
        // The line's end must be there too, or a port read halfway would be taken for the whole
        // number. The 7 skips the text that was searched for. The result is 0 when the server ends
        // or says no port within 30 seconds.
        if (const size_t at = log.find(", port "); at != std::string::npos && log.find('\n', at) != std::string::npos)
            return std::atoi(log.c_str() + at + 7);
        pump(server, none, 100);
    }
    return 0;
}

// A field of /proc/PID/status, in kB.
long status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// The CPU time the process has used, user and system, in seconds.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command's name stands in brackets and may hold spaces and brackets itself, so the
    // counting starts behind the last closing one, at field 3. Fields 14 and 15 are then the user
    // and system time in clock ticks.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int k = 3; fields >> field; ++k) {
        if (k == 14) utime = std::stoul(field);
        if (k == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// --- a count of rooms, measured ---------------------------------------------------

struct Row {
    int rooms = 0;
    int server_core = 0;
    std::string failure;  // why the rooms were not all held; "" when they were
    Figures figures;
    double cpu_share = 0;  // of a core, over the measured time
    double busiest_worker = 0;  // its share of a core: the machines keep up while well under 1
    double others_on_core = 0;  // the share of the server's core that other programs took
    double seconds = 0;    // measured
    long rss_before_kb = 0;
    long rss_with_kb = 0;
};

void send_command(std::vector<Child>& workers, Command c)
{
    for (Child& w : workers) write_all(w.in, &c, 1);
}

// Waits until every worker has sent a report of `kind`, or one failed.
bool wait_for_reports(Child& server, std::vector<Child>& workers, Report kind, std::vector<std::vector<uint8_t>>& got,
                      std::string& failure)
{
    got.assign(workers.size(), {});
    std::vector<bool> done(workers.size(), false);
    for (size_t left = workers.size(); left > 0;) {
        pump(server, workers, 1000);
        for (size_t k = 0; k < workers.size(); ++k) {
            Report r{};
            std::vector<uint8_t> payload;
            // Whole reports are taken before the closed pipe is looked at, so a worker that sent
            // its figures and ended at once still counts. A report of another kind is dropped, and
            // a failed one ends the wait for all the workers.
            while (!done[k] && next_report(workers[k], r, payload)) {
                if (r == Report::failed) {
                    failure = text_of(payload);
                    return false;
                }
                if (r != kind) continue;
                got[k] = std::move(payload);
                done[k] = true;
                --left;
            }
            if (!done[k] && workers[k].out < 0) {
                failure = "a worker ended without a word";
                return false;
            }
        }
        if (server.out < 0) {
            failure = "the server ended";
            return false;
        }
    }
    return true;
}

// Reads on while the time passes, so that nobody blocks on a full pipe. Each wait is at least 1
// ms, so the end can be overshot a little, which is why measure takes the real length from the
// clock.
void sleep_while_pumping(Child& server, std::vector<Child>& workers, int64_t us)
{
    for (const int64_t until = monotonic_us() + us; monotonic_us() < until;)
        pump(server, workers, static_cast<int>(std::max<int64_t>(1, (until - monotonic_us()) / 1000)));
}

void end(Child& c, int signal)
{
    // Keeps a child that was never started out of kill, where -1 would mean every process the user
    // may signal. The child is reset at the end, so a second call does nothing.
    if (c.pid <= 0) return;
    kill(c.pid, signal);
    waitpid(c.pid, nullptr, 0);
    if (c.out >= 0) close(c.out);
    if (c.in >= 0) close(c.in);
    c = Child();
}

Row measure(const Options& o, int rooms)
{
    Row row;
    row.rooms = rooms;
    const std::vector<int> cores = cores_quietest_last();
    row.server_core = cores.back();
    Child server = start_server(o, row.server_core, rooms);
    const int port = server_port(server);
    std::vector<Child> workers;
    if (port == 0) {
        row.failure = "the server did not start: " + text_of(server.got);
        end(server, SIGKILL);
        return row;
    }
    // Read before any machine connects, so that the growth up to the end of the measurement is
    // what the rooms take.
    row.rss_before_kb = status_kb(server.pid, "VmRSS");

    // The workers share the other cores, so that one woken by a relay runs
    // where nothing else does at the moment.
    const std::vector<int> worker_cores =
        cores.size() > 1 ? std::vector<int>(cores.begin(), cores.end() - 1) : cores;
    // No more workers than rooms, so none is left without one. The rooms are dealt out in turn:
    // ten rooms to three workers give 0, 3, 6, 9 to the first, 1, 4, 7 to the second and 2, 5, 8
    // to the third.
    const int count = std::min(rooms, o.workers > 0 ? o.workers : static_cast<int>(worker_cores.size()));
    for (int w = 0; w < count; ++w) {
        std::vector<int> theirs;
        for (int r = w; r < rooms; r += count) theirs.push_back(r);
        workers.push_back(start_worker(worker_cores, port, theirs, o.seed + static_cast<uint64_t>(w)));
    }
    std::vector<std::vector<uint8_t>> reports;
    if (wait_for_reports(server, workers, Report::ready, reports, row.failure)) {
        sleep_while_pumping(server, workers, settle_us);
        // The readings are taken around the two commands and not after the last reports, so
        // neither the settling nor the wait for late relays enters the shares. The memory is read
        // while the rooms are still connected.
        const double cpu_before = cpu_seconds(server.pid);
        const long core_before = busy_ticks()[static_cast<size_t>(row.server_core)];
        std::vector<double> workers_before;
        for (const Child& w : workers) workers_before.push_back(cpu_seconds(w.pid));
        const int64_t started = monotonic_us();
        send_command(workers, Command::measure);
        sleep_while_pumping(server, workers, int64_t{o.seconds} * 1000000);
        send_command(workers, Command::stop);
        const double cpu_after = cpu_seconds(server.pid);
        const long core_after = busy_ticks()[static_cast<size_t>(row.server_core)];
        const int64_t ended = monotonic_us();
        row.rss_with_kb = status_kb(server.pid, "VmRSS");
        row.seconds = static_cast<double>(ended - started) / 1e6;
        row.cpu_share = (cpu_after - cpu_before) / row.seconds;
        const double core_busy =
            static_cast<double>(core_after - core_before) / static_cast<double>(sysconf(_SC_CLK_TCK));
        // The core's busy time includes the server's own: a core busy for 0.62 of the time with a
        // server at 0.55 leaves 0.07 to others. The two are counted in ticks at slightly different
        // moments, so the difference can fall below zero and is held there.
        row.others_on_core = std::max(0.0, core_busy / row.seconds - row.cpu_share);
        for (size_t w = 0; w < workers.size(); ++w)
            row.busiest_worker =
                std::max(row.busiest_worker, (cpu_seconds(workers[w].pid) - workers_before[w]) / row.seconds);
        if (wait_for_reports(server, workers, Report::figures, reports, row.failure)) {
            for (const auto& r : reports) {
                const Figures f = decode_figures(r);
                row.figures.sent += f.sent;
                row.figures.messages_sent += f.messages_sent;
                row.figures.messages_received += f.messages_received;
                row.figures.delays_us.insert(row.figures.delays_us.end(), f.delays_us.begin(), f.delays_us.end());
            }
        }
    }
    // The workers have nothing left to save and are killed first; the server is then asked to stop
    // and waited for, so the next count starts without it.
    for (Child& w : workers) end(w, SIGKILL);
    end(server, SIGTERM);
    return row;
}

// --- the table ----------------------------------------------------------------------

double percentile_ms(std::vector<uint32_t>& sorted, double p)
{
    if (sorted.empty()) return 0;
    // The values must be sorted. The place is rounded down: of 200 delays the 99th percentile is
    // at 0.99 * 199 = 197.01, so the one with index 197.
    const auto at = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[at] / 1000.0;
}

void print_row(Row& row)
{
    if (!row.failure.empty()) {
        std::printf("%6d %4d %9d  not held: %s\n", row.rooms, row.server_core, row.rooms * machines_per_room,
                    row.failure.c_str());
        std::fflush(stdout);
        return;
    }
    std::vector<uint32_t>& d = row.figures.delays_us;
    // Sorted in the row itself and not in a copy, because main takes the percentile from the same
    // row afterwards and relies on this order.
    std::sort(d.begin(), d.end());
    const double per_room_kb =
        row.rss_with_kb > 0 ? static_cast<double>(row.rss_with_kb - row.rss_before_kb) / row.rooms : 0;
    // Messages are given per machine and second; the tiny least value keeps a row without measured
    // time from dividing by zero.
    const double machine_seconds = std::max(1e-9, row.seconds * row.rooms * machines_per_room);
    std::printf("%6d %4d %9d %8zu %8.3f %8.3f %8.3f %9.1f %10.3f %10.1f %7.0f %7.0f %8.1f %8.1f\n", row.rooms,
                row.server_core, row.rooms * machines_per_room, d.size(), percentile_ms(d, 0.5), percentile_ms(d, 0.99),
                d.empty() ? 0.0 : d.back() / 1000.0, row.cpu_share * 100, row.cpu_share * 100 / row.rooms, per_room_kb,
                static_cast<double>(row.figures.messages_sent) / machine_seconds,
                static_cast<double>(row.figures.messages_received) / machine_seconds, row.busiest_worker * 100,
                row.others_on_core * 100);
    std::fflush(stdout);
}

bool parse_rooms(const std::string& text, std::vector<int>& rooms)
{
    // The list given replaces the default one. Items of at most four digits cannot overflow stoi,
    // and an empty item, a 0 or a count above the most ENet holds turns the whole list down.
    rooms.clear();
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789") != std::string::npos) return false;
        const int n = std::stoi(item);
        if (n < 1 || n > most_enet_rooms) return false;
        rooms.push_back(n);
    }
    return !rooms.empty();
}

bool parse_number(const std::string& text, long most, long& value)
{
    // Nine digits fit any long, so stol cannot overflow; signs and spaces are turned down with the
    // other characters.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stol(text);
    return value >= 1 && value <= most;
}

void print_help()
{
    std::printf("Usage: kivo_room_load [--rooms N,N,...] [--seconds N] [--seed N] [--workers N] [--server PATH]\n"
                "Rooms of six machines on one kivo-server on loopback, the server on one core and the\n"
                "machines on the others; for each count of rooms (default 10,25,50,100,250,500,%d, at most %d)\n"
                "the delay of the server's relay of a key event, its CPU time and memory per room.\n"
                "Measures N seconds (default 20) a count; exits with 1 when some count was not held.\n",
                most_enet_rooms, most_enet_rooms);
}

// -1 when the bench is to run, else the status to exit with.
int parse_options(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            print_help();
            return 0;
        }
        long n = 0;
        // Each option but --help takes the next argument as its value. A missing one becomes
        // empty, which the checks below turn down, and a bad list for --rooms drops through to the
        // error message as well.
        const std::string value = i + 1 < argc ? argv[++i] : "";
        if (arg == "--rooms" && parse_rooms(value, o.rooms)) continue;
        if (arg == "--server" && !value.empty()) {
            o.server = value;
            continue;
        }
        if (arg != "--seconds" && arg != "--seed" && arg != "--workers") {
            std::fprintf(stderr, "kivo_room_load: %s is not an option, or %s not its value (try --help)\n", arg.c_str(),
                         value.c_str());
            return 2;
        }
        if (!parse_number(value, 100000, n)) {
            std::fprintf(stderr, "kivo_room_load: %s takes a number from 1 to 100000\n", arg.c_str());
            return 2;
        }
        if (arg == "--seconds") o.seconds = static_cast<int>(n);
        if (arg == "--seed") o.seed = static_cast<uint64_t>(n);
        if (arg == "--workers") o.workers = static_cast<int>(n);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (const int status = parse_options(argc, argv, o); status >= 0) return status;
    // Set before any worker is forked, so the workers have it too: a write to a process that has
    // ended then fails instead of killing the writer.
    signal(SIGPIPE, SIG_IGN);
    std::printf("kivo-server on the core least used by others (core), machines on the %zu others; load average %s; "
                "%d s measured a count\n",
                own_cores().size() - 1, load_average().c_str(), o.seconds);
    std::printf("%6s %4s %9s %8s %8s %8s %8s %9s %10s %10s %7s %7s %8s %8s\n", "rooms", "core", "machines", "relays",
                "p50 ms",
                "p99 ms", "max ms", "CPU %", "CPU %/room", "KiB/room", "out/s", "in/s", "worker %", "others %");
    int most_held = 0;
    bool all_held = true;
    for (const int rooms : o.rooms) {
        Row row = measure(o, rooms);
        print_row(row);
        all_held &= row.failure.empty();
        // print_row must have run first, since it sorts the delays. The percentile is in ms and
        // the goal in us, hence the factor. The largest count that meets the goal is kept, even
        // when a smaller one missed it.
        if (row.failure.empty() && percentile_ms(row.figures.delays_us, 0.99) * 1000 < goal_us)
            most_held = std::max(most_held, rooms);
    }
    std::printf("most rooms held with p99 < %.0f ms: %d; load average %s\n", goal_us / 1000.0, most_held,
                load_average().c_str());
    return all_held ? 0 : 1;
}
