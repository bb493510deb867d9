// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the session server's rooms on the in-process network: which room
// a connection goes to, and what the server turns away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/joiner_role.h"
#include "platform/net/lockstep.h"
#include "platform/net/loopback.h"
#include "platform/net/net_message.h"
#include "server/rooms.h"
#include "support/net_messages.h"

namespace {

// The bench's clock, the players' clocks and the spans given to pass() are all in microseconds.
constexpr int64_t second_us = 1000000;

// A machine's end of a connection to the server, that says what it is told.
struct Caller {
    std::unique_ptr<net::Transport> transport;
    net::PeerId server = 0;

    void say(const net::Message& m) { transport->send(server, net::encode(m), true); }
    void say_bytes(const std::vector<uint8_t>& bytes) { transport->send(server, bytes, true); }
    // What came back: the text of a refusal, "" for none.
    std::string refusal()
    {
        net::TransportEvent e;
        std::string refused;
        while (transport->next(e, 0)) {
            net::Message m;
            if (e.kind == net::TransportEvent::Kind::Received && net::decode(e.bytes.data(), e.bytes.size(), m) &&
                m.type == net::Message::Type::Refuse)
                refused = m.text;
        }
        return refused;
    }
    bool cut_off() const { return !transport->connected(server); }
};

// A machine of the game in a room: it answers the room and its clock goes on
// as far as the room lets it.
struct Player {
    std::unique_ptr<net::Transport> transport;
    net::Lockstep lockstep;
    std::unique_ptr<net::JoinerRole> role;
    bool handshaking = true;
    int64_t now_us = 0;

    // One step of the machine at the server's time. While the handshake goes on a turn does
    // nothing else, and the turn that ends it returns too, so the game's clock first moves on the
    // turn after.
    void turn(int64_t real_us)
    {
        const net::Clock at{now_us, real_us};
        if (handshaking) {
            handshaking = role->handshake_step(at, 0) == net::JoinerRole::Handshake::going;
            return;
        }
        role->serve(at);
        // The clock follows real time but stops where the room's permission ends, and it never
        // runs back. From 1.0 s, with real time at 1.2 s and leave until 1.1 s, it goes to 1.1 s;
        // if the leave were then 0.9 s it would stay at 1.1 s.
        now_us = std::max(now_us, std::min(real_us, role->allowed_until()));
    }
    // A handshake also ends when the machine is refused, so its end alone does not mean that the
    // machine is playing.
    bool playing() const { return !handshaking && role->refusal().empty() && !role->dropped() && role->in_session(); }
};

class RoomsBench {
public:
    // The members are built in the order they are declared: the log before the rooms that write to
    // it, the network before the transport, and the transport before the rooms. They go in
    // reverse, so callers and players are gone before the rooms and the network they use.
    explicit RoomsBench(server::Limits limits = {})
        : transport_(network_.listen("server")),
          rooms_(*transport_, limits, [this](const std::string& line) { log += line + "\n"; })
    {
    }

    // Connects and serves once, so that the server has met the newcomer before it says anything.
    // The reference stays good when more callers come, because the vector holds pointers and only
    // those move when it grows.
    Caller& call()
    {
        auto c = std::make_unique<Caller>();
        c->transport = network_.connect("server", c->server);
        callers_.push_back(std::move(c));
        serve();
        return *callers_.back();
    }
    // A hello of a room's machine, as the game's machines send it.
    static net::Message hello(const std::string& room)
    {
        net::Message m = kivo_test::sample_messages()[0];
        m.watching = false;
        m.to_room = true;
        m.room = room;
        return m;
    }
    // Only sets the machine up: its handshake starts with the next serve() or pass(). Its version
    // and files are taken from the same hello that join() sends, so both kinds of machine present
    // themselves alike.
    Player& play(const std::string& room)
    {
        auto p = std::make_unique<Player>();
        net::PeerId server = 0;
        p->transport = network_.connect("server", server);
        const net::Message h = hello(room);
        net::Identity identity;
        identity.name = "bo";
        identity.to_room = true;
        identity.room = room;
        identity.version = h.text;
        identity.files = h.files;
        identity.sound_outcome = [] { return std::string("sounds set up"); };
        // The role works with this Player's own transport and lockstep. Both are declared before
        // it, so they outlive it, and the Player lies on the heap, so they keep their place when
        // its pointer moves into players_.
        p->role = std::make_unique<net::JoinerRole>(*p->transport, p->lockstep, identity,
                                                    [](const std::string&) {}, server, "server");
        players_.push_back(std::move(p));
        return *players_.back();
    }
    // call() has already served the bare connection; the second serve() is the one in which the
    // server reads the hello and places or refuses it.
    Caller& join(const std::string& room)
    {
        Caller& c = call();
        c.say(hello(room));
        serve();
        return c;
    }
    void serve()
    {
        rooms_.serve(now_us_, 0);
        for (auto& p : players_) p->turn(now_us_);
    }
    void pass(int64_t us)
    {
        // Time goes on in steps of 100 ms, the network's and the bench's alike, with the server
        // and the players served at each step: one second is ten rounds. A single jump would give
        // the handshakes and the lockstep no turns in between.
        for (int64_t end = now_us_ + us; now_us_ < end; now_us_ += second_us / 10) {
            network_.advance_ms(100);
            serve();
        }
    }
    const server::Rooms& rooms() const { return rooms_; }

