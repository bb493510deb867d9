// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of finding a game on the local network, with machines in network
// namespaces joined by a bridge.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/net/discovery.h"
#include "support/kivo_run.h"
#include "support/namespaces.h"
#include "support/net_session.h"

namespace {

using kivo_test::Machine;
using kivo_test::MachineSetup;
using kivo_test::Script;
using kivo_test::worm_keys;

// How a machine is cabled: on the bridge with a default route and its
// network's broadcast address; without one of them, so that a search
// reaches the network only the other way; or off the bridge.
enum class Cable { full, no_route, no_broadcast_address, off_the_bridge };

// A local network of namespaces: a switch, a bridge in it, and machines at
// 10.58.0.N/24 each on a cable into the switch.
class Lan {
public:
    Lan()
    {
        if (spaces_.make("switch"))
            spaces_.ip({"-n", spaces_.name("switch"), "link", "add", "bridge", "type", "bridge"}) &&
                spaces_.ip({"-n", spaces_.name("switch"), "link", "set", "bridge", "up"});
    }

    // Why the network could not be made; empty when it stands.
    const std::string& error() const { return spaces_.error(); }

    // Machine n: the command that runs a program on it.
    std::vector<std::string> machine(int n, Cable cable = Cable::full)
    {
        const std::string m = "m" + std::to_string(n), ns = spaces_.name(m), sw = spaces_.name("switch");
        std::vector<std::string> address = {"-n", ns, "addr", "add", "10.58.0." + std::to_string(n) + "/24"};
        if (cable != Cable::no_broadcast_address) address.insert(address.end(), {"broadcast", "+"});
        address.insert(address.end(), {"dev", "eth0"});
        const bool made = spaces_.make(m) && spaces_.cable(m, "eth0", "", "switch", m, "") && spaces_.ip(address) &&
                          (cable == Cable::no_route || spaces_.ip({"-n", ns, "route", "add", "default", "dev", "eth0"})) &&
                          (cable == Cable::off_the_bridge || spaces_.ip({"-n", sw, "link", "set", m, "master", "bridge"}));
        EXPECT_TRUE(made) << spaces_.error();
        return spaces_.runner(m);
    }

    static std::string address(int n) { return "10.58.0." + std::to_string(n) + ":5486"; }

private:
    kivo_test::Namespaces spaces_;
};

class Discovery : public testing::Test {
protected:
    void SetUp() override
    {
        if (!lan.error().empty()) GTEST_SKIP() << "no network namespaces here: " << lan.error();
    }
    Lan lan;
};

MachineSetup on(std::vector<std::string> machine, std::vector<std::string> args)
{
    MachineSetup setup;
    setup.under = std::move(machine);
    setup.args = std::move(args);
    return setup;
}

// A host named `name` whose clock waits for `expect` machines in all, until
// it is ended.
Machine waiting_host(std::vector<std::string> machine, int expect, const std::string& name)
{
    Machine host = kivo_test::start_machine(
        "60000 close\n", on(std::move(machine), {"--host", "--expect", std::to_string(expect), "--name", name}));
    EXPECT_TRUE(kivo_test::wait_for_error_line(host, "hosting on")) << kivo_test::read_text(host.dir + "/stderr.txt");
    return host;
}

void end(std::vector<Machine*> machines)
{
    for (Machine* m : machines) kill(m->pid, SIGTERM);
    for (Machine* m : machines) kivo_test::finish(*m);
}

TEST_F(Discovery, TheOnlyHostFoundIsJoinedAndBothSeeTheSameMatch)
{
    Script host, joiner;
    host.start_match(2);
    joiner.at(14000).press(worm_keys[1][0], 0).release(worm_keys[1][0], 450);
    for (Script* s : {&host, &joiner}) s->at(16000).shot("a", 0).at(17000).close(0);
    Machine h = kivo_test::start_machine(host.text(), on(lan.machine(1), {"--host", "--expect", "2", "--name", "den"}));
    ASSERT_TRUE(kivo_test::wait_for_error_line(h, "hosting on"));
    // Only the broadcast to every network reaches the host.
    Machine j = kivo_test::start_machine(joiner.text(), on(lan.machine(2, Cable::no_broadcast_address), {"--join"}));
    kivo_test::finish(j);
    if (j.run.status != 0) kill(h.pid, SIGTERM);
    kivo_test::finish(h);
    ASSERT_EQ(j.run.status, 0) << j.run.err;
    EXPECT_NE(j.run.err.find("found den at " + Lan::address(1) + ", 1 machine"),
              std::string::npos)
        << j.run.err;
    EXPECT_NE(j.run.err.find("joined the session at " + Lan::address(1)), std::string::npos) << j.run.err;
    const std::string shot = kivo_test::read_text(h.dir + "/shots/a.png");
    EXPECT_FALSE(shot.empty()) << h.run.err;
    EXPECT_TRUE(shot == kivo_test::read_text(j.dir + "/shots/a.png")) << "the same picture on both";
}

TEST_F(Discovery, SeveralHostsAreListedWithTheirMachinesForThePlayerToChoose)
{
    Machine first = waiting_host(lan.machine(1), 3, "den");
    Machine second = waiting_host(lan.machine(2), 2, "front room");
    Machine in_first = kivo_test::start_machine("60000 close\n", on(lan.machine(4), {"--join", "10.58.0.1"}));
    ASSERT_TRUE(kivo_test::wait_for_error_line(in_first, "joined the session"));
    // Only the broadcast to its own network reaches the hosts.
    Machine looking = kivo_test::start_machine("60000 close\n", on(lan.machine(3, Cable::no_route), {"--join"}));
    kivo_test::finish(looking);
    end({&first, &second, &in_first});

    EXPECT_EQ(looking.run.status, 2) << looking.run.err;
    for (const std::string& line :
         {std::string("found 2 KIVO hosts on the local network (UDP port 5486); join one with --join ADDR:PORT:\n"),
          "  den at " + Lan::address(1) + ", 2 machines\n", "  front room at " + Lan::address(2) + ", 1 machine\n"})
        EXPECT_NE(looking.run.err.find(line), std::string::npos) << line << "\n" << looking.run.err;
    EXPECT_EQ(looking.run.err.find("joined"), std::string::npos) << looking.run.err;
}

TEST_F(Discovery, AHostOffTheBridgeIsNotFound)
{
    Machine far = waiting_host(lan.machine(9, Cable::off_the_bridge), 2, "far");
    Machine looking = kivo_test::start_machine("60000 close\n", on(lan.machine(1), {"--join"}));
    kivo_test::finish(looking);
    end({&far});
    EXPECT_EQ(looking.run.status, 1) << looking.run.err;
    EXPECT_NE(looking.run.err.find("kivo: found no KIVO host on the local network (UDP port 5486)\n"),
              std::string::npos)
        << looking.run.err;
}

}  // namespace
