// SPDX-License-Identifier: GPL-2.0-or-later
// Online play: the sessions, the machines and the shared keyboard.
#include "platform/session/net.h"

#include <enet/enet.h>
#include <enet/time.h>
#include <strings.h>
#include <xxhash.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "platform/devices/video.h"
#include "platform/dos/dos.h"
#include "platform/dos/dsik.h"
#include "platform/files/config.h"
#include "platform/files/files.h"
#include "platform/machine/clock.h"
#include "platform/machine/key_bytes.h"
#include "platform/machine/keyboard_port.h"
#include "platform/machine/vga.h"
#include "platform/session/net_message.h"
#include "platform/session/version.h"

namespace fs = std::filesystem;

namespace net {
namespace {

constexpr int max_joiners = static_cast<int>(max_machines) - 1;
constexpr size_t max_packet_bytes = 256 * 1024;
constexpr int pings_per_join = 5;
// A machine not heard from for this long is gone. The library's own limit,
// for a datagram it never sees acknowledged, is kept longer: on a lossy link
// its retries back off further and further, while the flow of the
// session's words still comes through.
constexpr enet_uint32 drop_after_ms = 5000;
constexpr enet_uint32 library_timeout_ms = 30000;
// While a machine waits on a lost datagram's retry, which backs off for
// seconds on a bad link, pings of their own keep word flowing both ways
// whenever nothing else has gone to the other side for this long.
constexpr enet_uint32 ping_every_ms = 250;
constexpr int64_t goodbye_wait_us = 1000000;
constexpr int connect_timeout_ms = 10000;
constexpr int handshake_timeout_ms = 30000;
constexpr int service_slice_ms = 50;
constexpr size_t max_queued_per_machine = 100000;
// A frame of play: the least lead, since a machine looks at what came in
// once a frame.
constexpr int64_t frame_us = 1000000 / vga::play_retrace_hz;
// Room for the machines' frames to fall a little out of step, so that a
// machine seldom has to wait for the word of another.
constexpr int64_t lead_margin_us = 4000;
// How far a machine's clock moves on before it tells the others.
constexpr int64_t frontier_step_us = 4000;
// A word of how far a machine has come may be lost: a machine that waits for
// the others says it again this often.
constexpr int64_t frontier_again_us = 20000;
// A wait shorter than this for another machine is not worth a word in the
// window title.
constexpr int64_t title_wait_us = 250000;

enum class Role { None, Host, Joiner };

// The held keys of one machine, followed through its key bytes as the
// game's keyboard handler follows them.
class HeldKeys {
public:
    void feed(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            if (const auto change = reader_.read(b)) held_[change->code] = change->press;
    }
    // One release event's bytes for every held key.
    std::vector<std::vector<uint8_t>> releases() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (int code = 0; code < 256; ++code)
            if (held_[code]) out.push_back(key_bytes::of(code, false));
        return out;
    }

private:
    std::bitset<256> held_;
    key_bytes::Reader reader_;
};

struct Machine {
    enum class State { Connected, Refused, Timing, Welcomed, Accepted, Live };
    State state = State::Connected;
    uint8_t number = 0;
    ENetPeer* peer = nullptr;  // the host's joiners; null on a joiner
    std::string address;
    int64_t live_from = 0;
    int64_t frontier = -1;
    int64_t told_frontier = -1;  // host: the frontier last passed on to the others
    size_t queued = 0;
    int pongs = 0;
    int64_t worst_round_trip_us = 0;
    int64_t since_us = 0;  // real time of the connection
};

Role role = Role::None;
ENetHost* enet = nullptr;
ENetPeer* host_peer = nullptr;  // a joiner's connection
std::string host_address;
std::vector<Machine> machines;  // every other machine
uint8_t self = 0;
uint8_t next_number = 1;
int64_t lead_us = 0;
bool fixed_lead = false;
int expected = 1;
bool clock_started = false;
int64_t midnight = 0;
bool is_live = false;  // may stamp events
int64_t live_from = 0;
int64_t frontier = -1;
int64_t sent_frontier = -1;
int64_t frontier_said_us = 0;  // real time of the last word of how far
bool catching = false;
int64_t catch_up_started_us = 0;  // real time
int64_t session_started_us = 0;
bool sound_told = false;
std::vector<Event> not_yet_stamped;  // a joiner's events before it is live
std::vector<FileDigest> own_files;

using QueueKey = std::tuple<int64_t, uint8_t, uint64_t>;
std::map<QueueKey, Event> queue;
uint64_t arrivals = 0;
std::vector<Event> session_log;  // host: every event, for newcomers

// The keys each machine holds after every event of it known so far.
std::map<uint8_t, HeldKeys> known_keys;

std::string shown_title;
int64_t blocked_since = -1;
bool waited_since_serve = false;

int64_t real_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string address_text(const ENetAddress& a)
{
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

bool split_address(const std::string& text, std::string& name, int& port)
{
    name = text;
    port = default_port;
    const size_t colon = text.rfind(':');
    const bool only_port = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    std::string digits;
    if (only_port) {
        name.clear();
        digits = text;
    } else if (colon != std::string::npos) {
        name = text.substr(0, colon);
        digits = text.substr(colon + 1);
        if (digits.empty()) return false;
    }
    if (!digits.empty()) {
        if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        port = std::stoi(digits);
        if (port > 65535) return false;
    }
    return name.find(':') == std::string::npos;
}

void say(const std::string& line)
{
    std::fprintf(stderr, "kivo: %s\n", line.c_str());
}

std::string ms_text(int64_t us)
{
    return std::to_string((us + 999) / 1000) + " ms";
}

// --- the data files ---------------------------------------------------------

uint64_t hash_file(const fs::path& path, uint64_t& size)
{
    const handles::File f = files::open_for_reading(path.string());
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    size = 0;
    char buffer[1 << 16];
    for (size_t got; f && (got = std::fread(buffer, 1, sizeof buffer, f.get())) > 0; size += got)
        XXH3_64bits_update(state, buffer, got);
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

// Every data file but the sound card's settings, which may differ from
// machine to machine: what counts of them is how the sound started.
std::vector<FileDigest> data_digests()
{
    std::vector<FileDigest> files;
    std::error_code ec;
    for (fs::directory_iterator it(files::data_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "SOUND.CFG") == 0) continue;
        if (!it->is_regular_file(ec) || files.size() == max_files) continue;
        FileDigest f;
        f.name = name;
        f.hash = hash_file(it->path(), f.size);
        files.push_back(f);
    }
    std::sort(files.begin(), files.end(), [](const FileDigest& a, const FileDigest& b) { return a.name < b.name; });
    return files;
}

// What differs between the data of the host and of a joiner; "" when nothing.
std::string data_difference(const std::vector<FileDigest>& theirs)
{
    std::vector<std::string> names;
    auto find = [](const std::vector<FileDigest>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const FileDigest& f) { return f.name == name; });
    };
    for (const FileDigest& f : own_files) {
        const auto other = find(theirs, f.name);
        if (other == theirs.end()) names.push_back(f.name + " (missing on the joining machine)");
        else if (other->size != f.size || other->hash != f.hash) names.push_back(f.name);
    }
    for (const FileDigest& f : theirs)
        if (find(own_files, f.name) == own_files.end()) names.push_back(f.name + " (not on the host)");
    if (names.empty()) return "";
    std::string text = "data files differ: ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// --- sending ----------------------------------------------------------------

// Every message is reliable but the word of how far a machine has come: a
// newer word soon follows a lost one, and not waiting for acknowledgements
// halves the datagrams of a running session. Sent on the one channel, it
// still reaches the other side only after every reliable message sent
// before it, which are the events it vouches for.
void send(ENetPeer* peer, const Message& m)
{
    const std::vector<uint8_t> bytes = encode(m);
    const enet_uint32 flags = m.type == Message::Type::Frontier ? 0 : ENET_PACKET_FLAG_RELIABLE;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet && enet_peer_send(peer, 0, packet) != 0) enet_packet_destroy(packet);
}

