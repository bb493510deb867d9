// SPDX-License-Identifier: GPL-2.0-or-later
// The host of a session.
#include "platform/session/host_role.h"

#include <algorithm>

namespace net {
namespace {

// take_hello sends the first ping and take_pong the other four; the fifth answer leads to the
// welcome.
constexpr int pings_per_join = 5;
// A machine not heard from for this long is gone.
constexpr int64_t drop_after_ms = 5000;
// Counted in real time from the connection, and only until the machine is welcomed.
constexpr int64_t handshake_timeout_us = 30000000;
// Bounds the events that one joiner can have waiting in the lockstep; take_events refuses a
// message that would go beyond it.
constexpr size_t max_queued_per_machine = 100000;
// A word of how far a machine has come may be lost: a machine that waits for
// the others says it again this often.
constexpr int64_t frontier_again_us = 20000;

}  // namespace

// The host is machine 0 and live from program time 0. It keeps the log of events from the start,
// because welcome sends that log to each machine that joins later.
HostRole::HostRole(Transport& transport, Lockstep& lockstep, Identity identity, Say say, const HostSettings& settings)
    : Role(transport, lockstep, std::move(identity), std::move(say))
{
    lockstep_.set_self(0);
    lockstep_.keep_log();
    lockstep_.go_live(0);
    expected_ = settings.expect;
    // The host counts itself, so expecting one machine or none lets the clock run at once.
    // Otherwise serve starts it when enough machines are live.
    clock_started_ = expected_ <= 1;
    // A lead given in the settings is kept as it is; without one, welcome raises the lead to suit
    // slow connections.
    fixed_lead_ = settings.lead_us > 0;
    lockstep_.set_lead(fixed_lead_ ? settings.lead_us : lead_for(0));
}

std::vector<PeerId> HostRole::peers() const
{
    std::vector<PeerId> out;
    for (const Joiner& j : joiners_)
        if (j.connected) out.push_back(j.peer);
    return out;
}

// The pointer goes into joiners_, so it holds only until a joiner is added or dropped.
HostRole::Joiner* HostRole::by_peer(PeerId peer)
{
    for (Joiner& j : joiners_)
        if (j.peer == peer) return &j;
    return nullptr;
}

// Null until the joiner is live: before that it has no part in the lockstep that others would have
// to wait for or undo.
Member* HostRole::member_of(const Joiner& j)
{
    return j.state == Joiner::State::Live ? lockstep_.find(j.number) : nullptr;
}

// A joiner hears the session from its welcome on, before it is live. What happens while it still
// works through the log thus reaches it too, with no gap after the log. The test relies on the
// order of the State values.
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
    return "KIVO - online as machine 0 (host) of " + std::to_string(lockstep_.live_count()) + ", lead " +
           ms_text(lockstep_.lead_us());
}

std::string HostRole::waiting_title() const
{
    if (!clock_started_) {
        // live_count includes the host: with three expected and only one joiner live, one more
        // machine is missing.
        const int missing = expected_ - lockstep_.live_count();
        return "KIVO - waiting for " + std::to_string(missing) + (missing == 1 ? " more machine" : " more machines");
    }
    const Member* slowest = lockstep_.slowest();
    if (!slowest) return "";
    return "KIVO - waiting for machine " + std::to_string(slowest->number);
}

int64_t HostRole::allowed_until() const
{
    // Until the expected machines are there the limit stays at program time 0.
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
    // The lockstep chooses the time of the event, and the same stamped event goes into the host's
    // own queue and out to the others, so that every machine acts on it at the same program time.
    e.time_us = lockstep_.stamp(at.now);
    lockstep_.enqueue(e);
    send_to_session(events_message({e}));
    // Sent at once, since waiting for the next serve would use up part of the lead.
    transport_.flush();
}

// --- a join -----------------------------------------------------------------

std::string HostRole::data_difference(const std::vector<FileDigest>& theirs) const
{
    // The first pass finds files of the host that are missing or different, the second those that
    // only the joiner has. If the host has A and B and the joiner a different B and a C, the text
    // names A as missing, B, and C as not on the host.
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
        if (find(identity_.files, f.name) == identity_.files.end()) names.push_back(f.name + " (not on the host)");
    if (names.empty()) return "";
    std::string text = "data files differ: ";
    for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text;
}

// The machines in the session and those on their way in.
int HostRole::joining_count(const Joiner* except) const
{
    // Machines that have passed the hello check but are not live yet take up a place too;
    // otherwise several joining at once could exceed the limit. One that has only connected does
    // not count.
    return lockstep_.live_count() + static_cast<int>(std::count_if(joiners_.begin(), joiners_.end(), [&](const Joiner& o) {
               return &o != except && o.state >= Joiner::State::Timing && o.state < Joiner::State::Live;
           }));
}

