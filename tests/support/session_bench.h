// SPDX-License-Identifier: GPL-2.0-or-later
// Machines of an online session in this process, over the loopback network,
// each with its own program clock, played in turns on one test clock: the
// session's rules without processes, sockets or real sleeps.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/host_role.h"
#include "platform/net/joiner_role.h"
#include "platform/net/lockstep.h"
#include "platform/net/loopback.h"

namespace kivo_test {

// An event as a machine's game got it: at which program time, from which
// machine, what.
struct Delivered {
    int64_t time_us;
    uint8_t machine;
    std::vector<uint8_t> bytes;
    bool operator==(const Delivered&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Delivered& d);

struct BenchMachine {
    net::Lockstep lockstep;
    std::unique_ptr<net::Transport> transport;
    std::unique_ptr<net::Role> role;
    net::JoinerRole* joiner = nullptr;
    int64_t now_us = 0;
    bool running = true;  // false: stopped, as a killed program
    bool handshaking = false;
    bool is_room = false;  // a room of a session server: no game, no clock
    int pace = 1;  // takes a turn every `pace` ms of the test clock: a slower machine
    // On real time, as a window run is: its clock follows the test clock,
    // less the real time it lost (waiting for the others, stalled), and a
    // joiner steers it towards the host's. Else its clock moves on every turn
    // that the others let it.
    bool real_time = false;
    int64_t lost_us = 0;
    int64_t steered_real_us = 0;
    bool turned_down = false;
    std::vector<Delivered> got;
    std::vector<std::string> lines;  // what it said on its console
    // Key events still to make: (program time, bytes).
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> keys;
    std::string sound = "SOUND.CFG read, the sound started, 10 samples loaded";
};

class SessionBench {
public:
    // The host, machine 0, with the lead given (0: from the round trips),
    // whose clock starts once `expect` machines in all are in.
    explicit SessionBench(int expect = 1, int64_t lead_us = 0);
    // With `settings.room`, a room of a session server in place of the host:
    // every player joins it, and `host()` is the room, which plays no game.
    explicit SessionBench(const net::HostSettings& settings);
    ~SessionBench();

    // A machine that joins; its handshake runs as the bench plays. Its data,
    // version and sound start-up may differ from the host's.
    BenchMachine& join(const std::vector<net::FileDigest>& files, const std::string& version = "1.0.0",
                       const std::string& sound = "");
    // A machine that joins to watch.
    BenchMachine& watch();
    // A machine that takes a room for a machine's session, or the other way round.
    BenchMachine& join_the_other_kind();
    BenchMachine& host() { return *machines_.front(); }
    BenchMachine& machine(size_t k) { return *machines_[k]; }

    // Plays every running machine, a millisecond of the test clock a turn,
    // until each of them has come to program time `t_us` or was turned down
    // (then `turned_down` says so); false when they got stuck.
    bool play_until(int64_t t_us);
    // Plays every running machine for `ms` milliseconds of the test clock.
    void play_for_ms(int64_t ms);
    // The machine leaves as a program that is closed does: it says goodbye.
    void leave(BenchMachine& m);
    // Stops the machine as a killed program stops: it goes silent.
    void kill(BenchMachine& m) { m.running = false; }
    // Every unreliable message (the words of how far machines have come, the
    // timing of round trips) is lost from now on, or again delivered.
    void lose_unreliable(bool lose) { network_.lose_unreliable(lose); }

    static std::vector<net::FileDigest> data();
    // The test clock: milliseconds played so far.
    int64_t test_clock_ms() const { return network_.now_ms(); }

private:
    BenchMachine& join_as(const std::vector<net::FileDigest>& files, const std::string& version,
                          const std::string& sound, bool watching, bool to_room);
    void turn(BenchMachine& m);
    bool time_has_come(BenchMachine& m) const;
    void lose_waited_time(BenchMachine& m) const;
    std::string room_;
    net::Clock clock_of(const BenchMachine& m) const;

    net::LoopbackNetwork network_;
    std::vector<std::unique_ptr<BenchMachine>> machines_;
};

}  // namespace kivo_test
