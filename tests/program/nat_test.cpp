// SPDX-License-Identifier: GPL-2.0-or-later
// Online play through a session server between machines behind NATs: two
// homes, each a machine behind a router that masquerades, and the server on
// the network between the routers. Both homes use the same private
// addresses, so that no machine can reach the other's but through the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kivo_run.h"
#include "support/namespaces.h"
#include "support/net_session.h"

namespace {

using kivo_test::Machine;
using kivo_test::MachineSetup;
using kivo_test::Script;
using kivo_test::worm_keys;

constexpr const char* server_address = "10.59.0.1";

class BehindNat : public testing::Test {
protected:
    void SetUp() override
    {
        const bool made = spaces.make("net") &&
                          spaces.ip({"-n", spaces.name("net"), "link", "add", "bridge", "type", "bridge"}) &&
                          spaces.ip({"-n", spaces.name("net"), "link", "set", "bridge", "up"}) &&
                          on_the_net("server", std::string(server_address) + "/24") && home("a", 2) && home("b", 3);
        if (!made) GTEST_SKIP() << "no network namespaces or nftables here: " << spaces.error();
    }

    // A namespace on the network between the homes, at `address`.
    bool on_the_net(const std::string& what, const std::string& address)
    {
        return spaces.make(what) && spaces.cable(what, "wan", address, "net", what, "") &&
               spaces.ip({"-n", spaces.name("net"), "link", "set", what, "master", "bridge"});
    }

    // A home: its router at 10.59.0.N on the network, masquerading the
    // home's 192.168.7.0/24, and the machine at 192.168.7.2 behind it.
    bool home(const std::string& h, int n)
    {
        const std::string router = "router-" + h, machine = "home-" + h;
        return on_the_net(router, "10.59.0." + std::to_string(n) + "/24") && spaces.make(machine) &&
               spaces.cable(router, "lan", "192.168.7.1/24", machine, "eth0", "192.168.7.2/24") &&
               spaces.run(machine, {"ip", "route", "add", "default", "via", "192.168.7.1"}) &&
               spaces.run(router, {"sh", "-c", "echo 1 > /proc/sys/net/ipv4/ip_forward"}) &&
               spaces.run(router, {"nft", "add", "table", "ip", "nat"}) &&
               spaces.run(router, {"nft", "add", "chain", "ip", "nat", "out",
                                   "{ type nat hook postrouting priority 100; }"}) &&
               spaces.run(router, {"nft", "add", "rule", "ip", "nat", "out", "oifname", "wan", "masquerade"});
    }

    kivo_test::Namespaces spaces;
};

TEST_F(BehindNat, TwoHomesPlayAMatchThroughTheServer)
{
    Machine public_server = kivo_test::start_server(std::string(server_address) + ":5486", spaces.runner("server"));
    ASSERT_EQ(kivo_test::server_port(public_server), 5486) << kivo_test::read_text(public_server.dir + "/stderr.txt");
    Script a, b;
    a.start_match(2);
    a.at(14000).press(worm_keys[0][0], 0).release(worm_keys[0][0], 450);
    b.at(14500).press(worm_keys[1][1], 0).release(worm_keys[1][1], 450);
    for (Script* s : {&a, &b}) s->at(16000).shot("a", 0).at(17000).close(0);
    const std::string room = std::string(server_address) + "/living-room";
    MachineSetup first, second;
    first.under = spaces.runner("home-a");
    first.args = {"--join", room, "--expect", "2"};
    second.under = spaces.runner("home-b");
    second.args = {"--join", room};
    Machine ma = kivo_test::start_machine(a.text(), first);
    Machine mb = kivo_test::start_machine(b.text(), second);
    kivo_test::finish(ma);
    kivo_test::finish(mb);
    kivo_test::stop_server(public_server);
    ASSERT_EQ(ma.run.status, 0) << ma.run.err;
    ASSERT_EQ(mb.run.status, 0) << mb.run.err;
    const std::string shot = kivo_test::read_text(ma.dir + "/shots/a.png");
    EXPECT_FALSE(shot.empty());
    EXPECT_TRUE(shot == kivo_test::read_text(mb.dir + "/shots/a.png")) << "the same picture in both homes";
    // The server saw the routers, never the homes' own addresses.
    for (const char* router : {"from 10.59.0.2:", "from 10.59.0.3:"})
        EXPECT_NE(public_server.run.out.find(router), std::string::npos) << public_server.run.out;
    EXPECT_EQ(public_server.run.out.find("192.168."), std::string::npos) << public_server.run.out;
}

}  // namespace
