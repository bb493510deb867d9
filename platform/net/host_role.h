// SPDX-License-Identifier: GPL-2.0-or-later
// The host of a session, machine 0: it lets machines join (their version
// and data checked, their round trips timed, the session so far sent to
// them), relays every machine's events and word of how far it has come to
// all the others, keeps the log, and drops the machines that leave, with
// the releases of the keys they held.
//
// A room of a session server is the same host without a game: it has no
// machine, clock or keys of its own, every player is a joiner (numbered from
// 0), and the first of them sets what the others must agree with (version,
// data, sound, kept settings, clock origin).
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/role.h"

namespace net {

struct HostSettings {
    int64_t lead_us = 0;  // 0: chosen from the round trips of those who join
    int expect = 1;       // machines in all before the clock starts
    std::string room;     // the name of the room of a session server; "" for a machine's own session
};

class HostRole : public Role {
public:
    HostRole(Transport& transport, Lockstep& lockstep, Identity identity, Say say, const HostSettings& settings);

    void serve(Clock at) override;
    void wait_for_others(Clock at, int timeout_ms) override;
    void share(Event e, Clock at) override;
    int64_t allowed_until() const override;
    std::string title() const override;
    std::string waiting_for() const override;
    // True while a machine's round trips are timed: the host then answers
    // the network at once rather than once a frame.
    bool joining() const;
    // A room: how many machines are in it or on their way in, watchers too.
    size_t machines() const { return joiners_.size(); }
    void wait_for_traffic(Clock at, int timeout_ms);

private:
    struct Joiner {
        enum class State { Connected, Refused, Timing, Welcomed, Accepted, Live };
        bool watching = false;  // a watcher: it hears the session and never plays in it
        std::string name;
        State state = State::Connected;
        uint8_t number = 0;  // 0 until welcomed
        PeerId peer = 0;
        bool connected = true;
        std::string address;
        int64_t told_frontier = -1;  // the frontier last passed on to the others
        std::vector<std::pair<uint64_t, int64_t>> pings;  // in flight: token, real time sent
        std::vector<int64_t> join_round_trips;
        int64_t join_round_trip = 0;  // what its join was judged by
        std::deque<int64_t> round_trips;  // the latest, while it plays
        int64_t next_ping_real = 0;
        int64_t since_real = 0;  // when it came, or when its state last moved on
        int64_t holding_back_since_real = -1;  // since the host's clock stands at its frontier
        double event_allowance = 0;  // events it may still send at once
        int64_t allowance_real = 0;  // when the allowance was last topped up
    };

    std::vector<PeerId> peers() const override;
    void handle(const TransportEvent& event, Clock at) override;
    void receive(Joiner& j, const Message& m, Clock at);
    Joiner* by_peer(PeerId peer);
    Member* member_of(const Joiner& j);
    bool hears_the_session(const Joiner& j) const;
    void send_to_session(const Message& m, const Joiner* except = nullptr);

    void take_hello(Joiner& j, const Message& hello, Clock at);
    void take_pong(Joiner& j, const Message& pong, Clock at);
    void take_sound(Joiner& j, const Message& sound, Clock at);
    void take_ready(Joiner& j, Clock at);
    bool take_events(Joiner& j, const Message& m, Clock at, std::string& fault);
    bool take_frontier(Joiner& j, const Message& m, std::string& fault);
    void move_on(Joiner& j, Joiner::State state, Clock at);
    bool round_trip_of(Joiner& j, const Message& pong, Clock at, int64_t& round_trip);
    void ping_players(Clock at);
    int64_t link_lead();
    void follow_the_link(Clock at);
    void tell_lead(Clock at);
    void decide_lead(int64_t lead_us, Clock at);
    int64_t latest_promise() const;
    bool is_room() const { return !room_.empty(); }
    // The session's time as the host knows it: its clock, or in a room the
    // furthest any machine has promised, which no clock has passed.
    int64_t session_now(Clock at) const;
    int64_t furthest_promise() const;
    int players() const;
    // Who a joiner must agree with: "the host", or "the room".
    std::string others() const;
    bool holds_back(const Member& m, Clock at) const;
    void take_room_identity(const Message& hello);
    uint8_t free_number() const;
    void send_ping(Joiner& j, Clock at);
    void welcome(Joiner& j, Clock at);
    void refuse(Joiner& j, const std::string& why);
    void disconnect_for(Joiner& j, const std::string& fault, Clock at);
    void tell_dropped(Joiner& j, const std::string& why, Clock at);
    void remind_dropped(PeerId peer, Clock at);
    void drop(Joiner& j, const std::string& why, Clock at);
    void drop_silent(Clock at);
    void drop_slow_handshakes(Clock at);
    void drop_stalled(Clock at);
    void tell_turned_away(Clock at);
    void tell_frontiers(bool promptly, Clock at);
    int64_t clock_to_follow(Clock at) const;
    void run_room_clock(Clock at);
    static int64_t least_round_trip(const Joiner& j);
    void forget_told_frontiers();
    int joining_count(const Joiner* except) const;
    int watcher_count(const Joiner* except) const;
    std::string who(const Joiner& j) const;
    std::string data_difference(const std::vector<FileDigest>& theirs) const;

    std::vector<Joiner> joiners_;
    // Machines the session went on without, whose connections wait for the
    // word to be taken: why, and since when.
    struct Gone {
        std::string why;
        int64_t since_real;
    };
    std::map<PeerId, Gone> dropped_;
    uint64_t next_ping_token_ = 1;
    bool fixed_lead_ = false;
    int expected_ = 1;
    bool clock_started_ = false;
    std::string room_;
    bool room_identity_ = false;  // the room has taken its first machine's
    std::string room_sound_;
    int turned_away_ = 0;
    int64_t turned_away_said_real_ = 0;
    int64_t decided_lead_ = 0;  // the latest lead decided, which may not be in effect yet
    int64_t said_lead_ = -1;
    int64_t lead_said_real_ = 0;
    int64_t link_round_trip_ = 0;  // what the lead is made for: the 95th percentile of round trips
    bool link_timed_ = false;      // every playing machine's round trips timed, not only its join's
    int64_t lead_decided_real_ = 0;
    // A room's clock, for its machines' clocks to follow as a host's: it
    // runs on real time from where the furthest machine's clock stood, and
    // never passes what every machine has promised; -1 before it starts.
    int64_t room_clock_ = -1;
    int64_t room_clock_real_ = 0;
};

}  // namespace net