// The library's own timeout, and no throttle: it would drop unreliable
// messages on a link whose round trips vary.
void set_up_peer(ENetPeer* peer)
{
    enet_peer_timeout(peer, ENET_PEER_TIMEOUT_LIMIT, library_timeout_ms, library_timeout_ms);
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
}

bool hears_the_session(const Machine& m)
{
    return m.state >= Machine::State::Welcomed && m.peer;
}

void send_to_session(const Message& m, const Machine* except = nullptr)
{
    for (const Machine& other : machines)
        if (&other != except && hears_the_session(other)) send(other.peer, m);
}

Message message(Message::Type type)
{
    Message m;
    m.type = type;
    return m;
}

Message events_message(std::vector<Event> events)
{
    Message m = message(Message::Type::Events);
    m.events = std::move(events);
    return m;
}

// --- the machines -----------------------------------------------------------

Machine* machine_by_number(uint8_t number)
{
    for (Machine& m : machines)
        if (m.number == number && m.state == Machine::State::Live) return &m;
    return nullptr;
}

Machine* machine_by_peer(ENetPeer* peer)
{
    for (Machine& m : machines)
        if (m.peer == peer) return &m;
    return nullptr;
}

int machines_in_session()
{
    return 1 + static_cast<int>(std::count_if(machines.begin(), machines.end(),
                                              [](const Machine& m) { return m.state == Machine::State::Live; }));
}

