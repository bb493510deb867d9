// SPDX-License-Identifier: GPL-2.0-or-later
// What the host and the joiners of a session share: the transport they send
// through, the session's rules, who this machine is, and how the others are
// told how far it has come. Every call takes the program time (`now`) and
// the real time (`real`) it happens at, so that a role runs as well on a
// test's clock as on the program's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/lockstep.h"
#include "platform/net/net_message.h"
#include "platform/net/transport.h"

namespace net {

// What a machine tells the others of itself.
struct Identity {
    std::string name;  // the player's, for the others to see
    bool watching = false;  // a joiner that watches without playing
    bool to_room = false;   // a joiner of a room of a session server
    std::string room;       // that room; "" for a new one
    std::string version;
    std::vector<FileDigest> files;
    std::function<std::string()> sound_outcome;
    std::string settings;      // the kept settings (the host's: what the session starts from)
    int64_t midnight_ms = 0;   // the clock origin (the host's: the session's)
    // What a room's first machine asks of the room: the lead (0: from the
    // round trips) and the machines in all before the clock starts.
    uint32_t lead_us = 0;
    uint8_t expect = 1;
};

using Say = std::function<void(const std::string& line)>;
// A short word for the players to see on the picture: who joined or left.
using Note = std::function<void(const std::string& text)>;

struct Clock {
    int64_t now = 0;   // program time
    int64_t real = 0;  // real time
};

class Role {
public:
    Role(Transport& transport, Lockstep& lockstep, Identity identity, Say say);
    virtual ~Role() = default;

    // The traffic that came, and this machine's word of how far it has come.
    virtual void serve(Clock at) = 0;
    // The clock waits for the others: say so promptly, and wait up to
    // `timeout_ms` for their word.
    virtual void wait_for_others(Clock at, int timeout_ms) = 0;
    // An event of this machine, stamped and sent to every other one.
    virtual void share(Event e, Clock at) = 0;
    virtual int64_t allowed_until() const { return lockstep_.allowed_until(); }
    // The window title while playing; what the clock waits for, as in
    // "waiting for machine 2 (bo)": "" when it waits for none.
    virtual std::string title() const = 0;
    virtual std::string waiting_for() const = 0;
    // False once the session is over for this machine (a joiner whose host
    // left plays on alone).
    virtual bool in_session() const { return true; }
    // Tells the others that this machine leaves and waits up to a second for
    // the word to be taken, so that they need not wait for its silence.
    void leave();
    void set_note(Note note) { note_ = std::move(note); }

protected:
    // The connections to the other machines.
    virtual std::vector<PeerId> peers() const = 0;
    void send(PeerId peer, const Message& m);
    // Takes the transport's events for up to `timeout_ms`.
    void service(Clock at, int timeout_ms);
    virtual void handle(const TransportEvent& event, Clock at) = 0;

    Transport& transport_;
    Lockstep& lockstep_;
    Identity identity_;
    Say say_;
    Note note_ = [](const std::string&) {};
    int64_t sent_frontier_ = -1;
    int64_t frontier_said_real_ = 0;
};

Message message(Message::Type type);
Message events_message(std::vector<Event> events);
std::string ms_text(int64_t us);
// "machine 2 (bo)", or "machine 2" for a player without a name.
std::string machine_text(uint8_t number, const std::string& name);
// "bo", or "machine 2" for a player without a name.
std::string player_text(uint8_t number, const std::string& name);
// The names of the players, "bo, cai, dee"; "" when none has one.
std::string names_text(const std::vector<std::string>& names);

}  // namespace net