void HostRole::send_ping(Joiner& j, Clock at)
{
    Message p = message(Message::Type::Ping);
    // The token carries the host's real time and comes back in the answer, so no list of sent
    // pings is needed.
    p.token = static_cast<uint64_t>(at.real);
    send(j.peer, p);
}

// The first check that fails gives the reason for the refusal. The protocol comes first, since the
// other fields mean the same to both sides only when it matches.
void HostRole::take_hello(Joiner& j, const Message& hello, Clock at)
{
    if (hello.token != protocol_version) {
        refuse(j, "it speaks protocol " + std::to_string(hello.token) + " of version " + hello.text +
                      ", the host protocol " + std::to_string(protocol_version) + " of version " + identity_.version);
        return;
    }
    if (hello.text != identity_.version) {
        refuse(j, "it runs version " + hello.text + ", the host version " + identity_.version);
        return;
    }
    const std::string difference = data_difference(hello.files);
    if (!difference.empty()) {
        refuse(j, difference);
        return;
    }
    if (joining_count(&j) >= static_cast<int>(max_machines)) {
        refuse(j, "the session already has six machines");
        return;
    }
    j.state = Joiner::State::Timing;
    send_ping(j, at);
}

void HostRole::take_pong(Joiner& j, const Message& pong, Clock at)
{
    // The slowest answer counts, not the average: round trips of 30, 32, 90, 31 and 30 ms give 90
    // ms, and the lead has to cover that one as well.
    j.worst_round_trip_us = std::max(j.worst_round_trip_us, at.real - static_cast<int64_t>(pong.token));
    if (++j.pongs < pings_per_join) send_ping(j, at);
    else welcome(j);
}

void HostRole::welcome(Joiner& j)
{
    // The lead is only ever raised here. The machines already in the session hear of it in a Lead
    // message; the newcomer is not among them yet and gets the new value in its Welcome.
    if (!fixed_lead_ && lead_for(j.worst_round_trip_us) > lockstep_.lead_us()) {
        lockstep_.set_lead(lead_for(j.worst_round_trip_us));
        Message lead = message(Message::Type::Lead);
        lead.lead_us = static_cast<uint32_t>(lockstep_.lead_us());
        send_to_session(lead);
        say_("lead " + ms_text(lockstep_.lead_us()) + " (round trip " + ms_text(j.worst_round_trip_us) + " to " +
             j.address + ")");
    }
    // Each welcome takes a new number, so a machine that comes after another has left is not given
    // that one's number.
    j.number = next_number_++;
    j.state = Joiner::State::Welcomed;
    Message w = message(Message::Type::Welcome);
    w.machine = j.number;
    w.lead_us = static_cast<uint32_t>(lockstep_.lead_us());
    w.midnight_ms = identity_.midnight_ms;
    w.text = identity_.sound_outcome();
    w.settings = identity_.settings;
    w.machines.push_back({0, 0, lockstep_.frontier()});
    // Members that are not live are left out.
    for (const Member& m : lockstep_.members())
        if (m.live) w.machines.push_back({m.number, m.live_from, m.frontier});
    send(j.peer, w);
    const std::vector<Event>& log = lockstep_.log();
    // The log goes out in parts of at most max_log_events: with a limit of 100, 250 events make
    // parts of 100, 100 and 50. An empty log makes no part at all, and LogEnd follows directly.
    for (size_t i = 0; i < log.size(); i += max_log_events) {
        Message part = message(Message::Type::Log);
        part.events.assign(log.begin() + static_cast<std::ptrdiff_t>(i),
                           log.begin() + static_cast<std::ptrdiff_t>(std::min(log.size(), i + max_log_events)));
        send(j.peer, part);
    }
    send(j.peer, message(Message::Type::LogEnd));
}

void HostRole::take_sound(Joiner& j, const Message& sound)
{
    // A machine whose sound start-up came out differently is refused even though its files match.
    // Only Accepted makes its later Ready count as in turn.
    const std::string own = identity_.sound_outcome();
    if (sound.text != own) {
        refuse(j, "its sound start-up differs (" + sound.text + "; the host: " + own + ")");
        return;
    }
    j.state = Joiner::State::Accepted;
}