void show_title(const std::string& title)
{
    if (title == shown_title) return;
    shown_title = title;
    video::set_title(title);
}

void show_session_title()
{
    if (role == Role::None) {
        show_title("KIVO");
        return;
    }
    const int count = machines_in_session();
    show_title("KIVO - online as machine " + std::to_string(self) + (role == Role::Host ? " (host)" : "") + " of " +
               std::to_string(count) + ", lead " + ms_text(lead_us));
}

// --- the queue of events ----------------------------------------------------

void enqueue(const Event& e)
{
    queue.emplace(QueueKey{e.time_us, e.machine, arrivals++}, e);
    if (e.kind == Event::Kind::Keys) known_keys[e.machine].feed(e.bytes);
    if (role != Role::Host) return;
    session_log.push_back(e);
    if (Machine* m = machine_by_number(e.machine)) ++m->queued;
}

void deliver(const Event& e)
{
    if (Machine* m = role == Role::Host ? machine_by_number(e.machine) : nullptr) --m->queued;
    if (e.kind == Event::Kind::Keys) {
        keyboard::arrive(e.bytes);
    } else {
        dos::replay_biostime(static_cast<long>(e.ticks));
    }
}

int64_t stamp_time()
{
    return std::max(machine::now_us() + lead_us, live_from);
}

void share(Event e)
{
    e.machine = self;
    e.time_us = stamp_time();
    enqueue(e);
    const Message m = events_message({e});
    if (role == Role::Host) send_to_session(m);
    else send(host_peer, m);
    enet_host_flush(enet);
}

void share_or_hold(Event e)
{
    if (is_live) share(std::move(e));
    else not_yet_stamped.push_back(std::move(e));
}

// --- leaving ----------------------------------------------------------------

// The machine has left: every machine releases its held keys at one program
// time that none has passed yet, and stops waiting for it.
void drop_machine(Machine& m, const std::string& why)
{
    if (m.state == Machine::State::Live) {
        const int64_t at = std::max(machine::now_us() + lead_us, m.frontier + 1);
        std::vector<Event> releases;
        for (const std::vector<uint8_t>& bytes : known_keys[m.number].releases()) {
            Event e;
            e.time_us = at;
            e.machine = m.number;
            e.bytes = bytes;
            releases.push_back(e);
        }
        for (const Event& e : releases) enqueue(e);
        if (!releases.empty()) send_to_session(events_message(releases), &m);
        Message gone = message(Message::Type::Gone);
        gone.machine = m.number;
        send_to_session(gone, &m);
        say("machine " + std::to_string(m.number) + " left (" + why + ")");
    }
    if (m.peer) enet_peer_reset(m.peer);
    machines.erase(machines.begin() + (&m - machines.data()));
    show_session_title();
}

// A joiner whose host is gone plays on alone, with its own keyboard.
// What the session had sent still comes at its time, and the keys of every
// other machine come up once the last of its events known is past.
void lose_host(const std::string& why)
{
    say("the host left (" + why + "); playing on alone");
    for (const Machine& m : machines)
        for (const std::vector<uint8_t>& bytes : known_keys[m.number].releases()) {
            Event e;
            e.time_us = std::max(machine::now_us(), m.frontier + 1);
            e.machine = m.number;
            e.bytes = bytes;
            enqueue(e);
        }
    machines.clear();
    not_yet_stamped.clear();
    if (host_peer) enet_peer_reset(host_peer);
    host_peer = nullptr;
    role = Role::None;
    catching = false;
    show_session_title();
}

void refuse(Machine& m, const std::string& why)
{
    Message r = message(Message::Type::Refuse);
    r.text = why;
    send(m.peer, r);
    enet_peer_disconnect_later(m.peer, 0);
    m.state = Machine::State::Refused;
    say("refused the machine at " + m.address + ": " + why);
}

void disconnect_for(Machine& m, const std::string& fault)
{
    say("machine " + (m.number ? std::to_string(m.number) : m.address) + " " + fault + "; disconnected");
    enet_peer_disconnect_now(m.peer, 0);
    drop_machine(m, "disconnected");
}

// --- the host's side of a join -----------------------------------------------

int64_t whole_ms(int64_t us)
{
    return (us + 999) / 1000 * 1000;
}

// Enough for a key to reach every machine, by way of the host, before its
// time comes, with room for the round trips to vary.
int64_t lead_for(int64_t round_trip_us)
{
    return whole_ms(frame_us + lead_margin_us + round_trip_us * 3 / 2);
}

