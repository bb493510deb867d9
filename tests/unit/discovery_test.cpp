// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of finding a game on the local network: the query and the answer,
// the host's answers and their limits, and the host's port, where both the
// answers and the session's own traffic go.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/files/handles.h"
#include "platform/net/discovery.h"
#include "platform/net/enet_transport.h"

namespace {

namespace discovery = net::discovery;
using Bytes = std::vector<uint8_t>;

// Tests discovery in three layers: the datagrams alone, the answerer fed by hand with a made-up
// time, and the answerer hooked into a listening ENet host on loopback. Queries go to
// Answerer::take, and what comes back is compared with encode_answer of the state expected. The
// fixtures share a status that the answerer reads through a callback, so a test changes it before
// it asks. In the last layer the host's transport has to be served before a reply can arrive.
constexpr uint64_t nonce = 0x0123456789ABCDEF;
constexpr uint32_t lan_ip = 0x0A3A0002;  // 10.58.0.2

discovery::Answer sample_answer()
{
    discovery::Answer a;
    a.nonce = nonce;
    a.name = "alice";
    a.version = "1.0.0";
    a.machines = 3;
    a.takes_more = true;
    return a;
}

bool same(const discovery::Answer& a, const discovery::Answer& b)
{
    return a.nonce == b.nonce && a.name == b.name && a.version == b.version && a.machines == b.machines &&
           a.takes_more == b.takes_more;
}

TEST(Discovery, AQueryAndAnAnswerDecodeToWhatWasSentInDatagramsOfOneSize)
{
    uint64_t back = 0;
    const Bytes query = discovery::encode_query(nonce);
    ASSERT_TRUE(discovery::decode_query(query.data(), query.size(), back));
    EXPECT_EQ(back, nonce);

    discovery::Answer full = sample_answer();
    full.name = std::string(discovery::max_name, 'n');
    full.version = std::string(discovery::max_version, '9');
    full.machines = 6;
    full.takes_more = false;
    for (const discovery::Answer& a : {sample_answer(), full}) {
        const Bytes bytes = discovery::encode_answer(a);
        EXPECT_EQ(bytes.size(), query.size()) << "no answer is larger than its query";
        discovery::Answer decoded;
        ASSERT_TRUE(discovery::decode_answer(bytes.data(), bytes.size(), decoded)) << a.name;
        EXPECT_TRUE(same(decoded, a)) << a.name;
    }
}

TEST(Discovery, ANameKeepsItsFirstTwelvePrintableCharacters)
{
    discovery::Answer a = sample_answer();
    // The escape byte is dropped and does not count, so the twelve kept are "[2Jfront roo"; the
    // tab and the non-ASCII bytes come after the cut.
    a.name = "\x1b[2Jfront room\t\xc3\xa9 player";
    const Bytes bytes = discovery::encode_answer(a);
    discovery::Answer decoded;
    ASSERT_TRUE(discovery::decode_answer(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded.name, "[2Jfront roo");
    EXPECT_EQ(discovery::shown_name(a.name), decoded.name);
    const std::string own = discovery::machine_name();
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(discovery::shown_name(own), own);
}

TEST(Discovery, AnythingButAWholeWellFormedDatagramIsTurnedDown)
{
    const Bytes answer = discovery::encode_answer(sample_answer());
    const Bytes query = discovery::encode_query(nonce);
    auto with = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    // Offsets of the two length bytes. The name's length is at 16 and its twelve characters fill
    // 17 to 28, which puts the version's length at 29.
    constexpr size_t name = 16, version = 29;
    // The offsets fit the sample: "alice" fills 17 to 21, so name + 2 is its second letter and
    // name + 1 + 6 is 23, among the unused bytes behind it. Flag value 3 sets a further bit beside
    // the lowest.
    const struct {
        const char* what;
        Bytes answer;
    } answers[] = {
        {"a byte short", Bytes(answer.begin(), answer.end() - 1)},
        {"a byte more", [&] {
             Bytes b = answer;
             b.push_back(0);
             return b;
         }()},
        {"another magic", with(answer, 0, 'k')},
        {"another format", with(answer, 4, discovery::format_version + 1)},
        {"a query", query},
        {"no machines", with(answer, 14, 0)},
        {"seven machines", with(answer, 14, 7)},
        {"an unknown flag", with(answer, 15, 3)},
        {"no name", with(answer, name, 0)},
        {"a name of 13", with(answer, name, 13)},
        {"a control character in the name", with(answer, name + 2, '\n')},
        {"bytes after the name", with(answer, name + 1 + 6, 'x')},
        {"no version", with(answer, version, 0)},
        {"a version of 35", with(answer, version, 35)},
        {"bytes after the version", with(answer, 63, '1')},
    };
    for (const auto& c : answers) {
        discovery::Answer a;
        EXPECT_FALSE(discovery::decode_answer(c.answer.data(), c.answer.size(), a)) << c.what;
    }
    uint64_t n = 0;
    const Bytes longer_query = [&] {
        Bytes b = query;
        b.push_back(0);
        return b;
    }();
    // A query is held to its exact size, and a stray value at byte 20 is refused rather than
    // ignored.
    for (const Bytes& q : {answer, with(query, 20, 1), longer_query, Bytes(query.begin(), query.end() - 1)})
        EXPECT_FALSE(discovery::decode_query(q.data(), q.size(), n));
}

class DiscoveryAnswers : public testing::Test {
protected:
    discovery::Answer status = sample_answer();
    // The callback reads status when an answer is made, so later changes to it are seen. status is
    // declared first, so it exists before the answerer and outlives it.
    discovery::Answerer answerer{[this] { return status; }};

    // What the host answers a datagram from `ip` at `now_ms`; false when it
    // leaves the datagram to the session.
    bool answers(const Bytes& datagram, uint32_t ip, int64_t now_ms, Bytes& answer, uint16_t port = 40000)
    {
        return answerer.take(datagram.data(), datagram.size(), ip, port, now_ms, answer);
    }
    // How many of `count` queries from `ip` at `now_ms` are answered.
    int answered(int count, uint32_t ip, int64_t now_ms)
    {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            // A new buffer for each query, so an earlier answer cannot be counted for a query that
            // got none.
            Bytes answer;
            answers(discovery::encode_query(nonce + 1), ip, now_ms, answer);
            n += !answer.empty();
        }
        return n;
    }
};

TEST_F(DiscoveryAnswers, AQueryGetsTheSessionsStateWithItsNonceAndNothingElseGetsAnAnswer)
{
    Bytes answer;
    status.machines = 2;
    ASSERT_TRUE(answers(discovery::encode_query(77), lan_ip, 0, answer));
    discovery::Answer expected = status;
    expected.nonce = 77;
    EXPECT_EQ(answer, discovery::encode_answer(expected));

    const Bytes enet_connect = {0x8F, 0xFF, 0x12, 0x34, 0x82, 0xFF, 0x01};
    EXPECT_FALSE(answers(enet_connect, lan_ip, 0, answer)) << "the session's own datagram goes on";
    Bytes longer = discovery::encode_query(78);
    longer.resize(1400);
    for (const Bytes& d : {longer, discovery::encode_answer(expected), Bytes{'K', 'I', 'V', 'O'}}) {
        EXPECT_TRUE(answers(d, lan_ip, 0, answer)) << "taken";
        // The first query filled answer and the test does not clear it, so take has to leave it
        // empty when it answers nothing.
        EXPECT_TRUE(answer.empty()) << "and not answered";
    }
}

TEST_F(DiscoveryAnswers, NoAnswerGoesToAnAddressOfNoMachine)
{
    // Addresses are in host byte order, as lan_ip is. Each of these queries is still taken, so it
    // does not go on to the session.
    const struct {
        const char* what;
        uint32_t ip;
        uint16_t port;
    } cases[] = {{"no address", 0, 40000},
                 {"a multicast group", 0xE0000001, 40000},
                 {"every machine", 0xFFFFFFFF, 40000},
                 {"port 0", lan_ip, 0}};
    for (const auto& c : cases) {
        Bytes answer;
        EXPECT_TRUE(answers(discovery::encode_query(nonce), c.ip, 0, answer, c.port)) << c.what;
        EXPECT_TRUE(answer.empty()) << c.what;
    }
}

TEST_F(DiscoveryAnswers, AnAddressIsAnsweredAFewTimesASecondAndNeverPushesAnotherOut)
{
    EXPECT_EQ(answered(10, lan_ip, 0), 4) << "four at once";
    EXPECT_EQ(answered(1, lan_ip + 1, 0), 1) << "another address has its own";
    // The four were used up at 0 ms; by 250 ms one has come back, so one of three is answered.
    EXPECT_EQ(answered(3, lan_ip, 250), 1) << "then one every 250 ms";
    // 1750 ms at one per 250 ms would make seven, but the allowance stops at four.
    EXPECT_EQ(answered(10, lan_ip, 2000), 4) << "and four at once again after a while";

    // Every place taken by an address whose allowance is still in use: one
    // more address waits until a place is free.
    for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(answered(4, 0x0A000000 + k, 3000), 4);
    // The 32 addresses hold all the places. lan_ip no longer has one: its allowance, spent at 2000
    // ms, was full again after four times 250 ms.
    EXPECT_EQ(answered(1, lan_ip + 2, 3000), 0);
    EXPECT_EQ(answered(1, 0x0A000000, 3000), 0) << "the addresses kept keep their counts";
    // By 4000 ms the 32 allowances have refilled, so the newcomer gets a place.
    EXPECT_EQ(answered(1, lan_ip + 2, 4000), 1);
}

// The host's port on loopback, with the answerer as its hook.
class DiscoveryAtTheHostsPort : public DiscoveryAnswers {
protected:
    // port goes in as 0 and is used afterwards as the port to send to, so enet_listen stores the
    // one it got there. A failed ASSERT here keeps the test body from running on a null transport.
    void SetUp() override
    {
        net::Opened opened = net::Opened::ok;
        transport = net::enet_listen("127.0.0.1", port, opened,
                                     [this](const uint8_t* data, size_t size, uint32_t ip, uint16_t from, Bytes& a) {
                                         // The time stays at 0, so no allowance comes back: an
                                         // address gets at most four answers in a test.
                                         return answerer.take(data, size, ip, from, 0, a);
                                     });
        ASSERT_TRUE(transport);
    }
    // Serves the host's port until the socket has a datagram.
    bool answer_comes(int fd)
    {
        net::TransportEvent ev;
        for (int i = 0; i < 100; ++i) {
            // next does the host's work on the socket, the hook's reply included, so it runs
            // before each look at fd; poll with a timeout of 0 does not wait.
            transport->next(ev, 20);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) return true;
        }
        return false;
    }
    int port = 0;
    // As a member of the derived class it is destroyed before the base's answerer, which the hook
    // uses.
    std::unique_ptr<net::Transport> transport;
};