void HostRole::take_ready(Joiner& j, Clock at)
{
    Member& m = lockstep_.member(j.number);
    m.live = true;
    // The joiner's events may begin one lead from now, and its frontier stands just before that.
    // At program time 10,000,000 us with a lead of 80,000, it is live from 10,080,000 with a
    // frontier of 10,079,999, so up to there nobody has to wait for it.
    m.live_from = at.now + lockstep_.lead_us();
    m.frontier = m.live_from - 1;
    // The Live message below already tells the others this much, so tell_frontiers need not repeat
    // it.
    j.told_frontier = m.frontier;
    j.state = Joiner::State::Live;
    Message live = message(Message::Type::Live);
    live.machine = j.number;
    live.time_us = m.live_from;
    // The state is Live by now, so this message reaches the joiner itself as well as the others.
    send_to_session(live);
    transport_.flush();
    say_("machine " + std::to_string(j.number) + " joined from " + j.address + "; " +
         std::to_string(lockstep_.live_count()) + " machines, lead " + ms_text(lockstep_.lead_us()));
}

// The events of a joiner, checked before they count: its own, in time order,
// and none stamped earlier than it may stamp them.
bool HostRole::take_events(Joiner& j, const Message& m)
{
    // `earliest` is passed along from one event to the next to check their order. All events are
    // checked before the first is queued, so a refused message leaves none behind.
    int64_t earliest = 0;
    for (const Event& e : m.events)
        if (!lockstep_.acceptable(e, j.number, earliest)) return false;
    if (lockstep_.waiting(j.number) + m.events.size() > max_queued_per_machine) return false;
    for (const Event& e : m.events) lockstep_.enqueue(e);
    // Joiners are connected to the host only, so it passes their events on to the others.
    send_to_session(m, &j);
    return true;
}

bool HostRole::take_frontier(Joiner& j, const Message& m)
{
    // A joiner may speak for itself alone; an entry for another machine's number fails just like a
    // promise that the lockstep turns down.
    for (const MachineState& s : m.machines)
        if (s.number != j.number || !lockstep_.promise(j.number, s.frontier_us)) return false;
    return true;
}