void send_ping(Machine& m)
{
    Message p = message(Message::Type::Ping);
    p.token = static_cast<uint64_t>(real_us());
    send(m.peer, p);
}

void welcome(Machine& m)
{
    if (!fixed_lead && lead_for(m.worst_round_trip_us) > lead_us) {
        lead_us = lead_for(m.worst_round_trip_us);
        Message lead = message(Message::Type::Lead);
        lead.lead_us = static_cast<uint32_t>(lead_us);
        send_to_session(lead);
        say("lead " + ms_text(lead_us) + " (round trip " + ms_text(m.worst_round_trip_us) + " to " + m.address +
            ")");
    }
    m.number = next_number++;
    m.state = Machine::State::Welcomed;
    Message w = message(Message::Type::Welcome);
    w.machine = m.number;
    w.lead_us = static_cast<uint32_t>(lead_us);
    w.midnight_ms = midnight;
    w.text = dsik::startup_outcome();
    w.settings = config::restored();
    w.machines.push_back({0, 0, frontier});
    for (const Machine& other : machines)
        if (other.state == Machine::State::Live) w.machines.push_back({other.number, other.live_from, other.frontier});
    send(m.peer, w);
    for (size_t i = 0; i < session_log.size(); i += max_log_events) {
        Message log = message(Message::Type::Log);
        log.events.assign(session_log.begin() + static_cast<std::ptrdiff_t>(i),
                          session_log.begin() + static_cast<std::ptrdiff_t>(std::min(session_log.size(), i + max_log_events)));
        send(m.peer, log);
    }
    send(m.peer, message(Message::Type::LogEnd));
}

void take_hello(Machine& m, const Message& hello)
{
    if (hello.token != protocol_version) {
        refuse(m, "it speaks protocol " + std::to_string(hello.token) + " of version " + hello.text +
                      ", the host protocol " + std::to_string(protocol_version) + " of version " + program::version());
        return;
    }
    if (hello.text != program::version()) {
        refuse(m, "it runs version " + hello.text + ", the host version " + program::version());
        return;
    }
    const std::string difference = data_difference(hello.files);
    if (!difference.empty()) {
        refuse(m, difference);
        return;
    }
    if (machines_in_session() + static_cast<int>(std::count_if(machines.begin(), machines.end(), [&](const Machine& o) {
            return &o != &m && o.state >= Machine::State::Timing && o.state < Machine::State::Live;
        })) >= static_cast<int>(max_machines)) {
        refuse(m, "the session already has six machines");
        return;
    }
    m.state = Machine::State::Timing;
    send_ping(m);
}

void take_pong(Machine& m, const Message& pong)
{
    m.worst_round_trip_us = std::max(m.worst_round_trip_us, real_us() - static_cast<int64_t>(pong.token));
    if (++m.pongs < pings_per_join) send_ping(m);
    else welcome(m);
}

void take_sound(Machine& m, const Message& sound)
{
    const std::string own = dsik::startup_outcome();
    if (sound.text != own) {
        refuse(m, "its sound start-up differs (" + sound.text + "; the host: " + own + ")");
        return;
    }
    m.state = Machine::State::Accepted;
}

void take_ready(Machine& m)
{
    m.live_from = machine::now_us() + lead_us;
    m.frontier = m.live_from - 1;
    m.told_frontier = m.frontier;
    m.state = Machine::State::Live;
    Message live = message(Message::Type::Live);
    live.machine = m.number;
    live.time_us = m.live_from;
    send_to_session(live);
    enet_host_flush(enet);
    say("machine " + std::to_string(m.number) + " joined from " + m.address + "; " +
        std::to_string(machines_in_session()) + " machines, lead " + ms_text(lead_us));
    show_session_title();
}

// The events of a joiner, checked before they count: its own, in time order,
// and none stamped earlier than it may stamp them.
bool take_events(Machine& m, const Message& msg)
{
    int64_t earliest = std::max(m.frontier + 1, m.live_from);
    for (const Event& e : msg.events) {
        if (e.machine != m.number || e.time_us < earliest) return false;
        earliest = e.time_us;
    }
    if (m.queued + msg.events.size() > max_queued_per_machine) return false;
    for (const Event& e : msg.events) enqueue(e);
    send_to_session(msg, &m);
    return true;
}

bool take_frontier(Machine& m, const Message& msg)
{
    for (const MachineState& s : msg.machines) {
        if (s.number != m.number || s.frontier_us < m.frontier) return false;
        m.frontier = s.frontier_us;
    }
    return true;
}

