// SPDX-License-Identifier: GPL-2.0-or-later
// The host of a session.
#include "platform/net/host_role.h"

#include <algorithm>
#include <cstdlib>

namespace net {
namespace {

constexpr int pings_per_join = 5;
// While machines play, their round trips are timed this often, and the lead
// follows a high percentile of the latest of them.
constexpr int64_t ping_every_us = 100000;
constexpr size_t round_trips_kept = 30;
constexpr size_t pings_in_flight = 16;
// The lead comes down a step at a time, this often.
constexpr int64_t lead_step_us = 250000;
// A machine not heard from for this long is gone.
constexpr int64_t drop_after_ms = 5000;
// A machine whose word of how far it has come holds the session back, and
// does not move on for this long, is as good as gone: one that has gone
// silent (a frozen or dead one), or that talks but has nothing on its way
// (one that only keeps its connection alive). One whose traffic is held up
// on a bad link may take longer, up to the longer limit.
constexpr int64_t stall_limit_us = 2000000;
constexpr int64_t silent_after_ms = 2000;
constexpr int64_t slow_link_limit_us = 10000000;
// How long a machine may take over each step of its join: its hello, each
// round trip, its sound start-up and its catching up with the session.
constexpr int64_t hello_limit_us = 5000000;
constexpr int64_t round_trip_limit_us = 5000000;
constexpr int64_t start_up_limit_us = 60000000;
constexpr int64_t catch_up_limit_us = 120000000;
// What a machine's word of how far it has come may promise beyond the host's
// clock: its own clock runs at most a lead ahead of the host's frontier.
constexpr int64_t promise_margin_us = 100000;
// The events a player can make: a few hundred key changes a second at most,
// and a burst of them at once (a script's line, keys let go together).
constexpr double events_per_second = 400;
constexpr double event_burst = 200;
// The session's log for newcomers stops here (some hours of six players);
// from then on nobody may join late.
constexpr size_t log_limit = 262144;
// Machines dropped while they may be alive are reminded of it for a while.
constexpr size_t max_dropped = 64;
constexpr int64_t dropped_remembered_us = 60000000;
// A word of how far a machine has come may be lost: a machine that waits for
// the others says it again this often.
constexpr int64_t frontier_again_us = 20000;

// The round trip a join is judged by: the second longest of its pings, so
// that one retried datagram on a lossy link does not decide the lead.
int64_t join_round_trip(std::vector<int64_t> round_trips)
{
    std::sort(round_trips.begin(), round_trips.end());
    return round_trips[round_trips.size() - 2];
}

}  // namespace

HostRole::HostRole(Transport& transport, Lockstep& lockstep, Identity identity, Say say, const HostSettings& settings)
    : Role(transport, lockstep, std::move(identity), std::move(say)), room_(settings.room)
{
    // A room's own frontier holds every machine back as the host's does: no
    // clock passes what the room has promised, which comes a lead after the
    // furthest any machine has promised; so the room knows a time that no
    // clock has passed, to let newcomers and changes in from.
    lockstep_.set_self(is_room() ? session_number : 0);
    lockstep_.keep_log(log_limit);
    lockstep_.go_live(0);
    expected_ = is_room() ? 1 : settings.expect;
    clock_started_ = expected_ <= 1;
    if (is_room()) identity_.sound_outcome = [this] { return room_sound_; };
    fixed_lead_ = settings.lead_us > 0;
    lockstep_.set_lead(fixed_lead_ ? settings.lead_us : lead_for(0));
    decided_lead_ = lockstep_.lead_us();
    said_lead_ = decided_lead_;
}

std::vector<PeerId> HostRole::peers() const
{
    std::vector<PeerId> out;
    for (const Joiner& j : joiners_)
        if (j.connected) out.push_back(j.peer);
    return out;
}

HostRole::Joiner* HostRole::by_peer(PeerId peer)
{
    for (Joiner& j : joiners_)
        if (j.peer == peer) return &j;
    return nullptr;
}

Member* HostRole::member_of(const Joiner& j)
{
    return j.state == Joiner::State::Live && !j.watching ? lockstep_.find(j.number) : nullptr;
}

bool HostRole::hears_the_session(const Joiner& j) const
{
    return j.state >= Joiner::State::Welcomed && j.connected;
}

void HostRole::send_to_session(const Message& m, const Joiner* except)
{
    for (const Joiner& j : joiners_)
        if (&j != except && hears_the_session(j)) send(j.peer, m);
}

std::string HostRole::title() const
{
    std::vector<std::string> names = {identity_.name};
    for (const Joiner& j : joiners_)
        if (j.state == Joiner::State::Live && !j.watching) names.push_back(j.name);
    const std::string who = names_text(names);
    return "KIVO - online as machine 0 (host) of " + std::to_string(lockstep_.live_count()) + ", lead " +
           ms_text(lockstep_.lead_us()) + (who.empty() ? "" : " - " + who);
}

std::string HostRole::who(const Joiner& j) const
{
    return j.watching ? "the watcher" + (j.name.empty() ? "" : " " + j.name) : machine_text(j.number, j.name);
}

std::string HostRole::waiting_for() const
{
    if (!clock_started_) {
        const int missing = expected_ - players();
        return std::to_string(missing) + (missing == 1 ? " more machine" : " more machines");
    }
    const Member* slowest = lockstep_.slowest();
    if (!slowest) return "";
    for (const Joiner& j : joiners_)
        if (!j.watching && j.number == slowest->number) return machine_text(j.number, j.name);
    return machine_text(slowest->number, "");
}

int64_t HostRole::allowed_until() const
{
    return clock_started_ ? lockstep_.allowed_until() : 0;
}

bool HostRole::joining() const
{
    return std::any_of(joiners_.begin(), joiners_.end(), [](const Joiner& j) {
        return j.state == Joiner::State::Connected || j.state == Joiner::State::Timing;
    });
}

void HostRole::wait_for_traffic(Clock at, int timeout_ms)
{
    service(at, timeout_ms);
    transport_.flush();
}

void HostRole::share(Event e, Clock at)
{
    e.machine = 0;
    e.time_us = lockstep_.stamp(at.now);
    lockstep_.enqueue(e);
    send_to_session(events_message({e}));
    transport_.flush();
}

// --- a join -----------------------------------------------------------------

std::string HostRole::data_difference(const std::vector<FileDigest>& theirs) const
{
    std::vector<std::string> names;
    auto find = [](const std::vector<FileDigest>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const FileDigest& f) { return f.name == name; });
    };
    for (const FileDigest& f : identity_.files) {
        const auto other = find(theirs, f.name);
        if (other == theirs.end()) names.push_back(f.name + " (missing on the joining machine)");
        else if (other->size != f.size || other->hash != f.hash) names.push_back(f.name);
    }
    for (const FileDigest& f : theirs)
        if (find(identity_.files, f.name) == identity_.files.end()) names.push_back(f.name + " (not on " + others() + ")");
    if (names.empty()) return "";
    std::string text = "data files differ: ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// The machines in the session and those on their way in.
