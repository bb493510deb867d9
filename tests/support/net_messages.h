// SPDX-License-Identifier: GPL-2.0-or-later
// One message of every kind of the online session, with every field filled:
// the unit tests' round trips and the fuzz target's first inputs.
#pragma once

#include <vector>

#include "platform/net/net_message.h"

namespace kivo_test {

// Builds a fixed list of session messages, one for each type named here, by filling a default
// message and copying it into the vector. Four events are prepared first and shared by the Log and
// Events messages. Fields that a message does not set keep their defaults, and with no randomness
// or clock involved each call returns equal content.
inline std::vector<net::Message> sample_messages()
{
    using T = net::Message::Type;
    auto make = [](T type) {
        net::Message m;
        m.type = type;
        return m;
    };
    net::Event keys;
    keys.time_us = 12345678;
    keys.machine = 2;
    keys.bytes = {0xE0, 0x4B};
    // Copying keeps the time and machine of `keys` and replaces only the bytes, going from two to
    // six, so that byte lists of different lengths stand in one message.
    net::Event pause = keys;
    pause.bytes = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    net::Event ticks;
    ticks.time_us = 12345679;
    ticks.kind = net::Event::Kind::Biostime;
    // The value needs 21 bits, so a 16-bit field would cut it to 0xFFFF.
    ticks.ticks = 0x17FFFF;
    net::Event lead;
    lead.time_us = 12345680;
    lead.kind = net::Event::Kind::Lead;
    lead.machine = net::session_number;
    lead.lead_us = 45000;

    std::vector<net::Message> all;
    net::Message hello = make(T::Hello);
    hello.token = net::protocol_version;
    hello.text = "1.0.0";
    hello.name = "dee";
    hello.watching = true;
    hello.to_room = true;
    hello.room = "kitchen-2";
    hello.settings = "kivo-settings 1\n";
    hello.midnight_ms = 1234;
    hello.lead_us = 60000;
    hello.expect = 3;
    hello.files = {{"data.001", 1234, 0x0123456789ABCDEFull}, {"winning.wav", 20044, 42}};
    all.push_back(hello);
    net::Message refuse = make(T::Refuse);
    refuse.text = "data files differ: data.003";
    all.push_back(refuse);
    for (T t : {T::Ping, T::Pong}) {
        net::Message m = make(t);
        // The top bit is set and all eight bytes differ, so a swapped, truncated or sign-extended
        // token would not compare equal.
        m.token = 0xFEDCBA9876543210ull;
        all.push_back(m);
    }
    net::Message welcome = make(T::Welcome);
    welcome.machine = 3;
    welcome.lead_us = 17000;
    welcome.midnight_ms = 43200000;
    welcome.text = "SOUND.CFG read, the sound started, 10 samples loaded";
    welcome.settings = "kivo settings 1\nworm 1 on 30 32\n";
    welcome.room = "q7h2kz9m4x";
    welcome.machines = {{0, 0, 99999, "bo"}, {1, 5000, 120000, "cai"}};
    all.push_back(welcome);
    for (T t : {T::Log, T::Events}) {
        net::Message m = make(t);
        m.events = {keys, pause, ticks, lead};
        all.push_back(m);
    }
    all.push_back(make(T::LogEnd));
    net::Message frontier = make(T::Frontier);
    // The second entry carries -1, a negative number beside the positive 16999, and both names are
    // empty.
    frontier.machines = {{0, 0, 16999, ""}, {4, 0, -1, ""}};
    frontier.time_us = 4000;
    frontier.round_trip_us = 22000;
    all.push_back(frontier);
    net::Message sound = make(T::Sound);
    sound.text = "no SOUND.CFG read";
    all.push_back(sound);
    net::Message ready = make(T::Ready);
    ready.time_us = 600000000;
    all.push_back(ready);
    net::Message live = make(T::Live);
    live.machine = 5;
    live.time_us = 600017000;
    live.name = "ede";
    all.push_back(live);
    net::Message gone = make(T::Gone);
    gone.machine = 5;
    all.push_back(gone);
    return all;
}

}  // namespace kivo_test