void host_receive(Machine& m, const Message& msg)
{
    using T = Message::Type;
    using S = Machine::State;
    bool in_turn = false;
    if (m.state == S::Refused) return;
    switch (msg.type) {
    case T::Hello:
        if ((in_turn = m.state == S::Connected)) take_hello(m, msg);
        break;
    case T::Pong:
        if ((in_turn = m.state == S::Timing)) take_pong(m, msg);
        break;
    case T::Sound:
        if ((in_turn = m.state == S::Welcomed)) take_sound(m, msg);
        break;
    case T::Ready:
        if ((in_turn = m.state == S::Accepted)) take_ready(m);
        break;
    case T::Events:
        if (m.state == S::Live && !take_events(m, msg)) {
            disconnect_for(m, "sent events stamped earlier than it may stamp them, or too many");
            return;
        }
        in_turn = m.state == S::Live;
        break;
    case T::Frontier:
        if (m.state == S::Live && !take_frontier(m, msg)) {
            disconnect_for(m, "went back on its word of what comes from it");
            return;
        }
        in_turn = m.state == S::Live;
        break;
    default:
        break;
    }
    if (!in_turn) disconnect_for(m, "sent a message out of turn");
}

// Whether a machine's word of how far it has come is worth a datagram: once
// it has moved on by a few milliseconds, or at once when the clock is about
// to wait for the others, which may be waiting for it.
bool worth_telling(int64_t now_frontier, int64_t told, bool promptly)
{
    return now_frontier != told && (promptly || now_frontier - told >= frontier_step_us);
}

// The host's word to everyone of how far each machine has come.
void tell_frontiers(bool promptly)
{
    Message f = message(Message::Type::Frontier);
    if (worth_telling(frontier, sent_frontier, promptly)) {
        f.machines.push_back({0, 0, frontier});
        sent_frontier = frontier;
    }
    for (Machine& m : machines)
        if (m.state == Machine::State::Live && worth_telling(m.frontier, m.told_frontier, promptly)) {
            f.machines.push_back({m.number, 0, m.frontier});
            m.told_frontier = m.frontier;
        }
    if (f.machines.empty()) return;
    for (const Machine& to : machines) {
        if (!hears_the_session(to)) continue;
        Message own = f;
        own.machines.erase(std::remove_if(own.machines.begin(), own.machines.end(),
                                          [&](const MachineState& s) { return s.number == to.number; }),
                           own.machines.end());
        if (!own.machines.empty()) send(to.peer, own);
    }
    frontier_said_us = real_us();
}

// Forgets what was told, so that the next word tells it all again.
void forget_told_frontiers()
{
    sent_frontier = -1;
    for (Machine& m : machines) m.told_frontier = -1;
}

// This machine's word of how far it has come, and the host's of the others.
void tell_frontier(bool promptly)
{
    if (role == Role::Host) {
        tell_frontiers(promptly);
    } else if (role == Role::Joiner && is_live && worth_telling(frontier, sent_frontier, promptly)) {
        Message f = message(Message::Type::Frontier);
        f.machines.push_back({self, 0, frontier});
        send(host_peer, f);
        sent_frontier = frontier;
        frontier_said_us = real_us();
    }
    if (enet) enet_host_flush(enet);
}

void host_event(const ENetEvent& ev)
{
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        Machine m;
        m.peer = ev.peer;
        m.address = address_text(ev.peer->address);
        m.since_us = real_us();
        set_up_peer(ev.peer);
        machines.push_back(m);
        break;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        Machine* m = machine_by_peer(ev.peer);
        Message msg;
        if (!m) break;
        if (!decode(ev.packet->data, ev.packet->dataLength, msg)) disconnect_for(*m, "sent something that is not a KIVO message");
        else host_receive(*m, msg);
        break;
    }
    case ENET_EVENT_TYPE_DISCONNECT:
        if (Machine* m = machine_by_peer(ev.peer)) {
            m->peer = nullptr;
            drop_machine(*m, "disconnected");
        }
        break;
    default:
        break;
    }
}

void ping_if_quiet(ENetPeer* peer)
{
    if (peer && ENET_TIME_DIFFERENCE(enet->serviceTime, peer->lastSendTime) >= ping_every_ms) enet_peer_ping(peer);
}

void keep_word_flowing()
{
    for (const Machine& m : machines) ping_if_quiet(m.peer);
    ping_if_quiet(host_peer);
}