int HostRole::joining_count(const Joiner* except) const
{
    return players() + static_cast<int>(std::count_if(joiners_.begin(), joiners_.end(), [&](const Joiner& o) {
               return &o != except && !o.watching && o.state >= Joiner::State::Timing &&
                      o.state < Joiner::State::Live;
           }));
}

int HostRole::watcher_count(const Joiner* except) const
{
    return static_cast<int>(std::count_if(joiners_.begin(), joiners_.end(), [&](const Joiner& o) {
        return &o != except && o.watching && o.state >= Joiner::State::Timing;
    }));
}

// The ping's token is only a number: its time is kept here, so that a pong
// can say nothing of the round trip but that it came.
void HostRole::send_ping(Joiner& j, Clock at)
{
    Message p = message(j.state == Joiner::State::Live ? Message::Type::Probe : Message::Type::Ping);
    p.token = next_ping_token_++;
    if (j.pings.size() == pings_in_flight) j.pings.erase(j.pings.begin());
    j.pings.push_back({p.token, at.real});
    send(j.peer, p);
}

// The round trip of the ping that `pong` answers; false for an answer to no
// ping in flight.
bool HostRole::round_trip_of(Joiner& j, const Message& pong, Clock at, int64_t& round_trip)
{
    const auto it = std::find_if(j.pings.begin(), j.pings.end(), [&](const auto& p) { return p.first == pong.token; });
    if (it == j.pings.end()) return false;
    round_trip = at.real - it->second;
    j.pings.erase(j.pings.begin(), it + 1);
    return true;
}

