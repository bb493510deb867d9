// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile machines in a room of a real session server: each joins as an
// honest machine does, with a real hello over ENet, then misbehaves. The
// server disconnects it with a line saying why, and the honest machine
// beside it plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "platform/net/enet_transport.h"
#include "platform/net/joiner_role.h"
#include "platform/net/lockstep.h"
#include "platform/net/net_message.h"
#include "support/kivo_run.h"
#include "support/net_session.h"

namespace {

using kivo_test::Machine;
using kivo_test::monotonic_us;

// Failures, not expectations: how long a case may take at the most.
constexpr int64_t give_up_us = 120000000;

// A machine of a room in this process, on its real clock: it joins, then
// plays as the game's machines do, its clock going as far as the room lets it.
struct RoomMachine {
    RoomMachine(int port, const std::string& room, const std::string& name)
    {
        net::Opened opened = net::Opened::ok;
        transport = net::enet_connect("127.0.0.1", port, server, opened);
        net::Identity id;
        id.name = name;
        id.to_room = true;
        id.room = room;
        id.version = "hostile-test";
        id.files = {{"data.001", 1, 1}};
        id.sound_outcome = [] { return std::string("the sound is off"); };
        id.settings = "kivo-settings 1\n";
        role = std::make_unique<net::JoinerRole>(*transport, lockstep, std::move(id),
                                                 [this](const std::string& line) { said += line + "\n"; }, server,
                                                 "127.0.0.1:" + std::to_string(port));
    }

    void turn()
    {
        const int64_t real = monotonic_us();
        if (handshaking) {
            handshaking = role->handshake_step({0, real}, 0) == net::JoinerRole::Handshake::going;
            started_real = real;
            return;
        }
        // Replaying the session so far, the clock jumps over the waits; at the
        // others' word it waits for them, and the time lost is not made up.
        const int64_t allowed = role->allowed_until();
        int64_t target = real - started_real - lost_us;
        if (role->catching_up() && allowed != net::no_limit) target = std::max(target, allowed);
        now = std::max(now, std::min(target, allowed));
        role->serve({now, real});
        while (lockstep.take_due(now)) {
        }
        if (now >= role->allowed_until()) {
            role->wait_for_others({now, real}, 0);
            lost_us = real - started_real - now;
        }
    }
    bool playing() const
    {
        return !handshaking && role->refusal().empty() && !role->dropped() && role->in_session() && lockstep.live();
    }
    void send(const net::Message& m) const
    {
        transport->send(server, net::encode(m), false);
        transport->flush();
    }

    std::unique_ptr<net::Transport> transport;
    net::PeerId server = 0;
    net::Lockstep lockstep;
    std::unique_ptr<net::JoinerRole> role;
    std::string said;
    bool handshaking = true;
    int64_t started_real = 0;
    int64_t lost_us = 0;
    int64_t now = 0;
};

net::Message frontier_at(const RoomMachine& m, int64_t time_us)
{
    net::Message f;
    f.type = net::Message::Type::Frontier;
    f.time_us = -1;
    f.machines.push_back({m.lockstep.self(), 0, time_us, ""});
    return f;
}

// Turns the honest machine, and the hostile one by `hostile_turn`, until
// `done`; false when that never comes.
bool turn_until(RoomMachine& honest, const std::function<void()>& hostile_turn, const std::function<bool()>& done)
{
    for (const int64_t until = monotonic_us() + give_up_us; monotonic_us() < until;) {
        honest.turn();
        hostile_turn();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct Misdeed {
    const char* name;
    // What the hostile machine does once it plays, turn by turn.
    std::function<void(RoomMachine& hostile)> act;
    const char* logged;
};

class Hostile : public testing::TestWithParam<Misdeed> {};

TEST_P(Hostile, MachineIsDisconnectedAndTheHonestOnePlaysOn)
{
    Machine server = kivo_test::start_server();
    const int port = kivo_test::server_port(server);
    ASSERT_GT(port, 0);
    const auto log = [&] { return kivo_test::read_text(server.dir + "/stdout.txt"); };
    RoomMachine honest(port, "kitchen", "honest"), hostile(port, "kitchen", "hostile");
    ASSERT_TRUE(turn_until(honest, [&] { hostile.turn(); },
                           [&] { return honest.playing() && hostile.playing() && honest.now > 1000000; }))
        << log() << honest.said << hostile.said;
    ASSERT_TRUE(turn_until(honest, [&] { GetParam().act(hostile); },
                           [&] { return log().find(GetParam().logged) != std::string::npos; }))
        << log();
    const int64_t then = honest.now;
    ASSERT_TRUE(turn_until(honest, [] {}, [&] { return honest.now > then + 3000000; }))
        << "the honest machine's clock stood at " << then << ":\n" << log() << honest.said;
    EXPECT_TRUE(honest.playing()) << honest.said;
    EXPECT_NE(log().find("machine 1 (hostile)"), std::string::npos) << log();
    kivo_test::stop_server(server);
    EXPECT_EQ(server.run.status, 0) << server.run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Session, Hostile,
    testing::Values(
        Misdeed{"AFrontierAtTheLargestTime",
                [](RoomMachine& m) { m.send(frontier_at(m, std::numeric_limits<int64_t>::max())); },
                "sent something that is not a KIVO message; disconnected"},
        Misdeed{"AFrontierAMinuteAhead",
                [](RoomMachine& m) { m.send(frontier_at(m, m.lockstep.frontier() + 60000000)); },
                "promised its events further ahead than its clock can be; disconnected"},
        // Only the transport is served: the library's keep-alives go on, the
        // machine's word of how far it has come does not.
        Misdeed{"AFrontierThatNeverMoves",
                [](RoomMachine& m) {
                    net::TransportEvent e;
                    while (m.transport->next(e, 0)) {
                    }
                },
                "held the session back for 2 s; disconnected"},
        // Fifty key changes a turn, each at a time of its own after the
        // machine's word.
        Misdeed{"MoreKeysThanAPlayerCanPress",
                [](RoomMachine& m) {
                    m.turn();
                    net::Message keys;
                    keys.type = net::Message::Type::Events;
                    for (int k = 0; k < 50; ++k) {
                        net::Event e;
                        e.machine = m.lockstep.self();
                        e.time_us = m.lockstep.frontier() + 1 + k;
                        e.bytes = {static_cast<uint8_t>(k % 2 ? 0x9E : 0x1E)};
                        keys.events.push_back(e);
                    }
                    m.send(keys);
                },
                "sent more events than a player can make; disconnected"}),
    [](const testing::TestParamInfo<Misdeed>& param) { return std::string(param.param.name); });

}  // namespace