// Tells every connected machine that this one leaves, and waits a moment
// for the word to be taken, so that the others need not wait 5 s of silence
// to know.
void say_goodbye()
{
    std::vector<ENetPeer*> peers;
    for (const Machine& m : machines)
        if (m.peer) peers.push_back(m.peer);
    if (host_peer) peers.push_back(host_peer);
    // Once what was sent has been taken: a goodbye that overtakes it would
    // have the other side throw it away.
    for (ENetPeer* p : peers) enet_peer_disconnect_later(p, 0);
    size_t left = peers.size();
    ENetEvent ev;
    for (const int64_t until = real_us() + goodbye_wait_us; left > 0 && real_us() < until;) {
        if (enet_host_service(enet, &ev, service_slice_ms) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) --left;
        else if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
    for (ENetPeer* p : peers)
        if (p->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect_now(p, 0);
    enet_host_flush(enet);
}

bool silent(const ENetPeer* peer)
{
    return ENET_TIME_DIFFERENCE(enet->serviceTime, peer->lastReceiveTime) > drop_after_ms;
}

void drop_silent_machines()
{
    for (size_t i = 0; i < machines.size(); ++i) {
        if (!machines[i].peer || !silent(machines[i].peer)) continue;
        enet_peer_disconnect_now(machines[i].peer, 0);
        drop_machine(machines[i], "not heard from for 5 s");
        --i;
    }
}

void drop_slow_handshakes()
{
    const int64_t now = real_us();
    for (size_t i = 0; i < machines.size(); ++i) {
        Machine& m = machines[i];
        if (m.state < Machine::State::Welcomed && now - m.since_us > handshake_timeout_ms * int64_t{1000}) {
            say("the machine at " + m.address + " did not finish joining");
            drop_machine(m, "no answer");
            --i;
        }
    }
}

// --- a joiner's side ----------------------------------------------------------

[[noreturn]] void refused(const std::string& why)
{
    say("the host at " + host_address + " refused to let this machine join: " + why);
    std::exit(1);
}

Machine& known_machine(uint8_t number)
{
    for (Machine& m : machines)
        if (m.number == number) return m;
    Machine m;
    m.number = number;
    machines.push_back(m);
    return machines.back();
}

void become_live(int64_t from)
{
    is_live = true;
    live_from = from;
    frontier = from - 1;
    sent_frontier = frontier;
    std::vector<Event> held = std::move(not_yet_stamped);
    not_yet_stamped.clear();
    for (Event& e : held) share(std::move(e));
    show_session_title();
}

bool joiner_receive(const Message& msg)
{
    using T = Message::Type;
    switch (msg.type) {
    case T::Refuse:
        refused(msg.text);
    case T::Ping: {
        Message pong = message(T::Pong);
        pong.token = msg.token;
        send(host_peer, pong);
        return true;
    }
    case T::Events:
    case T::Log:
        for (const Event& e : msg.events) {
            if (e.machine == self) return false;
            enqueue(e);
        }
        return true;
    case T::Frontier:
        for (const MachineState& s : msg.machines) {
            Machine& m = known_machine(s.number);
            if (s.frontier_us < m.frontier) return false;
            m.frontier = s.frontier_us;
        }
        return true;
    case T::Live:
        if (msg.machine == self) {
            become_live(msg.time_us);
        } else {
            Machine& m = known_machine(msg.machine);
            m.state = Machine::State::Live;
            m.live_from = msg.time_us;
            m.frontier = std::max(m.frontier, msg.time_us - 1);
            show_session_title();
        }
        return true;
    case T::Gone:
        machines.erase(std::remove_if(machines.begin(), machines.end(),
                                      [&](const Machine& m) { return m.number == msg.machine; }),
                       machines.end());
        say("machine " + std::to_string(msg.machine) + " left");
        show_session_title();
        return true;
    case T::Lead:
        lead_us = std::max<int64_t>(lead_us, msg.lead_us);
        show_session_title();
        return true;
    default:
        return false;
    }
}

void joiner_event(const ENetEvent& ev)
{
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        host_peer = nullptr;
        lose_host("the connection ended");
        return;
    }
    if (ev.type != ENET_EVENT_TYPE_RECEIVE) return;
    Message msg;
    if (!decode(ev.packet->data, ev.packet->dataLength, msg) || !joiner_receive(msg)) {
        enet_peer_disconnect_now(host_peer, 0);
        lose_host("it sent something that is not a KIVO message");
    }
}

void handle(const ENetEvent& ev)
{
    if (role == Role::Host) host_event(ev);
    else if (role == Role::Joiner) joiner_event(ev);
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
}

std::string waiting_title()
{
    if (role == Role::Host && !clock_started) {
        const int missing = expected - machines_in_session();
        return "KIVO - waiting for " + std::to_string(missing) + (missing == 1 ? " more machine" : " more machines");
    }
    const Machine* slowest = nullptr;
    for (const Machine& m : machines)
        if (m.state == Machine::State::Live && (!slowest || m.frontier < slowest->frontier)) slowest = &m;
    if (!slowest) return shown_title;
    return "KIVO - waiting for machine " + std::to_string(slowest->number) + (slowest->number == 0 ? " (the host)" : "");
}

void service(int timeout_ms)
{
    if (!enet) return;
    ENetEvent ev;
    for (int got = enet_host_service(enet, &ev, static_cast<enet_uint32>(timeout_ms)); got > 0 && enet;
         got = enet_host_service(enet, &ev, 0))
        handle(ev);
}

// The joiner's handshake, before its program starts: the host checks the
// version and the data, times a few round trips and sends the session so far.
int handshake()
{
    ENetEvent ev;
    // Short services, so that the library sends its retries in between.
    bool connected = false;
    for (int waited = 0; !connected && waited < connect_timeout_ms; waited += service_slice_ms)
        connected = enet_host_service(enet, &ev, service_slice_ms) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT;
    if (!connected) {
        say("cannot reach a KIVO host at " + host_address);
        return 1;
    }
    set_up_peer(host_peer);
    Message hello = message(Message::Type::Hello);
    hello.token = protocol_version;
    hello.text = program::version();
    hello.files = own_files;
    send(host_peer, hello);
    const int64_t give_up = real_us() + handshake_timeout_ms * int64_t{1000};
    bool welcomed = false;
    while (real_us() < give_up) {
        if (enet_host_service(enet, &ev, service_slice_ms) <= 0) continue;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) break;
        if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
        Message msg;
        const bool ok = decode(ev.packet->data, ev.packet->dataLength, msg);
        enet_packet_destroy(ev.packet);
        if (!ok) break;
        if (msg.type == Message::Type::Welcome) {
            welcomed = true;
            self = msg.machine;
            lead_us = msg.lead_us;
            midnight = msg.midnight_ms;
            config::follow_session(msg.settings);
            for (const MachineState& s : msg.machines) {
                Machine& m = known_machine(s.number);
                m.state = Machine::State::Live;
                m.live_from = s.live_from_us;
                m.frontier = s.frontier_us;
            }
        } else if (msg.type == Message::Type::LogEnd && welcomed) {
            say("joined the session at " + host_address + " as machine " + std::to_string(self) + "; lead " +
                ms_text(lead_us));
            catch_up_started_us = real_us();
            return -1;
        } else if (!joiner_receive(msg)) {
            break;
        }
    }
    say("the host at " + host_address + " did not let this machine join");
    return 1;
}