void HostRole::move_on(Joiner& j, Joiner::State state, Clock at)
{
    j.state = state;
    j.since_real = at.real;
}

uint8_t HostRole::free_number() const
{
    for (uint8_t n = is_room() ? 0 : 1; n < max_machines; ++n)
        if (std::none_of(joiners_.begin(), joiners_.end(), [n](const Joiner& j) {
                return !j.watching && j.state >= Joiner::State::Welcomed && j.number == n;
            }))
            return n;
    return 0;
}

// The latest frontier a machine may name now: its clock runs at most to the
// host's (or the room's) frontier, and its own frontier at most the longest
// lead beyond its clock.
int64_t HostRole::latest_promise() const
{
    return lockstep_.frontier() + max_lead_us + promise_margin_us;
}

int64_t HostRole::session_now(Clock at) const
{
    return is_room() ? lockstep_.frontier() + 1 : at.now;
}

// The furthest any machine of a room has promised, where the room's own
// frontier stands a lead beyond.
int64_t HostRole::furthest_promise() const
{
    int64_t furthest = -1;
    for (const Member& m : lockstep_.members())
        if (m.live) furthest = std::max(furthest, m.frontier);
    return furthest;
}

std::string HostRole::others() const
{
    return is_room() ? "the room" : "the host";
}

int HostRole::players() const
{
    return is_room() ? lockstep_.live_count() - 1 : lockstep_.live_count();
}

// A room takes what its first machine says of itself as what every other
// must agree with.
void HostRole::take_room_identity(const Message& hello)
{
    room_identity_ = true;
    identity_.version = hello.text;
    identity_.files = hello.files;
    identity_.settings = hello.settings;
    identity_.midnight_ms = hello.midnight_ms;
    expected_ = hello.expect;
    clock_started_ = expected_ <= 1;
    if (hello.lead_us > 0) {
        fixed_lead_ = true;
        lockstep_.set_lead(hello.lead_us);
        decided_lead_ = said_lead_ = hello.lead_us;
    }
}

void HostRole::take_hello(Joiner& j, const Message& hello, Clock at)
{
    if (hello.to_room != is_room()) {
        refuse(j, is_room() ? "this is a session server: join one of its rooms with --join SERVER/ROOM"
                            : "this is the session of a machine, not a server of rooms: join it with --join HOST");
        return;
    }
    if (is_room() && !room_identity_) take_room_identity(hello);
    if (hello.token != protocol_version) {
        refuse(j, "it speaks protocol " + std::to_string(hello.token) + " of version " + hello.text +
                      ", " + others() + " protocol " + std::to_string(protocol_version) + " of version " + identity_.version);
        return;
    }
    if (hello.text != identity_.version) {
        refuse(j, "it runs version " + hello.text + ", " + others() + " version " + identity_.version);
        return;
    }
    const std::string difference = data_difference(hello.files);
    if (!difference.empty()) {
        refuse(j, difference);
        return;
    }
    j.watching = hello.watching;
    j.name = hello.name;
    if (!j.watching && joining_count(&j) >= static_cast<int>(max_machines)) {
        refuse(j, "the session already has six machines");
        return;
    }
    if (j.watching && watcher_count(&j) >= static_cast<int>(max_watchers)) {
        refuse(j, "the session already has sixteen watchers");
        return;
    }
    if (lockstep_.log_full()) {
        refuse(j, "the session has gone on too long for a machine to catch up with it");
        return;
    }
    move_on(j, Joiner::State::Timing, at);
    send_ping(j, at);
}

