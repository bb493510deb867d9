// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the online session's messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/net_message.h"
#include "support/net_messages.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool decodes(const Bytes& bytes)
{
    // The decoded message is dropped; the tests below need only the verdict.
    net::Message m;
    return net::decode(bytes.data(), bytes.size(), m);
}

TEST(NetMessage, EveryKindEncodesAndDecodesToItself)
{
    for (const net::Message& m : kivo_test::sample_messages()) {
        const Bytes bytes = net::encode(m);
        net::Message back;
        ASSERT_TRUE(net::decode(bytes.data(), bytes.size(), back)) << "type " << int(m.type);
        // Encoding the decoded message again compares all encoded fields at once, with no
        // comparison written for each kind.
        EXPECT_EQ(net::encode(back), bytes) << "type " << int(m.type);
    }
}

TEST(NetMessage, CutShortOrLengthenedMessagesAreTurnedDown)
{
    for (const net::Message& m : kivo_test::sample_messages()) {
        const Bytes bytes = net::encode(m);
        // Starts at 0, so the empty message is tried as well. With the added byte below, this
        // means a message must be exactly as long as its content says.
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(decodes(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n))))
                << "type " << int(m.type) << " cut to " << n;
        Bytes longer = bytes;
        longer.push_back(0);
        EXPECT_FALSE(decodes(longer)) << "type " << int(m.type) << " with a byte more";
    }
}

