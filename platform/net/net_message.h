// SPDX-License-Identifier: GPL-2.0-or-later
// The messages of an online session, and their encoding: little-endian
// fields, every length bounded, so that a decoder never reads past what it
// was given and turns down anything it does not fully understand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

constexpr uint16_t protocol_version = 3;
constexpr size_t max_text = 1024;
constexpr size_t max_settings = 4096;
constexpr size_t max_files = 64;
constexpr size_t max_event_bytes = 8;
constexpr size_t max_log_events = 4096;  // in one log message
constexpr size_t max_machines = 6;
// A machine that watches without playing gets this number.
constexpr uint8_t watcher_number = max_machines;
// The events of the session itself (a change of its lead) are of this one,
// and a room of a session server speaks of its own frontier as this one's.
constexpr uint8_t session_number = max_machines;
constexpr size_t max_watchers = 16;
// A player's name: up to 12 printable characters.
constexpr size_t max_name = 12;
// A room's name on a session server: up to 32 letters, digits, '-' and '_'.
constexpr size_t max_room = 32;
// The latest program time a message may name (some twelve days, beyond any
// script's), so that a time plus a lead or a frontier plus one never
// overflows.
constexpr int64_t max_session_us = int64_t{1} << 40;
// The longest lead of a session.
constexpr uint32_t max_lead_us = 500000;
// The longest round trip a host tells a machine of.
constexpr uint32_t max_round_trip_us = 5000000;
// The clock origin: milliseconds from midnight, within a day.
constexpr int64_t ms_per_day = 86400000;

// Something that happens on every machine at one program time: the bytes of
// one key event, or the next reading of the BIOS tick count, which reach the
// game; or the session's lead from then on.
struct Event {
    enum class Kind : uint8_t { Keys = 0, Biostime = 1, Lead = 2 };
    int64_t time_us = 0;
    uint8_t machine = 0;
    Kind kind = Kind::Keys;
    std::vector<uint8_t> bytes;  // Keys: 1 to max_event_bytes
    uint32_t ticks = 0;          // Biostime
    uint32_t lead_us = 0;        // Lead
};

struct FileDigest {
    std::string name;
    uint64_t size = 0;
    uint64_t hash = 0;
};

// A machine of the session as the host tells a newcomer of it.
struct MachineState {
    uint8_t number = 0;
    int64_t live_from_us = 0;  // it sends nothing stamped earlier
    int64_t frontier_us = 0;   // every event of it up to this time is known
    std::string name;          // Welcome only
};

struct Message {
    enum class Type : uint8_t {
        Hello = 1,     // joiner: who it is and what data it has
        Refuse = 2,    // either side: why the join is turned down (text)
        Ping = 3,      // host: a round trip to time (token)
        Pong = 4,      // joiner: the ping's token back
        Welcome = 5,   // host: the joiner's place in the session
        Log = 6,       // host: events of the session so far
        LogEnd = 7,    // host: the log is complete
        Events = 8,    // any: events, of one machine, in time order
        Frontier = 9,  // any: nothing more of these machines up to these times
        Sound = 10,    // joiner: how its sound start-up went (text)
        Ready = 11,    // joiner: caught up, at a program time
        Live = 12,     // host: a machine plays from a program time on; to a watcher: it watches
        Gone = 13,     // host: a machine has left
        Probe = 14,    // host: a round trip of a playing machine to time (token), unacknowledged
        Echo = 15,     // joiner: the probe's token back, unacknowledged
        Dropped = 16,  // host: the session went on without this machine (text: why)
    };
    Type type = Type::Hello;

    std::string text;  // Hello: program version; Refuse, Sound, Dropped: the text
    std::string name;  // Hello, Live: the player's name
    bool watching = false;          // Hello: it joins to watch, not to play
    bool to_room = false;           // Hello: it joins a room of a session server
    std::string room;               // Hello: the room ("" to open a new one); Welcome: the room's name
    std::vector<FileDigest> files;  // Hello
    uint64_t token = 0;             // Ping, Pong, Probe, Echo; Hello: the protocol version
    uint8_t machine = 0;            // Welcome (yours; watcher_number for a watcher), Live, Gone
    uint32_t lead_us = 0;           // Welcome; Hello: the lead a room's first machine asks for (0: from round trips)
    uint8_t expect = 1;             // Hello: the machines in all a room's first machine waits for
    int64_t midnight_ms = 0;        // Welcome: the session's clock origin; Hello: the joiner's own
    std::string settings;           // Welcome: the kept settings the session started from; Hello: the joiner's
    int64_t time_us = 0;            // Ready, Live; Frontier: the sender's clock when sent (-1: none to follow)
    uint32_t round_trip_us = 0;     // Frontier from the host: the least of the receiver's latest round trips (0: none)
    std::vector<MachineState> machines;  // Welcome; Frontier (number and frontier)
    std::vector<Event> events;           // Log, Events
};

std::vector<uint8_t> encode(const Message& message);
// False for anything that is not a whole, well-formed message.
bool decode(const uint8_t* data, size_t size, Message& message);

// Whether `name` may name a room: 1 to max_room letters, digits, '-' or '_'.
bool valid_room(const std::string& name);

}  // namespace net