    std::string log;

private:
    net::LoopbackNetwork network_;
    std::unique_ptr<net::Transport> transport_;
    server::Rooms rooms_;
    std::vector<std::unique_ptr<Caller>> callers_;
    std::vector<std::unique_ptr<Player>> players_;
    int64_t now_us_ = second_us;
};

TEST(Rooms, EachHelloGoesToItsRoomAndANewRoomIsNamedAnew)
{
    RoomsBench bench;
    Caller& first = bench.join("kitchen");
    bench.join("kitchen");
    bench.join("garden");
    bench.join("");
    bench.join("");
    // The two kitchens share a room, garden is another, and each empty name opens a room of its
    // own: 1 + 1 + 2 = 4 rooms for 5 machines.
    EXPECT_EQ(bench.rooms().count(), 4u) << bench.log;
    EXPECT_EQ(bench.rooms().machines(), 5u);
    EXPECT_EQ(first.refusal(), "");
    EXPECT_NE(bench.log.find("room ki... opened"), std::string::npos) << bench.log;
    EXPECT_EQ(bench.log.find("kitchen"), std::string::npos) << "a room's name is its key:\n" << bench.log;
}

TEST(Rooms, WhatIsNoRoomsHelloIsTurnedAwayAndTheRoomsPlayOn)
{
    server::Limits limits;
    // The player's kitchen, opened before each case acts, counts towards both limits, so a case
    // has two more rooms in that minute and four more in all.
    limits.rooms_per_minute = 3;
    limits.rooms = 5;
    struct Case {
        const char* what;
        Caller& (*act)(RoomsBench& bench);  // the connection turned away
        std::string refusal;  // "" when the connection is cut without a word
        std::string logged;
    };
    const Case cases[] = {
        {"bytes that are no message",
         [](RoomsBench& bench) -> Caller& {
             Caller& c = bench.call();
             c.say_bytes({0xFF, 0x00, 0x13});
             return c;
         },
         "", "sent something that is not a KIVO hello"},
        {"a message that is no hello",
         [](RoomsBench& bench) -> Caller& {
             Caller& c = bench.call();
             c.say(kivo_test::sample_messages()[1]);
             return c;
         },
         "", "sent something that is not a KIVO hello"},
        {"a hello for a machine's session",
         [](RoomsBench& bench) -> Caller& {
             net::Message h = RoomsBench::hello("");
             // The same hello as a room's machine sends but for this flag, so the refusal can only
             // come from it.
             h.to_room = false;
             Caller& c = bench.call();
             c.say(h);
             return c;
         },
         "this is a session server: join one of its rooms with --join SERVER/ROOM", ""},
        {"a fourth room from one address in a minute",
         [](RoomsBench& bench) -> Caller& {
             // With the player's kitchen, a and b make the three rooms allowed in a minute; c is
             // the fourth and the one turned away.
             bench.join("a");
             bench.join("b");
             return bench.join("c");
         },
         "too many rooms opened from this address in a minute", "too many opened from there in a minute"},
        {"a room past the most the server holds",
         [](RoomsBench& bench) -> Caller& {
             bench.join("a");
             bench.join("b");
             // Kitchen, a and b have used up the minute's three rooms. After 61 seconds c and d
             // may open and make five, and e is only the third of the new minute, so it is the
             // limit on all rooms that refuses it.
             bench.pass(61 * second_us);
             bench.join("c");
             bench.join("d");
             return bench.join("e");
         },
         "the server has as many rooms as it takes", "5 rooms open"},
        {"a newcomer that never says hello",
         [](RoomsBench& bench) -> Caller& {
             Caller& c = bench.call();
             // The connection says nothing at all; the wait is what gets it cut off, and without a
             // refusal.
             bench.pass(6 * second_us);
             return c;
         },
         "", ""},
    };
    for (const Case& c : cases) {
        RoomsBench bench(limits);
        Player& player = bench.play("kitchen");
        bench.pass(second_us);
        // The bystander has to be playing before the case acts, or the last check of the loop
        // would say nothing about the harm done to it.
        ASSERT_TRUE(player.playing()) << c.what << ":\n" << bench.log;
        Caller& caller = c.act(bench);
        // call() serves before the caller speaks, so what a case says afterwards is first read
        // here.
        bench.serve();
        EXPECT_EQ(caller.refusal(), c.refusal) << c.what;
        EXPECT_TRUE(caller.cut_off()) << c.what;
        // An empty string is found in any log, so a case whose logged text is "" checks nothing
        // about the log.
        EXPECT_NE(bench.log.find(c.logged), std::string::npos) << c.what << ":\n" << bench.log;
        bench.pass(second_us);
        EXPECT_TRUE(player.playing()) << c.what << ": the other room plays on\n" << bench.log;
    }
}

TEST(Rooms, ARoomNobodyIsInIsClosedAfterTenMinutes)
{
    RoomsBench bench;
    Caller& c = bench.join("kitchen");
    c.transport->disconnect(c.server, false);
    // Nine minutes leave the empty room open. The 61 seconds that follow bring it to ten minutes
    // and one second, just past the limit.
    bench.pass(9 * 60 * second_us);
    EXPECT_EQ(bench.rooms().count(), 1u) << "a room waits for its machines to come back";
    bench.pass(61 * second_us);
    EXPECT_EQ(bench.rooms().count(), 0u);
    EXPECT_NE(bench.log.find("room ki... closed: nobody in it for 10 minutes; 0 rooms"), std::string::npos)
        << bench.log;
}

}  // namespace