// Field values that no machine sends, each in an otherwise good message.
TEST(NetMessage, FieldsOutOfBoundsAreTurnedDown)
{
    // Builds a message with one event that is good apart from the arguments. A key byte and a time
    // of 5 give a valid one, whose encoded bytes the cases below then alter in place.
    auto events = [](std::vector<uint8_t> key_bytes, int64_t time) {
        net::Message m;
        m.type = net::Message::Type::Events;
        net::Event e;
        e.time_us = time;
        e.bytes = std::move(key_bytes);
        m.events = {e};
        return net::encode(m);
    };
    Bytes unknown_kind = events({0x1E}, 5);
    // Before the kind come the message type (1 byte), the event count (2), the time (8) and the
    // machine (1), so the kind is byte 12.
    unknown_kind[1 + 2 + 8 + 1] = 7;
    Bytes too_many_events = events({0x1E}, 5);
    // Sets the two count bytes to 65535 while a single event follows.
    too_many_events[1] = 0xFF, too_many_events[2] = 0xFF;
    Bytes long_text = net::encode(kivo_test::sample_messages()[1]);
    // In this sample the text's length comes straight after the type byte.
    long_text[1] = 0xFF, long_text[2] = 0xFF;
    auto frontier = [](uint8_t machine, int64_t at) {
        net::Message m;
        m.type = net::Message::Type::Frontier;
        m.machines = {{machine, 0, at, ""}};
        return net::encode(m);
    };
    // A lead change is an event sent under session_number instead of a player's machine number.
    auto lead = [](uint32_t us) {
        net::Message m;
        m.type = net::Message::Type::Events;
        net::Event e;
        e.kind = net::Event::Kind::Lead;
        e.machine = net::session_number;
        e.lead_us = us;
        m.events = {e};
        return net::encode(m);
    };
    net::Message welcome = kivo_test::sample_messages()[4];
    // Times of day run from 0 to ms_per_day - 1, so this is the first value past the end. Several
    // cases below also sit one step beyond their limit, as with max_session_us + 1.
    welcome.midnight_ms = net::ms_per_day;
    // The message types are built by code that does not refuse bad values, so encode can produce
    // most of these. Those it cannot express, such as a wrong count, are made by changing the
    // bytes.
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no type", {}},
        {"an unknown type", {0x63}},
        {"a key event of no bytes", events({}, 5)},
        {"a key event of nine bytes", events(Bytes(9, 0x1E), 5)},
        {"an event before the program started", events({0x1E}, -1)},
        {"an event of an unknown kind", unknown_kind},
        {"more events than a message may carry", too_many_events},
        {"a text longer than its bound", long_text},
        {"a hello without the game's name", {1, 'K', 'I', 'V', 'X', 1, 0, 0, 0, 0, 0}},
        {"an event of a seventh machine", [&] {
             Bytes b = events({0x1E}, 5);
             // Byte 11 is the event's machine. Numbers start at 0, so 6 would be the seventh.
             b[1 + 2 + 8] = 6;
             return b;
         }()},
        {"an event later than any session lasts", events({0x1E}, net::max_session_us + 1)},
        {"a frontier later than any session lasts", frontier(1, INT64_MAX)},
        {"a frontier before the start", frontier(1, -2)},
        {"a frontier of an eighth machine", frontier(7, 100)},
        {"a frontier sent before the clock started", [] {
             net::Message m = kivo_test::sample_messages()[8];
             m.time_us = -2;
             return net::encode(m);
         }()},
        {"a frontier sent at a time later than any session lasts", [] {
             net::Message m = kivo_test::sample_messages()[8];
             m.time_us = net::max_session_us + 1;
             return net::encode(m);
         }()},
        {"a round trip longer than any that is timed", [] {
             net::Message m = kivo_test::sample_messages()[8];
             m.round_trip_us = net::max_round_trip_us + 1;
             return net::encode(m);
         }()},
        {"a lead longer than half a second", lead(net::max_lead_us + 1)},
        {"no lead at all", lead(0)},
        {"a clock origin past midnight", net::encode(welcome)},
        {"a name longer than twelve", [] {
             net::Message hello = kivo_test::sample_messages()[0];
             hello.name = "bo";
             Bytes b = net::encode(hello);
             // The name's length follows the type (1 byte), the four letters of the game's name,
             // the version (2), the text's length (2) and the text. With "1.0.0" as the text that
             // is byte 14, low byte first.
             b[1 + 4 + 2 + 2 + hello.text.size()] = 13;  // its length
             // Eleven more letters go in behind the two length bytes and "bo", making the thirteen
             // announced. Length and content agree, so the bound of twelve is what refuses the
             // message.
             b.insert(b.begin() + 1 + 4 + 2 + 2 + static_cast<long>(hello.text.size()) + 2 + 2, 11, 'o');
             return b;
         }()},
        {"a room name of another alphabet", [] {
             net::Message hello = kivo_test::sample_messages()[0];
             hello.room = "kitchen/2";
             return net::encode(hello);
         }()},
        {"a room for a machine that does not join one", [] {
             net::Message hello = kivo_test::sample_messages()[0];
             // The sample still carries its room name, which contradicts the cleared flag.
             hello.to_room = false;
             return net::encode(hello);
         }()},
        {"a room's first machine that waits for seven", [] {
             net::Message hello = kivo_test::sample_messages()[0];
             hello.expect = 7;
             return net::encode(hello);
         }()},
        {"a room's first machine that asks for a lead of an hour", [] {
             net::Message hello = kivo_test::sample_messages()[0];
             // An hour in microseconds still fits 32 bits, so the value arrives whole and is
             // refused for its size.
             hello.lead_us = 3600000000u;
             return net::encode(hello);
         }()},
        {"a name that cannot be printed", [] {
             net::Message live = kivo_test::sample_messages()[11];
             // The last character is Escape, a control code.
             live.name = "bo\x1b";
             return net::encode(live);
         }()},
    };
    for (const auto& c : cases) EXPECT_FALSE(decodes(c.bytes)) << c.what;
}

