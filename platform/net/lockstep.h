// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of a session in lockstep, as a value: the lead, every machine's
// frontier, the events waiting for their time, the keys each machine holds,
// the log a newcomer catches up from, and what may be accepted from whom.
//
// Every machine runs the whole game. A key event of one machine is stamped
// with a program time a lead ahead of its own clock and sent to all; a
// machine's frontier is its promise that every event of it up to that time
// is known; no clock passes the frontier of another machine, so every game
// gets the same key bytes at the same program times and goes the same way.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/machine/key_bytes.h"
#include "platform/machine/vga.h"
#include "platform/net/net_message.h"

namespace net {

constexpr int64_t no_limit = std::numeric_limits<int64_t>::max();
// A frame of play at 60 Hz: the least lead, since a machine looks at what
// came in once a frame.
constexpr int64_t frame_us = 1000000 / vga::play_retrace_hz;

// The lead for a link's worst round trip: enough for a key to reach every
// machine, by way of the host, before its time comes, with room for the
// round trips to vary; whole milliseconds.
int64_t lead_for(int64_t round_trip_us);

// Whether a machine's word of how far it has come is worth a message: once
// it has moved on by a few milliseconds, or at once when the clock is about
// to wait for the others, which may be waiting for it.
bool worth_telling(int64_t frontier, int64_t told, bool promptly);

// The held keys of one machine, followed through its key bytes as the
// game's keyboard handler follows them.
class HeldKeys {
public:
    void feed(const std::vector<uint8_t>& bytes);
    // One release event's bytes for every held key.
    std::vector<std::vector<uint8_t>> releases() const;

private:
    std::bitset<256> held_;
    key_bytes::Reader reader_;
};

// Another machine of the session, as this one knows it.
struct Member {
    uint8_t number = 0;
    bool live = false;
    int64_t live_from = 0;  // it stamps nothing earlier
    int64_t frontier = -1;  // every event of it up to here is known
};

class Lockstep {
public:
    // --- the lead: how far ahead of its clock a machine stamps its events.
    // It changes only at a program time, through an event of the host, so
    // that every machine changes it at the same moment of the game.
    int64_t lead_us() const { return lead_us_; }
    void set_lead(int64_t lead_us) { lead_us_ = lead_us; }

    // --- this machine
    uint8_t self() const { return self_; }
    void set_self(uint8_t number) { self_ = number; }
    bool live() const { return live_; }
    // From `from` on this machine stamps its events; its frontier starts
    // just before.
    void go_live(int64_t from);
    int64_t live_from() const { return live_from_; }
    // The time an event of this machine made at `now` gets.
    int64_t stamp(int64_t now) const;
    int64_t frontier() const { return frontier_; }
    // The clock has come to `now`: the frontier moves to now + lead.
    void advance(int64_t now);

    // --- the other machines
    Member& member(uint8_t number);  // known from now on, not yet live
    const Member* find(uint8_t number) const;
    Member* find(uint8_t number);
    void remove(uint8_t number);
    const std::vector<Member>& members() const { return members_; }
    // A machine's word that all its events up to `frontier` are known;
    // false when it goes back on an earlier word.
    bool promise(uint8_t number, int64_t frontier);
    // How far this machine's clock may go: the least frontier of the live
    // machines.
    int64_t allowed_until() const;
    int live_count() const;  // the playing machines, with this one
    // The live machine whose frontier holds the clock back; null when none.
    const Member* slowest() const;
    // An event of machine `number`, as it may send it: its own, not
    // earlier than its frontier allows, and not earlier than `earliest`.
    bool acceptable(const Event& e, uint8_t number, int64_t& earliest) const;

    // --- the events
    void enqueue(const Event& e);
    int64_t next_event_us() const;
    // The next event due at `now` for the game, in time order, machine by
    // machine; a change of the lead that is due takes effect on the way.
    std::optional<Event> take_due(int64_t now);
    // The releases of every key machine `number` holds, stamped `at`.
    std::vector<Event> releases(uint8_t number, int64_t at) const;
    // How many events of machine `number` wait for their time.
    size_t waiting(uint8_t number) const;

    // --- the log of the session so far, which the host keeps for newcomers,
    // up to `limit` events
    void keep_log(size_t limit) { log_limit_ = limit; }
    const std::vector<Event>& log() const { return log_; }
    bool log_full() const { return log_.size() >= log_limit_; }

private:
    using QueueKey = std::tuple<int64_t, uint8_t, uint64_t>;

    int64_t lead_us_ = 0;
    uint8_t self_ = 0;
    bool live_ = false;
    int64_t live_from_ = 0;
    int64_t frontier_ = -1;
    std::vector<Member> members_;
    std::map<QueueKey, Event> queue_;
    uint64_t arrivals_ = 0;
    std::map<uint8_t, HeldKeys> held_;
    std::map<uint8_t, size_t> waiting_;
    size_t log_limit_ = 0;
    std::vector<Event> log_;
};

}  // namespace net