void HostRole::take_pong(Joiner& j, const Message& pong, Clock at)
{
    int64_t round_trip = 0;
    if (!round_trip_of(j, pong, at, round_trip)) return;
    if (j.state == Joiner::State::Live) {
        j.round_trips.push_back(round_trip);
        if (j.round_trips.size() > round_trips_kept) j.round_trips.pop_front();
        return;
    }
    j.since_real = at.real;
    j.join_round_trips.push_back(round_trip);
    if (j.join_round_trips.size() < pings_per_join) {
        send_ping(j, at);
        return;
    }
    const int64_t judged = j.join_round_trip = join_round_trip(j.join_round_trips);
    // A watcher holds nobody back: its round trip asks for no lead.
    if (j.watching) {
        welcome(j, at);
        return;
    }
    if (!fixed_lead_ && lead_for(judged) > max_lead_us) {
        refuse(j, "its round trip of " + ms_text(judged) + " needs a lead longer than " + ms_text(max_lead_us));
        return;
    }
    if (!fixed_lead_ && lead_for(judged) > decided_lead_) {
        decide_lead(lead_for(judged), at);
        say_("lead " + ms_text(decided_lead_) + " (round trip " + ms_text(judged) + " to " + j.address + ")");
    }
    welcome(j, at);
}

// --- the lead ---------------------------------------------------------------

void HostRole::ping_players(Clock at)
{
    for (Joiner& j : joiners_)
        if (j.state == Joiner::State::Live && !j.watching && j.connected && at.real >= j.next_ping_real) {
            send_ping(j, at);
            j.next_ping_real = at.real + ping_every_us;
        }
}

// The lead the links ask for: enough for the 95th percentile of the latest
// round trips of every machine.
int64_t HostRole::link_lead()
{
    link_round_trip_ = 0;
    link_timed_ = false;
    bool all_timed = true;
    for (const Joiner& j : joiners_) {
        if (j.state != Joiner::State::Live || j.watching) continue;
        link_timed_ = true;
        // Until a few of its round trips are timed, its join's stands.
        if (j.round_trips.size() < pings_per_join) {
            link_round_trip_ = std::max(link_round_trip_, j.join_round_trip);
            all_timed = false;
            continue;
        }
        std::vector<int64_t> sorted(j.round_trips.begin(), j.round_trips.end());
        std::sort(sorted.begin(), sorted.end());
        link_round_trip_ = std::max(link_round_trip_, sorted[(sorted.size() - 1) * 95 / 100]);
    }
    link_timed_ = link_timed_ && all_timed;
    return std::min<int64_t>(lead_for(link_round_trip_), max_lead_us);
}

// The lead follows the links: up at once, down a step at a time.
void HostRole::follow_the_link(Clock at)
{
    if (fixed_lead_) return;
    const int64_t wanted = link_lead();
    if (wanted > decided_lead_) {
        decide_lead(wanted, at);
    } else if (wanted < decided_lead_ && at.real - lead_decided_real_ >= lead_step_us) {
        const int64_t step = std::max<int64_t>(1000, (decided_lead_ - wanted) / 3 / 1000 * 1000);
        decide_lead(std::max(wanted, decided_lead_ - step), at);
    }
    if (decided_lead_ == wanted) tell_lead(at);
}

// The lead where it has come to as it follows the timed round trips, said
// once a second at most, and only when it has moved by a fifth or 5 ms.
void HostRole::tell_lead(Clock at)
{
    const int64_t moved = std::abs(decided_lead_ - said_lead_);
    if (!link_timed_ || moved < std::max<int64_t>(5000, said_lead_ / 5) || at.real - lead_said_real_ < 1000000) return;
    say_("lead " + ms_text(decided_lead_) + " (95 % of round trips within " + ms_text(link_round_trip_) + ")");
    said_lead_ = decided_lead_;
    lead_said_real_ = at.real;
}

// A change of the lead is an event of the host's: every machine makes it at
// the same program time, a lead from now.
void HostRole::decide_lead(int64_t lead_us, Clock at)
{
    Event e;
    e.kind = Event::Kind::Lead;
    e.lead_us = static_cast<uint32_t>(lead_us);
    e.machine = session_number;
    e.time_us = lockstep_.stamp(is_room() ? session_now(at) : at.now);
    lockstep_.enqueue(e);
    send_to_session(events_message({e}));
    decided_lead_ = lead_us;
    lead_decided_real_ = at.real;
}