int start_hosting(const Settings& s)
{
    std::string name;
    int port = 0;
    split_address(s.host, name, port);
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(port);
    if (!name.empty() && enet_address_set_host(&address, name.c_str()) != 0) {
        say("cannot host on " + s.host + ": no such address");
        return 1;
    }
    enet = enet_host_create(&address, max_joiners + 2, 1, 0, 0);
    if (!enet) {
        say("cannot host on " + (name.empty() ? "port " + std::to_string(port) : s.host) + ": the port is taken or the address is not this machine's");
        return 1;
    }
    enet->maximumPacketSize = max_packet_bytes;
    enet_socket_get_address(enet->socket, &address);
    role = Role::Host;
    is_live = true;
    expected = s.expect;
    clock_started = expected <= 1;
    fixed_lead = s.lead_ms > 0;
    lead_us = fixed_lead ? s.lead_ms * int64_t{1000} : lead_for(0);
    midnight = machine::midnight_offset_ms();
    say("hosting on " + (name.empty() ? std::string("every interface") : name) + ", port " +
        std::to_string(address.port) + "; lead " + ms_text(lead_us));
    return -1;
}

int start_joining(const Settings& s)
{
    std::string name;
    int port = 0;
    split_address(s.join, name, port);
    ENetAddress address{};
    address.port = static_cast<enet_uint16>(port);
    host_address = name + ":" + std::to_string(port);
    if (enet_address_set_host(&address, name.c_str()) != 0) {
        say("cannot find the host " + name);
        return 1;
    }
    enet = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!enet) {
        say("cannot open a network connection");
        return 1;
    }
    enet->maximumPacketSize = max_packet_bytes;
    host_peer = enet_host_connect(enet, &address, 1, 0);
    if (!host_peer) {
        say("cannot open a network connection");
        return 1;
    }
    role = Role::Joiner;
    catching = true;
    return handshake();
}

}  // namespace

bool valid_address(const std::string& text, bool host_may_be_empty)
{
    std::string name;
    int port = 0;
    return split_address(text, name, port) && (host_may_be_empty || !name.empty());
}

