// SPDX-License-Identifier: GPL-2.0-or-later
// What carries a session's messages between machines: connections to peers,
// each an ordered stream of whole messages, reliable or not. The session's
// rules sit above it and never know which transport they run over (ENet's
// UDP between programs, an in-process loopback in the tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

using PeerId = uint32_t;

// The largest message of the session, over any transport: a log message of
// many events, or a hello naming many files.
constexpr size_t max_message_bytes = 96 * 1024;

// How opening a transport went.
enum class Opened { ok, no_such_address, cannot_open };

struct TransportEvent {
    enum class Kind { Connected, Received, Disconnected };
    Kind kind = Kind::Received;
    PeerId peer = 0;
    std::vector<uint8_t> bytes;  // Received: one whole message
};

class Transport {
public:
    virtual ~Transport() = default;

    // The next event, waiting up to `timeout_ms` for one; false when none came.
    virtual bool next(TransportEvent& event, int timeout_ms) = 0;
    // Reliable messages arrive, in order. An unreliable one may be lost, but
    // never overtakes a reliable one sent before it.
    virtual void send(PeerId peer, const std::vector<uint8_t>& bytes, bool reliable) = 0;
    // A message that overtakes whatever was sent before it, and may be lost.
    virtual void send_now(PeerId peer, const std::vector<uint8_t>& bytes) = 0;
    // Sends what is queued now rather than at the next event.
    virtual void flush() = 0;
    // Ends the connection: at once, or once what was sent has been taken
    // (a Disconnected event follows, for both ends).
    virtual void disconnect(PeerId peer, bool after_sent) = 0;
    // Forgets the connection at once, telling nobody.
    virtual void forget(PeerId peer) = 0;
    virtual bool connected(PeerId peer) const = 0;
    // Milliseconds since anything came from the peer, the transport's own
    // keep-alives included.
    virtual int64_t quiet_ms(PeerId peer) const = 0;
    // Keeps word flowing both ways: a keep-alive to every peer to which
    // nothing went for a while.
    virtual void keep_alive() = 0;
    virtual std::string address(PeerId peer) const = 0;
    // How many connection attempts that never completed were turned away
    // since the last call.
    virtual int take_turned_away() { return 0; }
    // True while traffic with the peer is held up in the transport: what was
    // sent to it not yet taken, or what came from it waiting behind a
    // message that is being sent again. The peer is then alive, if slow.
    virtual bool backlogged(PeerId) const { return false; }
    // The socket whose traffic may wake the program from its idle sleep; -1
    // when there is none to watch.
    virtual int socket_fd() const { return -1; }
    virtual uint64_t bytes_sent() const = 0;
    virtual uint64_t bytes_received() const = 0;
};

}  // namespace net