void HostRole::welcome(Joiner& j, Clock at)
{
    j.number = j.watching ? watcher_number : free_number();
    move_on(j, Joiner::State::Welcomed, at);
    Message w = message(Message::Type::Welcome);
    w.machine = j.number;
    w.lead_us = static_cast<uint32_t>(lockstep_.lead_us());
    w.midnight_ms = identity_.midnight_ms;
    w.text = identity_.sound_outcome();
    w.settings = identity_.settings;
    w.room = room_;
    w.machines.push_back({lockstep_.self(), 0, lockstep_.frontier(), is_room() ? "" : identity_.name});
    for (const Joiner& other : joiners_)
        if (const Member* m = member_of(other)) w.machines.push_back({m->number, m->live_from, m->frontier, other.name});
    send(j.peer, w);
    const std::vector<Event>& log = lockstep_.log();
    for (size_t i = 0; i < log.size(); i += max_log_events) {
        Message part = message(Message::Type::Log);
        part.events.assign(log.begin() + static_cast<std::ptrdiff_t>(i),
                           log.begin() + static_cast<std::ptrdiff_t>(std::min(log.size(), i + max_log_events)));
        send(j.peer, part);
    }
    send(j.peer, message(Message::Type::LogEnd));
}

void HostRole::take_sound(Joiner& j, const Message& sound, Clock at)
{
    if (is_room() && room_sound_.empty()) room_sound_ = sound.text;
    const std::string own = identity_.sound_outcome();
    if (sound.text != own) {
        refuse(j, "its sound start-up differs (" + sound.text + "; " + others() + ": " + own + ")");
        return;
    }
    move_on(j, Joiner::State::Accepted, at);
}

void HostRole::take_ready(Joiner& j, Clock at)
{
    if (j.watching) {
        move_on(j, Joiner::State::Live, at);
        Message taken = message(Message::Type::Live);
        taken.machine = watcher_number;
        taken.time_us = session_now(at);
        send(j.peer, taken);
        say_(who(j) + " watches from " + j.address);
        return;
    }
    Member& m = lockstep_.member(j.number);
    m.live = true;
    m.live_from = session_now(at) + lockstep_.lead_us();
    m.frontier = m.live_from - 1;
    j.told_frontier = m.frontier;
    j.event_allowance = event_burst;
    j.allowance_real = at.real;
    move_on(j, Joiner::State::Live, at);
    Message live = message(Message::Type::Live);
    live.machine = j.number;
    live.time_us = m.live_from;
    live.name = j.name;
    send_to_session(live);
    transport_.flush();
    say_(who(j) + " joined from " + j.address + "; " + std::to_string(players()) +
         " machines, lead " + ms_text(lockstep_.lead_us()));
    note_(player_text(j.number, j.name) + " joined");
}

// The events of a joiner, checked before they count: its own, in time order,
// none stamped earlier than it may stamp them nor later than its clock can
// be, and no more of them than a player makes.
bool HostRole::take_events(Joiner& j, const Message& m, Clock at, std::string& fault)
{
    int64_t earliest = 0;
    for (const Event& e : m.events)
        if (!lockstep_.acceptable(e, j.number, earliest) || e.time_us > latest_promise()) {
            fault = "sent events stamped at times it may not stamp them";
            return false;
        }
    const double seconds = static_cast<double>(at.real - j.allowance_real) / 1e6;
    j.event_allowance = std::min(event_burst, j.event_allowance + seconds * events_per_second);
    j.allowance_real = at.real;
    j.event_allowance -= static_cast<double>(m.events.size());
    if (j.event_allowance < 0) {
        fault = "sent more events than a player can make";
        return false;
    }
    for (const Event& e : m.events) lockstep_.enqueue(e);
    send_to_session(m, &j);
    return true;
}