int start(const Settings& settings)
{
    if (settings.host.empty() && settings.join.empty() && !settings.hosting) return -1;
    if (enet_initialize() != 0) {
        say("cannot start the network");
        return 1;
    }
    own_files = data_digests();
    session_started_us = real_us();
    dos::set_past_check(catching_up);
    const int status = settings.join.empty() ? start_hosting(settings) : start_joining(settings);
    show_session_title();
    return status;
}

void leave()
{
    if (!enet) return;
    char line[160];
    const double seconds = static_cast<double>(real_us() - session_started_us) / 1e6;
    std::snprintf(line, sizeof line, "left the session after %.1f s: sent %u bytes (%.0f a second), received %u",
                  seconds, enet->totalSentData, enet->totalSentData / std::max(seconds, 0.001), enet->totalReceivedData);
    say(line);
    say_goodbye();
    enet_host_destroy(enet);
    enet = nullptr;
    enet_deinitialize();
    role = Role::None;
}

bool online()
{
    return role != Role::None;
}

bool catching_up()
{
    return catching;
}

int64_t midnight_ms()
{
    return midnight;
}

void local_key(const std::vector<uint8_t>& bytes)
{
    if (!online()) {
        keyboard::arrive(bytes);
        return;
    }
    // A script's line may hold more bytes than an event: its events of one
    // time and machine reach every game one after the other all the same.
    for (size_t at = 0; at < bytes.size(); at += max_event_bytes) {
        Event e;
        e.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + max_event_bytes)));
        share_or_hold(std::move(e));
    }
}

void local_biostime(long ticks)
{
    if (!online()) {
        dos::replay_biostime(ticks);
        return;
    }
    Event e;
    e.kind = Event::Kind::Biostime;
    e.ticks = static_cast<uint32_t>(ticks);
    share_or_hold(std::move(e));
}


void serve(int64_t now)
{
    if (!enet) return;
    if (blocked_since >= 0 && !waited_since_serve) {
        blocked_since = -1;
        show_session_title();
    }
    waited_since_serve = false;
    service(0);
    if (role == Role::Joiner && !sound_told && host_peer) {
        Message sound = message(Message::Type::Sound);
        sound.text = dsik::startup_outcome();
        send(host_peer, sound);
        sound_told = true;
    }
    if (is_live && role != Role::None) frontier = std::max(frontier, now + lead_us - 1);
    keep_word_flowing();
    if (role == Role::Joiner && host_peer && silent(host_peer)) {
        enet_peer_disconnect_now(host_peer, 0);
        lose_host("not heard from for 5 s");
    }
    if (role == Role::Host) {
        drop_silent_machines();
        drop_slow_handshakes();
        if (!clock_started && machines_in_session() >= expected) clock_started = true;
    }
    tell_frontier(false);
}

int64_t allowed_until()
{
    if (role == Role::None) return no_limit;
    if (role == Role::Host && !clock_started) return 0;
    int64_t limit = no_limit;
    for (const Machine& m : machines)
        if (m.state == Machine::State::Live && m.number != self) limit = std::min(limit, m.frontier);
    return limit;
}

bool joining()
{
    return role == Role::Host && std::any_of(machines.begin(), machines.end(), [](const Machine& m) {
               return m.state == Machine::State::Connected || m.state == Machine::State::Timing;
           });
}

void wait_for_traffic(int timeout_ms)
{
    service(timeout_ms);
    enet_host_flush(enet);
}

int64_t next_event_us()
{
    return queue.empty() ? no_limit : std::get<0>(queue.begin()->first);
}

void run_due(int64_t now)
{
    while (!queue.empty() && std::get<0>(queue.begin()->first) <= now) {
        const Event e = std::move(queue.begin()->second);
        queue.erase(queue.begin());
        deliver(e);
    }
}

void wait_for_others(int timeout_ms)
{
    if (catching) {
        // Blocked by the others: the replay of the session so far is over.
        catching = false;
        Message ready = message(Message::Type::Ready);
        ready.time_us = machine::now_us();
        send(host_peer, ready);
        enet_host_flush(enet);
        char line[128];
        std::snprintf(line, sizeof line, "caught up with %.1f s of play in %.3f s", static_cast<double>(machine::now_us()) / 1e6,
                      static_cast<double>(real_us() - catch_up_started_us) / 1e6);
        say(line);
    }
    const int64_t now = real_us();
    if (now - frontier_said_us >= frontier_again_us) forget_told_frontiers();
    tell_frontier(true);
    waited_since_serve = true;
    if (blocked_since < 0) blocked_since = now;
    if (now - blocked_since > title_wait_us) show_title(waiting_title());
    service(timeout_ms);
}

}  // namespace net
