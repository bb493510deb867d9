// SPDX-License-Identifier: GPL-2.0-or-later
// The rooms of a session server: many sessions at once over one transport,
// each a room with a name, which a machine joins or opens with its hello.
// A room is the host of a session without a game (net::HostRole with a
// room's name); the server only hands each connection to its room, opens
// and closes rooms, and keeps anyone from opening too many.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/host_role.h"
#include "platform/net/lockstep.h"
#include "platform/net/transport.h"

namespace server {

struct Limits {
    size_t rooms = 2000;              // at once
    int rooms_per_minute = 10;        // opened by one address
    int64_t empty_room_us = 600000000;  // a room nobody is in is closed after this
    int64_t hello_us = 5000000;       // a connection must say which room it joins within this
};

using Log = std::function<void(const std::string& line)>;

class Rooms {
public:
    Rooms(net::Transport& transport, const Limits& limits, Log log);
    ~Rooms();

    // Takes the transport's events for up to `timeout_ms` and serves every
    // room at the real time `real_us`.
    void serve(int64_t real_us, int timeout_ms);
    size_t count() const { return rooms_.size(); }
    // The connections not yet in a room, and those in one.
    size_t machines() const;
    // A room's name as a log line may show it: its first letters only, for
    // the name is the key to the room.
    static std::string shown(const std::string& name);

private:
    class View;
    struct Room;

    void route(const net::TransportEvent& event, int64_t real_us);
    void take_hello(net::PeerId peer, const net::TransportEvent& event, int64_t real_us);
    Room* open(const std::string& name, const std::string& address, int64_t real_us, std::string& refused);
    void turn_away(net::PeerId peer, const std::string& why);
    void close_empty_rooms(int64_t real_us);
    void drop_silent_newcomers(int64_t real_us);
    bool may_open(const std::string& address, int64_t real_us);
    void forget_old_openings(int64_t real_us);
    std::string new_name() const;

    net::Transport& transport_;
    Limits limits_;
    Log log_;
    std::map<std::string, std::unique_ptr<Room>> rooms_;
    std::map<net::PeerId, Room*> room_of_;
    std::map<net::PeerId, int64_t> newcomers_;  // connected, no hello yet: since when
    std::map<std::string, std::deque<int64_t>> opened_by_;  // an address's room openings in the last minute
    int64_t last_tick_us_ = 0;
};

}  // namespace server