bool HostRole::take_frontier(Joiner& j, const Message& m, std::string& fault)
{
    for (const MachineState& s : m.machines) {
        const Member* member = lockstep_.find(j.number);
        if (s.number != j.number || !member || s.frontier_us < member->frontier) {
            fault = "went back on its word of what comes from it";
            return false;
        }
        if (s.frontier_us > latest_promise()) {
            fault = "promised its events further ahead than its clock can be";
            return false;
        }
        if (s.frontier_us != member->frontier) j.holding_back_since_real = -1;
        lockstep_.promise(j.number, s.frontier_us);
    }
    return true;
}

void HostRole::receive(Joiner& j, const Message& m, Clock at)
{
    using T = Message::Type;
    using S = Joiner::State;
    bool in_turn = false;
    if (j.state == S::Refused) return;
    switch (m.type) {
    case T::Hello:
        if ((in_turn = j.state == S::Connected)) take_hello(j, m, at);
        break;
    case T::Pong:
        if ((in_turn = j.state == S::Timing)) take_pong(j, m, at);
        break;
    case T::Echo:
        if ((in_turn = j.state == S::Live && !j.watching)) take_pong(j, m, at);
        break;
    case T::Sound:
        if ((in_turn = j.state == S::Welcomed)) take_sound(j, m, at);
        break;
    case T::Ready:
        if ((in_turn = j.state == S::Accepted)) take_ready(j, at);
        break;
    case T::Events:
    case T::Frontier: {
        if (!(in_turn = j.state == S::Live && !j.watching)) break;
        std::string fault;
        if (!(m.type == T::Events ? take_events(j, m, at, fault) : take_frontier(j, m, fault))) {
            disconnect_for(j, fault, at);
            return;
        }
        break;
    }
    default:
        break;
    }
    if (!in_turn) disconnect_for(j, "sent a message out of turn", at);
}

void HostRole::handle(const TransportEvent& event, Clock at)
{
    switch (event.kind) {
    case TransportEvent::Kind::Connected: {
        Joiner j;
        j.peer = event.peer;
        j.address = transport_.address(event.peer);
        j.since_real = at.real;
        joiners_.push_back(j);
        break;
    }
    case TransportEvent::Kind::Received: {
        Joiner* j = by_peer(event.peer);
        Message m;
        if (!j) {
            remind_dropped(event.peer, at);
            break;
        }
        if (!decode(event.bytes.data(), event.bytes.size(), m))
            disconnect_for(*j, "sent something that is not a KIVO message", at);
        else
            receive(*j, m, at);
        break;
    }
    case TransportEvent::Kind::Disconnected:
        dropped_.erase(event.peer);
        if (Joiner* j = by_peer(event.peer)) {
            j->connected = false;
            drop(*j, "disconnected", at);
        }
        break;
    }
}

// --- leaving ----------------------------------------------------------------

void HostRole::refuse(Joiner& j, const std::string& why)
{
    Message r = message(Message::Type::Refuse);
    r.text = why;
    send(j.peer, r);
    transport_.disconnect(j.peer, true);
    j.state = Joiner::State::Refused;
    say_("refused the machine at " + j.address + ": " + why);
}

// A machine the session goes on without may only be frozen: the word that it
// was dropped waits for it, and the connection ends once it is taken (or the
// transport gives up on it), so that it can come back as a newcomer.
void HostRole::tell_dropped(Joiner& j, const std::string& why, Clock at)
{
    if (!j.connected) return;
    Message m = message(Message::Type::Dropped);
    m.text = why;
    send(j.peer, m);
    transport_.disconnect(j.peer, true);
    j.connected = false;
    if (dropped_.size() < max_dropped) dropped_[j.peer] = {why, at.real};
}

// A machine that was dropped and speaks again is told at once, ahead of the
// traffic it missed, which the transport is still sending it.
void HostRole::remind_dropped(PeerId peer, Clock at)
{
    const auto it = dropped_.find(peer);
    if (it == dropped_.end()) return;
    if (at.real - it->second.since_real > dropped_remembered_us || !transport_.connected(peer)) {
        dropped_.erase(it);
        return;
    }
    Message m = message(Message::Type::Dropped);
    m.text = it->second.why;
    transport_.send_now(peer, encode(m));
}