TEST(NetMessage, AHelloOfAnotherProtocolStillSaysWhichVersionSentIt)
{
    net::Message hello = kivo_test::sample_messages()[0];
    // In a hello the token field carries the protocol version.
    hello.token = net::protocol_version + 1;
    Bytes bytes = net::encode(hello);
    // Extra bytes are refused in a message of this protocol, but here the decoder must stop after
    // the version and text. Otherwise the receiver could not tell the player which version the
    // other side runs.
    bytes.insert(bytes.end(), {1, 2, 3});  // whatever a later protocol adds
    net::Message back;
    ASSERT_TRUE(net::decode(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.token, net::protocol_version + 1);
    EXPECT_EQ(back.text, "1.0.0");
}

// Addresses as players write them for --host, --join and --listen, and the
// link a browser opens.
TEST(NetAddress, WhatAPlayerWritesIsReadAsMeant)
{
    // rooms says whether a room may follow the address, and valid whether the text is accepted at
    // all; meant counts only for accepted ones.
    struct Case {
        const char* text;
        bool rooms;
        bool valid;
        net::Address meant;
    };
    // Port 5486 stands in wherever none is written, even for an https link. A trailing slash asks
    // for a room without naming it, so to_room is true and room empty. With more than one colon
    // and no brackets the text is taken as a bare IPv6 host, so a port after such a host needs
    // brackets.
    const Case cases[] = {
        {"", false, true, {"", 5486, false, ""}},
        {"6000", false, true, {"", 6000, false, ""}},
        {"127.0.0.1:0", false, true, {"127.0.0.1", 0, false, ""}},
        {"example.org", true, true, {"example.org", 5486, false, ""}},
        {"example.org/kitchen", true, true, {"example.org", 5486, true, "kitchen"}},
        {"example.org:7000/", true, true, {"example.org", 7000, true, ""}},
        {"http://example.org:7000/#kitchen", true, true, {"example.org", 7000, true, "kitchen"}},
        {"https://example.org/#kitchen", true, true, {"example.org", 5486, true, "kitchen"}},
        {"example.org/kitchen", false, false, {}},
        {"/kitchen", true, false, {}},
        {"6000/kitchen", true, false, {}},
        {"example.org/kit chen", true, false, {}},
        {"example.org/kitchen/2", true, false, {}},
        {"example.org:99999", false, false, {}},
        {"example.org:", false, false, {}},
        {"example.org:7x", false, false, {}},
        {"fe80::1", false, true, {"fe80::1", 5486, false, ""}},
        {"[::1]:6000", false, true, {"::1", 6000, false, ""}},
        {"[::1]:6000/kitchen", false, false, {}},
        {"::1", true, true, {"::1", 5486, false, ""}},
        {"[::1]:7000", true, true, {"::1", 7000, false, ""}},
        {"[::1]/kitchen", true, true, {"::1", 5486, true, "kitchen"}},
        {"[2001:db8::5]:7000/", true, true, {"2001:db8::5", 7000, true, ""}},
        {"http://[::1]:7000/#kitchen", true, true, {"::1", 7000, true, "kitchen"}},
        {"[::1", true, false, {}},
        {"[::1]7000", true, false, {}},
        {"[example.org]:7000", true, false, {}},
        {"[::1]:70000", true, false, {}},
    };
    for (const Case& c : cases) {
        net::Address got;
        ASSERT_EQ(net::parse_address(c.text, c.rooms, got), c.valid) << c.text;
        // After a refusal the contents of got are left unchecked.
        if (!c.valid) continue;
        EXPECT_EQ(got.host, c.meant.host) << c.text;
        EXPECT_EQ(got.port, c.meant.port) << c.text;
        EXPECT_EQ(got.to_room, c.meant.to_room) << c.text;
        EXPECT_EQ(got.room, c.meant.room) << c.text;
    }
    // An IPv6 host gets its brackets back, since otherwise the port would read as one more group
    // of the address.
    EXPECT_EQ(net::host_and_port({"::1", 7000, false, ""}), "[::1]:7000");
    EXPECT_EQ(net::room_link("example.org:7000", "kitchen"),
              "kivo --join example.org:7000/kitchen or http://example.org:7000/#kitchen");
}

}  // namespace
