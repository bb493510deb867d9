// SPDX-License-Identifier: GPL-2.0-or-later
// A machine that joins a session.
#include "platform/net/joiner_role.h"

#include <cstdio>

#include "platform/net/address.h"

namespace net {
namespace {

// The host not heard from for this long is gone.
constexpr int64_t drop_after_ms = 5000;
// A word of how far a machine has come may be lost: a machine that waits for
// the others says it again this often.
constexpr int64_t frontier_again_us = 20000;

}  // namespace

// host_ is both the peer to talk to and the sign that there is a session. It turns to 0 when the
// host is lost or drops this machine, and nothing here gives it another peer afterwards. serve(),
// share() and tell_frontier() test it before they send.
JoinerRole::JoinerRole(Transport& transport, Lockstep& lockstep, Identity identity, Say say, PeerId host,
                       std::string host_address)
    : Role(transport, lockstep, std::move(identity), std::move(say)), host_(host), host_address_(std::move(host_address))
{
}

std::vector<PeerId> JoinerRole::peers() const
{
    if (host_ == 0) return {};
    return {host_};
}

std::string JoinerRole::title() const
{
    if (host_ == 0) return "KIVO";
    std::vector<std::string> names;
    // The welcome enters this machine's own name without making it a Member, so find() alone would
    // leave it out.
    for (const auto& [number, name] : names_)
        if (number == lockstep_.self() || lockstep_.find(number)) names.push_back(name);
    const std::string who = names_text(names);
    // A room is a member of the session that is nobody's machine, and not
    // counted among the live ones.
    const int machines = lockstep_.live_count();
    // live_count() counts this machine too, so a watcher takes one off: with two players live it
    // gives 3, and the title says 2.
    const std::string what = identity_.watching ? "watching the session of " + std::to_string(machines - 1) + " machines"
                                                : "online as machine " + std::to_string(lockstep_.self()) + " of " +
                                                      std::to_string(machines);
    const std::string where = room_.empty() ? "" : " in " + web_link(host_address_, room_);
    return "KIVO - " + what + where + ", lead " + ms_text(lockstep_.lead_us()) + (who.empty() ? "" : " - " + who);
}

std::string JoinerRole::waiting_for() const
{
    const Member* slowest = lockstep_.slowest();
    if (!slowest) return "";
    if (slowest->number == session_number) return "the server";
    const auto name = names_.find(slowest->number);
    // In a room number 0 is an ordinary player, so only a session without a room calls it the
    // host.
    return machine_text(slowest->number, name == names_.end() ? "" : name->second) +
           (slowest->number == 0 && room_.empty() ? ", the host" : "");
}

// --- the handshake ------------------------------------------------------------

JoinerRole::Handshake JoinerRole::handshake_step(Clock at, int timeout_ms)
{
    service(at, timeout_ms);
    if (turned_down_) return Handshake::turned_down;
    // log_ended_ is set only after a welcome, so the whole session so far is queued by now.
    // caught_up() measures the replay from the time kept here.
    if (welcomed_ && log_ended_) {
        catch_up_started_real_ = at.real;
        return Handshake::welcomed;
    }
    return Handshake::going;
}

// Takes the two messages that belong to the handshake alone and leaves the others, such as pings
// and the events of the log, to receive(). On false, handle() turns the join down.
bool JoinerRole::take_handshake(const Message& m, Clock at)
{
    if (m.type == Message::Type::Welcome) {
        // A watcher has to be given watcher_number and a player any other number. This is checked
        // before anything is changed.
        if ((m.machine == watcher_number) != identity_.watching) return false;
        welcomed_ = true;
        lockstep_.set_self(m.machine);
        if (!identity_.watching) names_[m.machine] = identity_.name;
        lockstep_.set_lead(m.lead_us);
        midnight_ms_ = m.midnight_ms;
        settings_ = m.settings;
        room_ = m.room;
        // The frontiers from the welcome count at once: they hold the clock back during the replay
        // as later words from the host do.
        for (const MachineState& s : m.machines) {
            Member& member = lockstep_.member(s.number);
            member.live = true;
            member.live_from = s.live_from_us;
            member.frontier = s.frontier_us;
            names_[s.number] = s.name;
        }
        return true;
    }
    if (m.type == Message::Type::LogEnd && welcomed_) {
        log_ended_ = true;
        return true;
    }
    return receive(m, at);
}

// --- in the session -------------------------------------------------------------

void JoinerRole::become_live(int64_t from, Clock at)
{
    lockstep_.go_live(from);
    // The Live message that brought `from` told it to the others too, and they set this machine's
    // frontier to the same from - 1. It therefore counts as already told.
    sent_frontier_ = lockstep_.frontier();
    // The machine must be live before this loop, or share() would put the events back in the list.
    // They are stamped only now, in the order they were made, and none gets a time before `from`.
    std::vector<Event> held = std::move(not_yet_stamped_);
    not_yet_stamped_.clear();
    for (Event& e : held) share(std::move(e), at);
}

// Serves both the handshake and the session. False means a message the host may not send: during
// the handshake the join is then turned down, later the host is cut off and play goes on alone.
bool JoinerRole::receive(const Message& m, Clock at)
{
    using T = Message::Type;
    switch (m.type) {
    case T::Refuse:
        refusal_ = m.text;
        say_("the host at " + host_address_ + " refused to let this machine join: " + m.text);
        turned_down_ = true;
        return true;
    case T::Ping:
    case T::Probe: {
        // The token goes back unchanged, because the host looks up by it when the ping was sent.
        Message answer = message(m.type == T::Ping ? T::Pong : T::Echo);
        answer.token = m.token;
        send(host_, answer);
        return true;
    }
    case T::Events:
    case T::Log:
        for (const Event& e : m.events) {
            // share() queues this machine's own events itself, so one coming back from the host
            // would be played twice. A change of the lead and session_number must come together;
            // either without the other is refused.
            if ((e.kind != Event::Kind::Lead && e.machine == lockstep_.self()) ||
                (e.kind == Event::Kind::Lead) != (e.machine == session_number))
                return false;
            lockstep_.enqueue(e);
        }
        return true;
    case T::Frontier:
        // A frontier equal to the last one passes, which lets a word be repeated; a lower one is a
        // broken promise.
        for (const MachineState& s : m.machines)
            if (!lockstep_.promise(s.number, s.frontier_us)) return false;
        // A negative time means that no clock is told, as in the messages of tell_frontier().
        if (m.time_us >= 0 && !waiting_) host_clock_.heard(m.time_us, at.real, m.round_trip_us);
        return true;
    case T::Live:
        // Only now has the session taken this machine.
        if (m.machine == lockstep_.self() && identity_.watching) {
            say_("watching the session at " + host_address_);
        } else if (m.machine == lockstep_.self()) {
            say_("joined the session at " + host_address_ + " as machine " + std::to_string(lockstep_.self()) +
                 "; lead " + ms_text(lockstep_.lead_us()));
            become_live(m.time_us, at);
        } else if (m.machine != watcher_number) {
            Member& member = lockstep_.member(m.machine);
            member.live = true;
            member.live_from = m.time_us;
            // A word of this machine's frontier may have come before its Live and already reach
            // further. With a start at 5000000 the frontier becomes 4999999, unless a later one is
            // known.
            member.frontier = std::max(member.frontier, m.time_us - 1);
            names_[m.machine] = m.name;
            say_(machine_text(m.machine, m.name) + " joined");
            note_(player_text(m.machine, m.name) + " joined");
        }
        return true;
    case T::Dropped:
        // Unlike lose_host(), this leaves the members in place and releases no keys: the machine
        // does not go on alone here, it only reports through dropped() that the session went on
        // without it.
        say_("you were dropped from the session: " + m.text);
        dropped_ = true;
        host_ = 0;
        catching_ = false;
        return true;
    case T::Gone:
        // Only the member goes, so that it no longer holds the clock back; its events already
        // queued still come at their times. The name is erased last because both texts need it.
        lockstep_.remove(m.machine);
        say_(machine_text(m.machine, names_[m.machine]) + " left");
        note_(player_text(m.machine, names_[m.machine]) + " left");
        names_.erase(m.machine);
        return true;
    default:
        return false;
    }
}

void JoinerRole::handle(const TransportEvent& event, Clock at)
{
    // Once the host is gone host_ is 0, so the second test keeps an event with peer 0 from passing
    // for the host's.
    if (event.peer != host_ || host_ == 0) return;
    switch (event.kind) {
    case TransportEvent::Kind::Connected: {
        Message hello = message(Message::Type::Hello);
        // In a hello the token carries the protocol version, not the mark of a ping.
        hello.token = protocol_version;
        hello.text = identity_.version;
        hello.name = identity_.name;
        hello.watching = identity_.watching;
        hello.to_room = identity_.to_room;
        hello.room = identity_.room;
        hello.lead_us = identity_.lead_us;
        hello.expect = identity_.expect;
        hello.settings = identity_.settings;
        hello.midnight_ms = identity_.midnight_ms;
        hello.files = identity_.files;
        send(host_, hello);
        hello_sent_ = true;
        return;
    }
    case TransportEvent::Kind::Disconnected:
        // Before the end of the log a lost connection is a failed join; after it there is a game
        // to carry on.
        if (!log_ended_) {
            turned_down_ = true;
            return;
        }
        host_ = 0;
        lose_host("the connection ended", at);
        return;
    case TransportEvent::Kind::Received:
        break;
    }
    Message m;
    const bool ok = decode(event.bytes.data(), event.bytes.size(), m);
    // The LogEnd itself still goes this way; the message after it is the first to be taken as part
    // of the session.
    if (!log_ended_) {
        if (!ok || !take_handshake(m, at)) turned_down_ = true;
        return;
    }
    if (!ok || !receive(m, at)) {
        transport_.disconnect(host_, false);
        host_ = 0;
        lose_host("it sent something that is not a KIVO message", at);
    }
}

// A joiner whose host is gone plays on alone, with its own keyboard.
// What the session had sent still comes at its time, and the keys of every
// other machine come up once the last of its events known is past.
void JoinerRole::lose_host(const std::string& why, Clock at)
{
    say_(std::string(room_.empty() ? "the host" : "the server") + " left (" + why + "); playing on alone");
    // With a clock at 8500000 and a frontier of 9000000 the releases are stamped 9000001, behind
    // every event known. They must be queued before the members are removed, since the loop needs
    // their numbers and frontiers. releases() returns copies, so enqueue() may change the held
    // keys meanwhile. With no members left, allowed_until() gives no_limit.
    for (const Member& m : lockstep_.members())
        for (const Event& e : lockstep_.releases(m.number, std::max(at.now, m.frontier + 1))) lockstep_.enqueue(e);
    while (!lockstep_.members().empty()) lockstep_.remove(lockstep_.members().front().number);
    not_yet_stamped_.clear();
    if (host_) transport_.forget(host_);
    host_ = 0;
    catching_ = false;
}

void JoinerRole::tell_frontier(bool promptly, Clock at)
{
    if (host_ && lockstep_.live() && worth_telling(lockstep_.frontier(), sent_frontier_, promptly)) {
        Message f = message(Message::Type::Frontier);
        f.machines.push_back({lockstep_.self(), 0, lockstep_.frontier(), ""});
        f.time_us = -1;  // the host follows no joiner's clock
        send(host_, f);
        sent_frontier_ = lockstep_.frontier();
        frontier_said_real_ = at.real;
    }
    // The flush stands outside the test, so that messages sent earlier in the round go out even
    // when there is no frontier to tell.
    transport_.flush();
}

void JoinerRole::share(Event e, Clock at)
{
    if (identity_.watching) return;  // a watcher's keys reach no game, its own neither
    // Until the machine is live no stamp would hold, so the event waits for become_live().
    if (!lockstep_.live()) {
        if (!coming_back_) not_yet_stamped_.push_back(std::move(e));
        return;
    }
    e.machine = lockstep_.self();
    // The queue here and the host get the same stamp, so that every game plays the event at one
    // time. It lies past the frontier already told and so breaks no promise.
    e.time_us = lockstep_.stamp(at.now);
    lockstep_.enqueue(e);
    if (host_) send(host_, events_message({e}));
    transport_.flush();
}

void JoinerRole::serve(Clock at)
{
    if (host_ == 0) return;
    service(at, 0);
    // service() may have lost the host through handle(), so host_ is tested again. The outcome of
    // the sound is told once.
    if (host_ && !sound_told_) {
        Message sound = message(Message::Type::Sound);
        sound.text = identity_.sound_outcome();
        send(host_, sound);
        sound_told_ = true;
    }
    // The frontier moves on before tell_frontier() below, which then tells this round's and not
    // the last one's.
    lockstep_.advance(at.now);
    transport_.keep_alive();
    if (host_ && transport_.quiet_ms(host_) > drop_after_ms) {
        transport_.disconnect(host_, false);
        host_ = 0;
        lose_host("not heard from for 5 s", at);
    }
    tell_frontier(false, at);
}

// The replay of the session so far is over: this machine is ready to play.
void JoinerRole::caught_up(Clock at)
{
    // Wherever host_ is cleared catching_ is cleared too, so there is still a host to tell. The
    // machine is not live yet: it stamps events only after the Live with its number comes.
    catching_ = false;
    Message ready = message(Message::Type::Ready);
    ready.time_us = at.now;
    send(host_, ready);
    transport_.flush();
    char line[128];
    std::snprintf(line, sizeof line, "caught up with %.1f s of play in %.3f s", static_cast<double>(at.now) / 1e6,
                  static_cast<double>(at.real - catch_up_started_real_) / 1e6);
    say_(line);
}

void JoinerRole::wait_for_others(Clock at, int timeout_ms)
{
    // Blocked by the others: the replay of the session so far is over.
    if (catching_) caught_up(at);
    // worth_telling() is false for a frontier already told, so forgetting what was told makes the
    // same one go out again.
    if (at.real - frontier_said_real_ >= frontier_again_us) sent_frontier_ = -1;
    tell_frontier(true, at);
    waiting_ = true;
    service(at, timeout_ms);
    waiting_ = false;
}

std::optional<int64_t> JoinerRole::session_clock(int64_t real_us) const
{
    if (host_ == 0) return std::nullopt;
    return host_clock_.at(real_us);
}

}  // namespace net