void HostRole::disconnect_for(Joiner& j, const std::string& fault, Clock at)
{
    say_((j.number ? who(j) : "the machine at " + j.address) + " " + fault + "; disconnected");
    transport_.disconnect(j.peer, false);
    j.connected = false;
    drop(j, "disconnected", at);
}

// The machine has left: every machine releases its held keys at one program
// time that none has passed yet, and stops waiting for it.
void HostRole::drop(Joiner& j, const std::string& why, Clock at)
{
    if (const Member* m = member_of(j)) {
        const int64_t release_at = std::max(session_now(at) + lockstep_.lead_us(), m->frontier + 1);
        const std::vector<Event> releases = lockstep_.releases(j.number, release_at);
        for (const Event& e : releases) lockstep_.enqueue(e);
        if (!releases.empty()) send_to_session(events_message(releases), &j);
        Message gone = message(Message::Type::Gone);
        gone.machine = j.number;
        send_to_session(gone, &j);
        lockstep_.remove(j.number);
        say_(who(j) + " left (" + why + ")");
        note_(player_text(j.number, j.name) + " left");
    } else if (j.watching && j.state == Joiner::State::Live) {
        say_(who(j) + " left (" + why + ")");
    }
    if (j.connected) transport_.forget(j.peer);
    joiners_.erase(joiners_.begin() + (&j - joiners_.data()));
}

void HostRole::drop_silent(Clock at)
{
    for (size_t i = 0; i < joiners_.size(); ++i) {
        Joiner& j = joiners_[i];
        if (!j.connected || transport_.quiet_ms(j.peer) <= drop_after_ms) continue;
        tell_dropped(j, "nothing came from you for 5 s", at);
        drop(j, "not heard from for 5 s", at);
        --i;
    }
}

// Every step of a join has a time limit, so that no machine holds a place
// in the session, or hears its traffic, for longer than joining takes.
void HostRole::drop_slow_handshakes(Clock at)
{
    for (size_t i = 0; i < joiners_.size(); ++i) {
        Joiner& j = joiners_[i];
        using S = Joiner::State;
        const int64_t limit = j.state == S::Connected ? hello_limit_us
                              : j.state == S::Timing  ? round_trip_limit_us
                              : j.state == S::Welcomed ? start_up_limit_us
                              : j.state == S::Accepted ? catch_up_limit_us
                                                       : 0;
        if (limit > 0 && at.real - j.since_real > limit) {
            say_("the machine at " + j.address + " did not finish joining");
            if (j.connected) transport_.disconnect(j.peer, false);
            j.connected = false;
            drop(j, "no answer", at);
            --i;
        }
    }
}

// Whether the machine holds the session back: the host's clock stands at its
// frontier, or in a room its frontier is the least of the playing machines',
// so that the others wait for it. A machine that waits for another has a
// later frontier than that one, and is not the one to blame.
bool HostRole::holds_back(const Member& m, Clock at) const
{
    if (!is_room()) return m.frontier <= at.now;
    bool others = false;
    for (const Member& o : lockstep_.members()) {
        if (!o.live || o.number == m.number) continue;
        if (o.frontier < m.frontier) return false;
        others = true;
    }
    return others;
}

// A machine that holds the session back and does not move on is dropped as
// a dead one is: it may be frozen, or keep its connection alive without
// playing. It holds the session back while the host's clock stands at its
// frontier; the time it was held back itself by another does not count.
void HostRole::drop_stalled(Clock at)
{
    for (size_t i = 0; i < joiners_.size(); ++i) {
        Joiner& j = joiners_[i];
        const Member* m = member_of(j);
        if (!m || !holds_back(*m, at)) {
            j.holding_back_since_real = -1;
            continue;
        }
        if (j.holding_back_since_real < 0) j.holding_back_since_real = at.real;
        const int64_t held = at.real - j.holding_back_since_real;
        const bool alive_but_slow = transport_.quiet_ms(j.peer) < silent_after_ms && transport_.backlogged(j.peer);
        if (held <= stall_limit_us || (alive_but_slow && held <= slow_link_limit_us)) continue;
        const std::string seconds = std::to_string(held / 1000000) + " s";
        say_(who(j) + " held the session back for " + seconds + "; disconnected");
        tell_dropped(j, "nothing came from you for " + seconds, at);
        drop(j, "nothing came from it for " + seconds, at);
        --i;
    }
}