TEST_F(DiscoveryAtTheHostsPort, AnswersQueriesFromTheSessionsSocketAndStillTakesMachines)
{
    const handles::Descriptor fd(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const Bytes query = discovery::encode_query(nonce);
    ASSERT_EQ(sendto(fd.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(query.size()));
    ASSERT_TRUE(answer_comes(fd.get()));
    uint8_t got[128];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = recvfrom(fd.get(), got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    EXPECT_EQ(ntohs(from.sin_port), port) << "from the port the session listens on";
    // A failed recvfrom gives -1; taken as 0 it makes an empty vector that fails the comparison,
    // not a range that ends before it begins.
    EXPECT_EQ(Bytes(got, got + std::max<ssize_t>(n, 0)), discovery::encode_answer(sample_answer()));

    ASSERT_EQ(enet_initialize(), 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    enet_host_connect(client, &address, 1, 0);
    net::TransportEvent ev;
    bool connected = false;
    // Connecting takes packets both ways, so client and host are served in turn. The && keeps ev
    // from being read when next brought nothing.
    for (int i = 0; i < 100 && !connected; ++i) {
        ENetEvent client_event;
        enet_host_service(client, &client_event, 10);
        connected = transport->next(ev, 10) && ev.kind == net::TransportEvent::Kind::Connected;
    }
    EXPECT_TRUE(connected) << "a machine still connects";
    enet_host_destroy(client);
    enet_deinitialize();
}

}  // namespace
