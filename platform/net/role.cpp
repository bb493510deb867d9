// SPDX-License-Identifier: GPL-2.0-or-later
// What the host and the joiners of a session share.
#include "platform/net/role.h"

#include <chrono>

namespace net {
namespace {

constexpr auto goodbye_wait = std::chrono::seconds(1);
constexpr int goodbye_slice_ms = 50;

}  // namespace

Role::Role(Transport& transport, Lockstep& lockstep, Identity identity, Say say)
    : transport_(transport), lockstep_(lockstep), identity_(std::move(identity)), say_(std::move(say))
{
}

// Every message is reliable but the word of how far a machine has come and
// the timing of a playing machine's round trips: a newer word soon follows
// a lost one, and not waiting for acknowledgements halves the datagrams of a
// running session and keeps a retried datagram from holding the others up.
// Sent on the one channel, they still reach the other side only after every
// reliable message sent before them, which are the events a word vouches
// for.
void Role::send(PeerId peer, const Message& m)
{
    using T = Message::Type;
    transport_.send(peer, encode(m), m.type != T::Frontier && m.type != T::Probe && m.type != T::Echo);
}

void Role::service(Clock at, int timeout_ms)
{
    TransportEvent event;
    for (bool got = transport_.next(event, timeout_ms); got; got = transport_.next(event, 0)) handle(event, at);
}

void Role::leave()
{
    const std::vector<PeerId> peers = this->peers();
    // Once what was sent has been taken: a goodbye that overtakes it would
    // have the other side throw it away.
    for (PeerId p : peers) transport_.disconnect(p, true);
    size_t left = peers.size();
    TransportEvent event;
    using steady = std::chrono::steady_clock;
    for (const auto until = steady::now() + goodbye_wait; left > 0 && steady::now() < until;) {
        if (transport_.next(event, goodbye_slice_ms) && event.kind == TransportEvent::Kind::Disconnected) --left;
    }
    for (PeerId p : peers)
        if (transport_.connected(p)) transport_.disconnect(p, false);
    transport_.flush();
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

std::string ms_text(int64_t us)
{
    return std::to_string((us + 999) / 1000) + " ms";
}

std::string machine_text(uint8_t number, const std::string& name)
{
    return "machine " + std::to_string(number) + (name.empty() ? "" : " (" + name + ")");
}

std::string player_text(uint8_t number, const std::string& name)
{
    return name.empty() ? "machine " + std::to_string(number) : name;
}

std::string names_text(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        if (!n.empty()) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace net