void HostRole::receive(Joiner& j, const Message& m, Clock at)
{
    using T = Message::Type;
    using S = Joiner::State;
    bool in_turn = false;
    // Messages may still arrive from a machine after its refusal; they are ignored, not treated as
    // a fault.
    if (j.state == S::Refused) return;
    switch (m.type) {
    case T::Hello:
        // The assignment inside the condition is meant: it records whether the message fits the
        // joiner's state, and the test at the end disconnects any that did not.
        if ((in_turn = j.state == S::Connected)) take_hello(j, m, at);
        break;
    case T::Pong:
        if ((in_turn = j.state == S::Timing)) take_pong(j, m, at);
        break;
    case T::Sound:
        if ((in_turn = j.state == S::Welcomed)) take_sound(j, m);
        break;
    case T::Ready:
        if ((in_turn = j.state == S::Accepted)) take_ready(j, at);
        break;
    case T::Events:
        if (j.state == S::Live && !take_events(j, m)) {
            // disconnect_for erases the joiner, so `j` refers to nothing valid afterwards and the
            // function has to return here.
            disconnect_for(j, "sent events stamped earlier than it may stamp them, or too many", at);
            return;
        }
        in_turn = j.state == S::Live;
        break;
    case T::Frontier:
        if (j.state == S::Live && !take_frontier(j, m)) {
            disconnect_for(j, "went back on its word of what comes from it", at);
            return;
        }
        in_turn = j.state == S::Live;
        break;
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
        // The peer may have been dropped while its last messages were still on their way.
        if (!j) break;
        if (!decode(event.bytes.data(), event.bytes.size(), m))
            disconnect_for(*j, "sent something that is not a KIVO message", at);
        else
            receive(*j, m, at);
        break;
    }
    case TransportEvent::Kind::Disconnected:
        if (Joiner* j = by_peer(event.peer)) {
            // Cleared before drop, so that drop sends nothing to this peer and does not ask the
            // transport to forget it.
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
    // The entry stays in joiners_ for now, so callers can still use `j` after a refusal. A later
    // disconnect or silence removes it.
    j.state = Joiner::State::Refused;
    say_("refused the machine at " + j.address + ": " + why);
}

void HostRole::disconnect_for(Joiner& j, const std::string& fault, Clock at)
{
    // A joiner has no number before its welcome, and is then named by its address.
    say_("machine " + (j.number ? std::to_string(j.number) : j.address) + " " + fault + "; disconnected");
    transport_.disconnect(j.peer, false);
    j.connected = false;
    drop(j, "disconnected", at);
}

// The machine has left: every machine releases its held keys at one program
// time that none has passed yet, and stops waiting for it.
void HostRole::drop(Joiner& j, const std::string& why, Clock at)
{
    if (const Member* m = member_of(j)) {
        // The release must come after everything the machine has promised, and no sooner than one
        // lead from now. At time 5,000,000 us with a lead of 60,000 and a frontier of 5,090,000,
        // it comes at 5,090,001; with a frontier of 5,010,000 it comes at 5,060,000.
        const int64_t release_at = std::max(at.now + lockstep_.lead_us(), m->frontier + 1);
        const std::vector<Event> releases = lockstep_.releases(j.number, release_at);
        for (const Event& e : releases) lockstep_.enqueue(e);
        if (!releases.empty()) send_to_session(events_message(releases), &j);
        // Gone follows the releases, so the others have those events before they stop waiting for
        // the machine.
        Message gone = message(Message::Type::Gone);
        gone.machine = j.number;
        send_to_session(gone, &j);
        // Only now, because `m` points to this member and releases() needs to know it.
        lockstep_.remove(j.number);
        say_("machine " + std::to_string(j.number) + " left (" + why + ")");
    }
    if (j.connected) transport_.forget(j.peer);
    // The joiner's index comes from its address within the vector. Erasing moves later joiners
    // down, so callers must not use `j` or other joiner pointers after this.
    joiners_.erase(joiners_.begin() + (&j - joiners_.data()));
}

void HostRole::drop_silent(Clock at)
{
    for (size_t i = 0; i < joiners_.size(); ++i) {
        Joiner& j = joiners_[i];
        if (!j.connected || transport_.quiet_ms(j.peer) <= drop_after_ms) continue;
        transport_.disconnect(j.peer, false);
        j.connected = false;
        drop(j, "not heard from for 5 s", at);
        // The next joiner has moved into this place. At index 0 the unsigned counter wraps round,
        // and the loop's ++i brings it back to 0.
        --i;
    }
}

void HostRole::drop_slow_handshakes(Clock at)
{
    for (size_t i = 0; i < joiners_.size(); ++i) {
        Joiner& j = joiners_[i];
        // Joiners that have been welcomed are not timed here; drop_silent still removes them if
        // they go quiet.
        if (j.state < Joiner::State::Welcomed && at.real - j.since_real > handshake_timeout_us) {
            say_("the machine at " + j.address + " did not finish joining");
            drop(j, "no answer", at);
            --i;
        }
    }
}

// --- the word of how far each machine has come ------------------------------

void HostRole::tell_frontiers(bool promptly, Clock at)
{
    Message f = message(Message::Type::Frontier);
    // Only frontiers worth telling go into the message, and each is noted as told at once, so the
    // next call sends only what has moved on.
    if (worth_telling(lockstep_.frontier(), sent_frontier_, promptly)) {
        f.machines.push_back({0, 0, lockstep_.frontier()});
        sent_frontier_ = lockstep_.frontier();
    }
    for (Joiner& j : joiners_)
        if (const Member* m = member_of(j); m && worth_telling(m->frontier, j.told_frontier, promptly)) {
            f.machines.push_back({j.number, 0, m->frontier});
            j.told_frontier = m->frontier;
        }
    if (!f.machines.empty()) {
        for (const Joiner& to : joiners_) {
            if (!hears_the_session(to)) continue;
            // Each machine gets its own copy without the entry about itself, and nothing when no
            // other entry remains.
            Message own = f;
            std::erase_if(own.machines, [&](const MachineState& s) { return s.number == to.number; });
            if (!own.machines.empty()) send(to.peer, own);
        }
        // Set only when there was something to tell; wait_for_others measures its repeats from
        // here.
        frontier_said_real_ = at.real;
    }
    transport_.flush();
}

// Forgets what was told, so that the next word tells it all again.
void HostRole::forget_told_frontiers()
{
    sent_frontier_ = -1;
    for (Joiner& j : joiners_) j.told_frontier = -1;
}

void HostRole::serve(Clock at)
{
    // Traffic comes first, so that the lockstep advances and silence is judged with the newest
    // messages taken in. Frontiers go last, when machines that left are gone and the host's own
    // progress is known.
    service(at, 0);
    lockstep_.advance(at.now);
    transport_.keep_alive();
    drop_silent(at);
    drop_slow_handshakes(at);
    // Once started, the clock is not stopped again when a machine leaves.
    if (!clock_started_ && lockstep_.live_count() >= expected_) clock_started_ = true;
    tell_frontiers(false, at);
}

void HostRole::wait_for_others(Clock at, int timeout_ms)
{
    // Forgetting what was told makes tell_frontiers send the same values again, in case the
    // earlier word was lost.
    if (at.real - frontier_said_real_ >= frontier_again_us) forget_told_frontiers();
    tell_frontiers(true, at);
    service(at, timeout_ms);
}

}  // namespace net