// Connection attempts that never complete are turned away by the transport;
// a flood of them is said once a second at most.
void HostRole::tell_turned_away(Clock at)
{
    turned_away_ += transport_.take_turned_away();
    if (turned_away_ == 0 || at.real - turned_away_said_real_ < 1000000) return;
    say_("turned away " + std::to_string(turned_away_) + " connection attempt" + (turned_away_ == 1 ? "" : "s") +
         " that did not complete");
    turned_away_ = 0;
    turned_away_said_real_ = at.real;
}

// --- the word of how far each machine has come ------------------------------

void HostRole::tell_frontiers(bool promptly, Clock at)
{
    Message f = message(Message::Type::Frontier);
    if (worth_telling(lockstep_.frontier(), sent_frontier_, promptly)) {
        f.machines.push_back({lockstep_.self(), 0, lockstep_.frontier(), ""});
        sent_frontier_ = lockstep_.frontier();
    }
    for (Joiner& j : joiners_)
        if (const Member* m = member_of(j); m && worth_telling(m->frontier, j.told_frontier, promptly)) {
            f.machines.push_back({j.number, 0, m->frontier, ""});
            j.told_frontier = m->frontier;
        }
    if (!f.machines.empty()) {
        f.time_us = clock_to_follow(at);
        for (const Joiner& to : joiners_) {
            if (!hears_the_session(to)) continue;
            Message own = f;
            std::erase_if(own.machines, [&](const MachineState& s) { return s.number == to.number; });
            own.round_trip_us = static_cast<uint32_t>(least_round_trip(to));
            if (!own.machines.empty()) send(to.peer, own);
        }
        frontier_said_real_ = at.real;
    }
    transport_.flush();
}

// The clock every joiner's follows: the host's own, or the room's.
int64_t HostRole::clock_to_follow(Clock at) const
{
    return is_room() ? room_clock_ : at.now;
}

void HostRole::run_room_clock(Clock at)
{
    const int64_t furthest = furthest_promise();
    if (furthest < 0) return;
    const int64_t run = room_clock_ < 0 ? furthest + 1 - lockstep_.lead_us() : room_clock_ + at.real - room_clock_real_;
    room_clock_ = std::max({room_clock_, int64_t{0}, std::min(run, lockstep_.allowed_until())});
    room_clock_real_ = at.real;
}

// The least of a machine's latest round trips, or of its join's; 0 when none
// was timed.
int64_t HostRole::least_round_trip(const Joiner& j)
{
    const auto least = [](const auto& round_trips) {
        return round_trips.empty() ? int64_t{0} : *std::min_element(round_trips.begin(), round_trips.end());
    };
    return std::min<int64_t>(j.round_trips.empty() ? least(j.join_round_trips) : least(j.round_trips),
                             max_round_trip_us);
}

// Forgets what was told, so that the next word tells it all again.
void HostRole::forget_told_frontiers()
{
    sent_frontier_ = -1;
    for (Joiner& j : joiners_) j.told_frontier = -1;
}

void HostRole::serve(Clock at)
{
    service(at, 0);
    // A room's clock stands until the machines its first one waits for are in.
    if (!is_room()) lockstep_.advance(at.now);
    else if (clock_started_) {
        lockstep_.advance(furthest_promise() + 1);
        run_room_clock(at);
    }
    transport_.keep_alive();
    drop_silent(at);
    drop_slow_handshakes(at);
    drop_stalled(at);
    tell_turned_away(at);
    ping_players(at);
    follow_the_link(at);
    if (!clock_started_ && players() >= expected_) clock_started_ = true;
    tell_frontiers(false, at);
}

void HostRole::wait_for_others(Clock at, int timeout_ms)
{
    if (at.real - frontier_said_real_ >= frontier_again_us) forget_told_frontiers();
    tell_frontiers(true, at);
    service(at, timeout_ms);
}

}  // namespace net
