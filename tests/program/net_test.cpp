// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of online play, with real machines on loopback.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kivo_run.h"
#include "support/net_session.h"
#include "support/score_panel.h"
#include "support/screen_text.h"

namespace {

namespace fs = std::filesystem;
using kivo_test::Machine;
using kivo_test::MachineSetup;
using kivo_test::Picture;
using kivo_test::Script;
using kivo_test::worm_keys;

using kivo_test::read_text;

// A picture is taken as the raw bytes of its PNG file, so two machines count as showing the same
// only if their files match byte for byte.
std::string shot_bytes(const std::string& dir, const std::string& name)
{
    return read_text(dir + "/shots/" + name + ".png");
}

// Checks with EXPECT rather than ASSERT, so one differing picture doesn't hide the result of the
// later names. The console errors of `a` are added to the message when its picture is missing.
void expect_same_shots(const Machine& a, const Machine& b, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        // The picture must be there before it is compared: two empty strings are equal, so without
        // the check on `a` two machines that took no picture would pass.
        const std::string shot = shot_bytes(a.dir, name);
        EXPECT_FALSE(shot.empty()) << name << " of " << a.dir << "\n" << a.run.err;
        EXPECT_TRUE(shot == shot_bytes(b.dir, name)) << name << " differs between " << a.dir << " and " << b.dir;
    }
}

// The host, then the joiners once the host listens; the host's script is
// the first. Every machine runs headless unless its setup says otherwise.
std::vector<Machine> start_session(const std::vector<std::string>& scripts, MachineSetup host,
                                   MachineSetup joiner = {})
{
    // The setups are taken by value, so what is added here stays out of the caller's copy. Port 0
    // lets the system pick a free port, which keeps sessions on one computer from colliding.
    host.args.insert(host.args.end(), {"--host", "127.0.0.1:0"});
    std::vector<Machine> machines = {kivo_test::start_machine(scripts[0], host)};
    // The port is known only once the host has bound it, so it has to be asked for before a
    // joiner's arguments can be built.
    const int port = kivo_test::hosting_port(machines[0]);
    joiner.args.insert(joiner.args.end(), {"--join", "127.0.0.1:" + std::to_string(port)});
    // The machine at index k runs script k, and all joiners share one setup. They are started one
    // after the other without waiting for each to get in.
    for (size_t k = 1; k < scripts.size(); ++k) machines.push_back(kivo_test::start_machine(scripts[k], joiner));
    return machines;
}

using kivo_test::match_end_ms;
using kivo_test::match_scripts;
using kivo_test::match_shots;
using kivo_test::steer;

// A record is itself a script, so it can be run again by one machine with no network. That run has
// to give the pictures in `match_shots` and the same console output as the machine that took part
// in the session. The ASSERT leaves only this helper; the calling test goes on.
void expect_a_replay_of_the_record_shows_the_same(const std::string& record, const Machine& machine)
{
    const kivo_test::Run replay = kivo_test::run_kivo(read_text(record));
    ASSERT_EQ(replay.status, 0) << replay.err;
    // This Machine was never started. Only its folder is filled in, because that is where the
    // comparison looks for the pictures.
    Machine replayed;
    replayed.dir = replay.dir;
    expect_same_shots(machine, replayed, match_shots);
    EXPECT_EQ(replay.out, machine.run.out);
}

// The parameter is the number of machines in the session, the host included.
class OnlineMatch : public testing::TestWithParam<int> {};

// Three things are compared: each joiner with the host, the host's final pictures with the rules
// for winning, and the host with a replay of its own record. The joiners need no replay of their
// own, since they were already found equal to the host.
TEST_P(OnlineMatch, EveryMachineSeesTheSameMatchAsAReplayOfTheHostsRecord)
{
    const int count = GetParam();
    const std::vector<std::string> names = match_shots;
    const std::vector<std::string> scripts = match_scripts(count);
    const std::string record = kivo_test::make_temp_dir() + "/host.rec";
    MachineSetup host;
    // The number given to --expect counts the host too: 2 stands for a host and one joiner. Only
    // the host keeps a record here.
    host.args = {"--expect", std::to_string(count), "--record", record};
    std::vector<Machine> machines = start_session(scripts, host);
    // All machines are brought to their end before anything is checked, since the status, the
    // output and the complete pictures are read from finished runs.
    for (Machine& m : machines) kivo_test::finish(m);

    for (const Machine& m : machines) ASSERT_EQ(m.run.status, 0) << m.run.err;
    for (int k = 1; k < count; ++k) {
        expect_same_shots(machines[0], machines[k], names);
        EXPECT_EQ(machines[k].run.out, machines[0].run.out) << "the game's console lines";
    }
    // The two pictures of the end of the match are needed as pixels here, not as file bytes, to
    // read the scores and to compare the winner's band.
    Picture win1, win2;
    ASSERT_TRUE(kivo_test::read_png(machines[0].dir + "/shots/win1.png", win1));
    ASSERT_TRUE(kivo_test::read_png(machines[0].dir + "/shots/win2.png", win2));
    int winner = 0;
    // The search starts from worm 0 and moves on only for a strictly higher score, so on a tie the
    // lowest number stays.
    for (int w = 1; w < count; ++w)
        if (kivo_test::shown_score(win1, w) > kivo_test::shown_score(win1, winner)) winner = w;
    // The score to reach grows with the number of worms: 10 * (2 - 1) = 10 for two machines, 10 *
    // (6 - 1) = 50 for six.
    EXPECT_GE(kivo_test::shown_score(win1, winner), 10 * (count - 1)) << "the match was played to its winner";
    EXPECT_TRUE(kivo_test::band_differs(win1, win2, winner)) << "the winner's colours cycle";
    expect_a_replay_of_the_record_shows_the_same(record, machines[0]);
}

// The test runs once for a session of two machines and once for six, which is also the number of
// worms the score panel is read for elsewhere in these tests.
INSTANTIATE_TEST_SUITE_P(Machines, OnlineMatch, testing::Values(2, 6));

// The name of the room a machine opened, from the link it printed.
std::string opened_room(const Machine& opener)
{
    // The opener's error output is read while it is still running, so the line has to be waited
    // for first. If it doesn't come, the result is an empty name, which the caller has to check
    // for.
    if (!kivo_test::wait_for_error_line(opener, "opened the room")) return "";
    const std::string err = read_text(opener.dir + "/stderr.txt");
    // The search for the link starts at the message, so a "/#" printed earlier isn't taken for it.
    // If the message is not found, the second search starts past the end and finds nothing either.
    const size_t at = err.find("/#", err.find("opened the room"));
    // The name begins after the two characters of "/#" and ends before the line break. With "/#"
    // at 40 and the break at 50, it is the 50 - 40 - 2 = 8 characters from 42 on.
    return at == std::string::npos ? "" : err.substr(at + 2, err.find('\n', at) - at - 2);
}

// Two rooms of one session server at once, one joined by its name and one
// opened anew: each plays its own match, whose every machine sees what a
// replay of its first machine's record shows; the log never names a room.
TEST(Online, TwoRoomsOfOneServerEachPlayTheirOwnMatch)
{
    Machine server = kivo_test::start_server();
    const int port = kivo_test::server_port(server);
    ASSERT_GT(port, 0) << read_text(server.dir + "/stderr.txt");
    const std::string at = "127.0.0.1:" + std::to_string(port);
    const std::string records = kivo_test::make_temp_dir();
    // The second room gets scripts made with another argument, because the check on "win1" below
    // tells the rooms apart only if their matches end with different pictures.
    const std::vector<std::string> kitchen = match_scripts(2), garden = match_scripts(2, 27500);
    // Builds the setup for joining a room of this server, with further arguments after it. Nothing
    // after the slash asks the server for a new room, whose name then has to be read from the
    // machine that opened it.
    auto joins = [&](const std::string& room, const std::vector<std::string>& more) {
        MachineSetup setup;
        setup.args = {"--join", at + "/" + room};
        setup.args.insert(setup.args.end(), more.begin(), more.end());
        return setup;
    };
    // The first machine of each room is the one that states how many are expected and keeps the
    // record. The second machine of "kitchen" can start at once, as its room's name is known
    // beforehand; the garden's has to wait until the new name has been printed.
    std::vector<Machine> a, b;
    a.push_back(kivo_test::start_machine(kitchen[0], joins("kitchen", {"--expect", "2", "--record", records + "/a.rec"})));
    b.push_back(kivo_test::start_machine(garden[0], joins("", {"--expect", "2", "--record", records + "/b.rec"})));
    a.push_back(kivo_test::start_machine(kitchen[1], joins("kitchen", {})));
    const std::string opened = opened_room(b[0]);
    // An empty name has to stop the test here: used in the next join, it would open a third room,
    // and the garden's first machine would be left waiting for its partner.
    ASSERT_GE(opened.size(), 8u) << read_text(b[0].dir + "/stderr.txt");
    b.push_back(kivo_test::start_machine(garden[1], joins(opened, {})));
    for (std::vector<Machine>* room : {&a, &b})
        for (Machine& m : *room) kivo_test::finish(m);
    // The server is stopped only after both rooms have finished, and before its status and log are
    // checked below.
    kivo_test::stop_server(server);

    for (std::vector<Machine>* room : {&a, &b}) {
        for (const Machine& m : *room) ASSERT_EQ(m.run.status, 0) << m.run.err;
        expect_same_shots((*room)[0], (*room)[1], match_shots);
        EXPECT_EQ((*room)[0].run.out, (*room)[1].run.out) << "the game's console lines";
    }
    // Without this the test would also pass if the server had mixed the rooms and sent all four
    // machines through one and the same match.
    EXPECT_NE(shot_bytes(a[0].dir, "win1"), shot_bytes(b[0].dir, "win1")) << "the rooms played one match";
    expect_a_replay_of_the_record_shows_the_same(records + "/a.rec", a[0]);
    expect_a_replay_of_the_record_shows_the_same(records + "/b.rec", b[0]);
    EXPECT_EQ(server.run.status, 0) << server.run.err;
    // The log shortens a room's name to its first letters, "kitchen" to "ki...", so the line can
    // be recognised while the search for the full names must find nothing.
    EXPECT_NE(server.run.out.find("room ki... opened"), std::string::npos) << server.run.out;
    for (const std::string& room : {std::string("kitchen"), opened})
        EXPECT_EQ(server.run.out.find(room), std::string::npos) << "the log names a room:\n" << server.run.out;
}

// ENet speaks IPv4 alone: a machine that joins by an IPv6 address comes over
// WebSocket, and plays in one room with one over ENet.
TEST(Online, AMachineOverWebSocketAndOneOverEnetPlayOneMatch)
{
    if (!kivo_test::has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    Machine server = kivo_test::start_server("0");
    const int port = kivo_test::server_port(server);
    ASSERT_GT(port, 0) << read_text(server.dir + "/stderr.txt");
    const std::string records = kivo_test::make_temp_dir();
    const std::vector<std::string> scripts = match_scripts(2);
    MachineSetup by_enet, by_websocket;
    // Both machines name the same room, and only the address in front of it differs. That address
    // decides which transport a machine uses.
    by_enet.args = {"--join", "127.0.0.1:" + std::to_string(port) + "/kitchen", "--expect", "2", "--record",
                    records + "/a.rec"};
    by_websocket.args = {"--join", "[::1]:" + std::to_string(port) + "/kitchen"};
    std::vector<Machine> m;
    m.push_back(kivo_test::start_machine(scripts[0], by_enet));
    m.push_back(kivo_test::start_machine(scripts[1], by_websocket));
    for (Machine& each : m) kivo_test::finish(each);
    kivo_test::stop_server(server);
    for (const Machine& each : m) ASSERT_EQ(each.run.status, 0) << each.run.err;
    expect_same_shots(m[0], m[1], match_shots);
    EXPECT_EQ(m[0].run.out, m[1].run.out) << "the game's console lines";
    expect_a_replay_of_the_record_shows_the_same(records + "/a.rec", m[0]);
    // Equal pictures alone would not show that the second machine took the other way in. The IPv6
    // address in the server's log does.
    EXPECT_NE(server.run.out.find("[::1]:"), std::string::npos) << "a machine came by IPv6:\n" << server.run.out;
}

// A host at an IPv6 address takes its machines over WebSocket alone.
TEST(Online, AHostAtAnIPv6AddressPlaysAMatchWithItsJoiner)
{
    if (!kivo_test::has_ipv6_loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    const std::vector<std::string> scripts = match_scripts(2);
    MachineSetup host, joiner;
    // This host needs an IPv6 address, so the session is put together by hand: `start_session`
    // would add a host address on 127.0.0.1.
    host.args = {"--host", "[::1]:0", "--expect", "2"};
    std::vector<Machine> m;
    m.push_back(kivo_test::start_machine(scripts[0], host));
    const int port = kivo_test::hosting_port(m[0]);
    // The port goes into the joiner's address, so a host that failed to listen has to end the test
    // here with its own error output, before a joiner is started towards nothing.
    ASSERT_GT(port, 0) << read_text(m[0].dir + "/stderr.txt");
    joiner.args = {"--join", "[::1]:" + std::to_string(port)};
    m.push_back(kivo_test::start_machine(scripts[1], joiner));
    for (Machine& each : m) kivo_test::finish(each);
    for (const Machine& each : m) ASSERT_EQ(each.run.status, 0) << each.run.err;
    expect_same_shots(m[0], m[1], match_shots);
    // Shows that the joiner really came over IPv6, and so over WebSocket.
    EXPECT_NE(m[0].run.err.find("joined from [::1]:"), std::string::npos) << m[0].run.err;
}

// The picture "joining" serves as a signal between the two processes: the second machine is
// started only once the host has written it. The host isn't told to expect anyone, so it starts
// its match alone.
TEST(Online, AMachineThatJoinsInARoundSeesWhatTheHostSeesFromThenOn)
{
    // The host plays in a window on the real clock; the second machine comes
    // during the match's first round, replays what it missed and plays on.
    Script host, joiner;
    host.start_match(2);
    // The host steers from 15000 on, so there are keys for the newcomer to replay. The joiner's
    // own keys come from 19000 on, which leaves it some seconds to start and catch up before they
    // are due.
    steer(host, 0, 15000);
    steer(joiner, 1, 19000);
    host.at(15000).shot("joining", 0);
    for (Script* s : {&host, &joiner}) s->at(20000).shot("a", 0).at(24000).shot("b", 0).at(26000).close(0);
    MachineSetup window;
    window.headless = false;
    window.args = {"--host", "127.0.0.1:0"};
    Machine h = kivo_test::start_machine(host.text(), window);
    const int port = kivo_test::hosting_port(h);
    // Program time 15000 has been reached when this returns, so the second machine can't get in
    // before the match is under way.
    ASSERT_TRUE(kivo_test::wait_for_shot(h, "joining"));
    MachineSetup join;
    join.args = {"--join", "127.0.0.1:" + std::to_string(port)};
    Machine j = kivo_test::start_machine(joiner.text(), join);
    kivo_test::finish(j);
    kivo_test::finish(h);
    ASSERT_EQ(j.run.status, 0) << j.run.err;
    // Only the leading 1 is matched, because the rest of the number depends on how long the second
    // machine took to start.
    EXPECT_NE(j.run.err.find("caught up with 1"), std::string::npos) << j.run.err;
    expect_same_shots(h, j, {"a", "b"});
}

// The machines of a session: a host, then joiners, each with its own setup.
std::vector<Machine> start_machines(const std::vector<std::string>& scripts, std::vector<MachineSetup> setups)
{
    // Works like `start_session`, but takes one setup for each script, at the same index, so
    // `setups` must be at least as long as `scripts`.
    setups[0].args.insert(setups[0].args.end(), {"--host", "127.0.0.1:0"});
    std::vector<Machine> machines = {kivo_test::start_machine(scripts[0], setups[0])};
    const int port = kivo_test::hosting_port(machines[0]);
    for (size_t k = 1; k < scripts.size(); ++k) {
        setups[k].args.insert(setups[k].args.end(), {"--join", "127.0.0.1:" + std::to_string(port)});
        machines.push_back(kivo_test::start_machine(scripts[k], setups[k]));
        // Each joiner is given time to get in before the next one starts, so that the host numbers
        // the machines in the order of the list. Tests rely on this when they look for "machine 1"
        // in the host's output.
        kivo_test::wait_for_error_line(machines[k], "joined the session");
    }
    return machines;
}

// The picture "killed" shows that the key, pressed two seconds earlier, is down when the process
// ends. The host then has to notice the silence, drop the machine and let the key come up for
// everyone. The record gives evidence of the release, and equal pictures show that it came at the
// same program time on both remaining machines.
TEST(Online, AMachineKilledInARoundIsDroppedWithItsKeysAndTheOthersPlayOn)
{
    // Machine 1, in a window on the real clock, paces the session and holds
    // its left key down when it is killed in the first round; the host and
    // machine 2, both headless, release the key at one program time and
    // play the match to its winner at their own speed.
    Script host, holder, other;
    host.start_match(3);
    // The script has no release for this key, so a release found in the host's record must have
    // been put in for the lost machine.
    holder.at(15000).press(worm_keys[1][0], 0).at(17000).shot("killed", 0);
    steer(other, 2, 15000);
    for (Script* s : {&host, &other}) s->at(25000).shot("late", 0).at(600000).shot("win", 0).shot("after", 3000);
    // The time is set back here: "after" is due at 600000 + 3000, so this press of Space at 600500
    // falls between the two pictures and leads from the winner to the menu.
    host.at(600500).tap(57, 0);
    for (Script* s : {&host, &other}) s->at(604000).close(0);
    const std::string record = kivo_test::make_temp_dir() + "/host.rec";
    MachineSetup host_setup, window, headless;
    host_setup.args = {"--expect", "3", "--record", record};
    window.headless = false;
    window.args = {"--name", "bo"};
    std::vector<Machine> machines =
        start_machines({host.text(), holder.text(), other.text()}, {host_setup, window, headless});
    ASSERT_TRUE(kivo_test::wait_for_shot(machines[1], "killed"));
    // SIGKILL can't be caught, so the machine has no chance to say that it leaves. The host can
    // learn of it only by hearing nothing more.
    kill(machines[1].pid, SIGKILL);
    for (Machine& m : machines) kivo_test::finish(m);

    EXPECT_NE(machines[0].run.err.find("machine 1 (bo) left (nothing came from it for 2 s)"), std::string::npos)
        << machines[0].run.err;
    const std::string rec = read_text(record);
    // A4 is the release of the key whose press is 24: a release is the press code plus 80 hex. The
    // search runs from the end to find the last release in the record.
    const size_t release = rec.rfind(" bytes A4\n");
    ASSERT_NE(release, std::string::npos) << "the held J comes up";
    // Steps back to the start of the line that holds the release and reads the time in front of
    // it: from "17850 bytes A4" it gets 17850. The key went down at 15000, so an earlier release
    // would belong to something else.
    EXPECT_GT(std::atol(rec.c_str() + rec.rfind('\n', release) + 1), 15000) << "after it was pressed";
    expect_same_shots(machines[0], machines[2], {"late", "win", "after"});
    Picture win, after;
    ASSERT_TRUE(kivo_test::read_png(machines[0].dir + "/shots/win.png", win));
    ASSERT_TRUE(kivo_test::read_png(machines[0].dir + "/shots/after.png", after));
    int best = 0;
    // Who wins isn't fixed, so the highest of the three scores is taken. With three worms the
    // match goes to 10 * (3 - 1) = 20 points.
    for (int w = 0; w < 3; ++w) best = std::max(best, kivo_test::shown_score(win, w));
    EXPECT_GE(best, 20) << "the match was played to its winner";
    EXPECT_TRUE(kivo_test::shows_centred(after, "cursor left, right selects worm", 340)) << "and the menu came back";
    EXPECT_EQ(machines[0].run.status, 0);
    EXPECT_EQ(machines[2].run.status, 0);
}

// The joiner connects to the relay's port instead of the host's, so all traffic between the two
// passes through the relay. It is a local of the test and stays in place until both machines have
// finished.
TEST(Online, ALossyJitteryLinkChangesNothingOnScreen)
{
    Script host, joiner;
    host.start_match(2);
    steer(host, 0, 14000);
    steer(joiner, 1, 14500);
    for (Script* s : {&host, &joiner}) s->at(15000).shot("a", 0).at(22000).shot("b", 0).at(23000).close(0);
    // A lead of its own: one chosen from round trips on a loaded machine can
    // be seconds, and the host would end its script that much earlier.
    MachineSetup h;
    h.args = {"--host", "127.0.0.1:0", "--expect", "2", "--net-delay", "250"};
    Machine hm = kivo_test::start_machine(host.text(), h);
    // The relay needs the host's port, and the joiner needs the relay's, which fixes the order:
    // host, relay, joiner.
    kivo_test::LossyRelay relay(kivo_test::hosting_port(hm), 0.1, 40, 5);
    MachineSetup j;
    j.args = {"--join", "127.0.0.1:" + std::to_string(relay.port())};
    Machine jm = kivo_test::start_machine(joiner.text(), j);
    kivo_test::finish(jm);
    kivo_test::finish(hm);
    ASSERT_EQ(jm.run.status, 0) << jm.run.err;
    // Without a packet really lost, equal pictures would say nothing about how the game copes with
    // loss.
    EXPECT_GT(relay.dropped(), 0);
    for (const Machine* m : {&hm, &jm})
        EXPECT_EQ(m->run.err.find("not heard from"), std::string::npos) << "the link holds\n" << m->run.err;
    expect_same_shots(hm, jm, {"a", "b"});
}

// The joiner keeps the record here, because it is the one that goes on after the host has gone.
// Its times show which keys still waited for the lead and which took effect at once.
TEST(Online, WhenTheHostLeavesTheOthersPlayOnAloneWithTheirOwnKeys)
{
    // The host presses A just before it leaves; with a lead of 500 ms the
    // key is due after the host has gone.
    Script host, joiner;
    // The press at 14900 is due 500 ms later, at 15400, which is 400 ms after the host closes at
    // 15000.
    host.start_match(2).at(14900).press(worm_keys[0][0], 0).at(15000).close(0);
    joiner.at(14000).press(worm_keys[1][0], 0);
    // Release and press fall in the same millisecond, so the record holds them in one line, "A4
    // 26". By 17000 the host is gone and the lead no longer applies.
    joiner.at(17000).release(worm_keys[1][0], 0).press(worm_keys[1][1], 0).release(worm_keys[1][1], 400);
    joiner.at(20000).shot("alone", 0).close(500);
    const std::string record = kivo_test::make_temp_dir() + "/joiner.rec";
    MachineSetup h, j;
    h.args = {"--expect", "2", "--net-delay", "500"};
    j.args = {"--record", record};
    std::vector<Machine> machines = start_session({host.text(), joiner.text()}, h, j);
    for (Machine& m : machines) kivo_test::finish(m);
    ASSERT_EQ(machines[1].run.status, 0) << machines[1].run.err;
    EXPECT_NE(machines[1].run.err.find("the host left"), std::string::npos) << machines[1].run.err;
    const std::string rec = read_text(record);
    // 14900 plus the lead of 500 gives 15400, and 1E is the press of A. The line break in front
    // keeps a longer number that ends in 15400 from matching.
    const size_t press = rec.find("\n15400 bytes 1E\n");
    EXPECT_NE(press, std::string::npos) << "what the host sent before it left still comes\n" << rec;
    // The search starts at the press, so only a release after it counts. 9E is 1E plus 80 hex, the
    // release of A, which the host's script doesn't contain.
    EXPECT_NE(rec.find(" bytes 9E\n", press), std::string::npos) << "and the host's key comes up\n" << rec;
    // The time is that of the joiner's own script, 17000. With the lead still in force the line
    // would stand at 17500.
    EXPECT_NE(rec.find("\n17000 bytes A4 26\n"), std::string::npos) << "its keys reach its game at once\n" << rec;
    const kivo_test::Run replay = kivo_test::run_kivo(rec);
    Machine replayed;
    replayed.dir = replay.dir;
    expect_same_shots(machines[1], replayed, {"alone"});
}

// A first run without a network sets up a match and leaves the settings file behind. The host of
// the second session is given that file and the joiner isn't, so what the joiner shows of it must
// have come from the host.
TEST(Online, AJoinerStartsFromTheSettingsTheHostKept)
{
    const std::string config = kivo_test::make_temp_dir() + "/kivo.cfg";
    Script keeping;
    keeping.start_match(2).close(2000);
    ASSERT_EQ(kivo_test::run_kivo(keeping.text(), {"--config", config}).status, 0);

    Script both;
    // Neither machine presses a key, so the menu shows the settings each one started from.
    both.at(9000).shot("menu", 0).close(500);
    MachineSetup host, joiner;
    host.args = {"--expect", "2", "--config", config};
    std::vector<Machine> machines = start_session({both.text(), both.text()}, host, joiner);
    for (Machine& m : machines) kivo_test::finish(m);
    ASSERT_EQ(machines[1].run.status, 0) << machines[1].run.err;
    expect_same_shots(machines[0], machines[1], {"menu"});
    Picture menu;
    ASSERT_TRUE(kivo_test::read_png(machines[1].dir + "/shots/menu.png", menu));
    // Equal menus would also come from two machines that both began with other settings. The "A"
    // on the joiner's screen shows that they are the kept ones.
    EXPECT_TRUE(kivo_test::shows_text(menu, "A", 92 - 8, 138)) << "worm 0's keys as the host kept them";
}

// Gives a folder of game data in which one byte of one file is replaced and the file's size stays
// the same, so the difference lies in the contents alone. The shared data isn't touched, as the
// change is made in a copy.
std::string changed_data()
{
    const std::string dir = kivo_test::copy_of_data();
    // Opening for both reading and writing keeps the contents; for writing alone, the file would
    // be emptied first. The stream is closed when the function returns, so the byte is on file
    // before a machine reads it.
    std::fstream f(dir + "/data.003", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(200);
    f.put('\x55');
    return dir;
}

// Gives a copy of the game data without one file. This is reported as another sound start-up, not
// as a difference in the data files, so it is a case of its own.
std::string data_without_sound_config()
{
    const std::string dir = kivo_test::copy_of_data();
    fs::remove(dir + "/SOUND.CFG");
    return dir;
}

// Each case starts a host of its own with a joiner that differs in one respect. The same reason
// has to appear on both sides, and the joiner must end by itself with status 1.
TEST(Online, AJoinerThatWouldGoAnotherWayIsRefused)
{
    // A row holds a label for the messages, the joiner's setup and the reason both machines must
    // print. The data folders are made while the table is built, before the first session starts.
    const struct {
        const char* what;
        MachineSetup joiner;
        const char* reason;
    } cases[] = {
        {"a changed data file", {{}, true, changed_data(), "", {}}, "data files differ: data.003"},
        {"another version", {{}, true, "", KIVO_NEXT_VERSION_BINARY, {}}, "it runs version 1.0.0+next"},
        {"another sound start-up", {{}, true, data_without_sound_config(), "", {}}, "its sound start-up differs"},
    };
    for (const auto& c : cases) {
        MachineSetup host;
        host.args = {"--expect", "2"};
        std::vector<Machine> machines = start_session({"60000 close\n", "60000 close\n"}, host, c.joiner);
        // The refused machine ends on its own and is waited for first. The host still waits for
        // its second machine, so it has to be ended by a signal.
        kivo_test::finish(machines[1]);
        kill(machines[0].pid, SIGTERM);
        kivo_test::finish(machines[0]);
        EXPECT_EQ(machines[1].run.status, 1) << c.what << "\n" << machines[1].run.err;
        EXPECT_NE(machines[1].run.err.find("refused to let this machine join: " + std::string(c.reason)),
                  std::string::npos)
            << c.what << "\n" << machines[1].run.err;
        EXPECT_NE(machines[0].run.err.find("refused the machine at 127.0.0.1:"), std::string::npos) << c.what;
        EXPECT_NE(machines[0].run.err.find(c.reason), std::string::npos) << c.what << "\n" << machines[0].run.err;
        EXPECT_EQ(machines[1].run.err.find("joined the session"), std::string::npos)
            << c.what << ": a machine refused never joined\n" << machines[1].run.err;
    }
}

// A file the game does not read makes no difference between machines.
TEST(Online, AStrayFileInTheDataFolderIsNoDifference)
{
    const std::string data = kivo_test::copy_of_data();
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a machine looks at the folder.
    std::ofstream(data + "/extra.txt") << "notes of whoever copied the game here\n";
    MachineSetup host, joiner;
    host.args = {"--expect", "2"};
    joiner.data = data;
    std::vector<Machine> machines = start_session({"20000 close\n", "20000 close\n"}, host, joiner);
    for (Machine& m : machines) kivo_test::finish(m);
    EXPECT_EQ(machines[1].run.status, 0) << machines[1].run.err;
    EXPECT_NE(machines[1].run.err.find("joined the session"), std::string::npos) << machines[1].run.err;
}

// A peer of the network library that connects and sends what is not a
// message of the game.
void send_junk_message(int port)
{
    // Completes a proper ENet connection first, so that the text reaches the game's own reading of
    // messages. Bytes sent straight to the port would already be turned away by the library.
    ASSERT_EQ(enet_initialize(), 0);
    // No address is given, so this host can only connect outwards. It has room for one peer and
    // one channel, and the two zeros set no limit on bandwidth.
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    // ENet takes the port in the computer's own byte order, so it isn't converted.
    address.port = static_cast<enet_uint16>(port);
    ENetPeer* peer = enet_host_connect(client, &address, 1, 0);
    ENetEvent ev{};
    // ENet does its work only inside this call, so it is repeated until the connection stands, for
    // at most 100 * 50 ms = 5 s.
    for (int i = 0; i < 100 && ev.type != ENET_EVENT_TYPE_CONNECT; ++i) enet_host_service(client, &ev, 50);
    ASSERT_EQ(ev.type, ENET_EVENT_TYPE_CONNECT);
    const char junk[] = "GET / HTTP/1.0\r\n\r\n";
    // The packet is sent as reliable, so ENet repeats it if it gets lost. The library copies the
    // text and takes over the packet once it has been queued.
    enet_peer_send(peer, 0, enet_packet_create(junk, sizeof junk, ENET_PACKET_FLAG_RELIABLE));
    // Waits up to about 50 * 100 ms = 5 s for the host to hang up. The inner loop empties the
    // queue of events, and a received packet belongs to the receiver, who has to destroy it.
    bool dropped = false;
    for (int i = 0; i < 50 && !dropped; ++i)
        while (enet_host_service(client, &ev, 100) > 0)
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) dropped = true;
            else if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    EXPECT_TRUE(dropped) << "the host hangs up on it";
    enet_host_destroy(client);
    enet_deinitialize();
}

// Garbage arrives twice, before the joiner starts and again right after, so that it also falls
// into the time when a real machine is getting in. The match must then run as it would without it.
TEST(Online, GarbageAtTheHostsPortChangesNothing)
{
    Script host, joiner;
    host.start_match(2);
    steer(joiner, 1, 14000);
    for (Script* s : {&host, &joiner}) s->at(16000).shot("a", 0).at(17000).close(0);
    MachineSetup h;
    h.args = {"--host", "127.0.0.1:0", "--expect", "2"};
    Machine hm = kivo_test::start_machine(host.text(), h);
    const int port = kivo_test::hosting_port(hm);
    // These bytes don't follow ENet's protocol, while the message sent next does, and is wrong
    // only for the game. The two reach different layers of the host.
    kivo_test::send_garbage(port, 300, 11);
    send_junk_message(port);
    MachineSetup j;
    j.args = {"--join", "127.0.0.1:" + std::to_string(port)};
    Machine jm = kivo_test::start_machine(joiner.text(), j);
    kivo_test::send_garbage(port, 300, 12);
    kivo_test::finish(jm);
    kivo_test::finish(hm);
    // This message can only stem from the peer that connected properly, as raw garbage doesn't get
    // as far as a game message.
    EXPECT_NE(hm.run.err.find("sent something that is not a KIVO message; disconnected"), std::string::npos)
        << hm.run.err;
    ASSERT_EQ(jm.run.status, 0) << jm.run.err;
    ASSERT_EQ(hm.run.status, 0) << hm.run.err;
    expect_same_shots(hm, jm, {"a"});
}

// Connection attempts that never complete, as forged connect datagrams from
// fresh source ports are: each from a client of its own that sends its
// connect and goes without a word.
class ConnectFlood {
public:
    // The thread starts here and reads `stop_` and `sent_` at once. Members are initialised in the
    // order of their declaration, so `thread_` has to stay the last one. The lambda copies the
    // parameters, which are gone when the constructor returns.
    ConnectFlood(int port, int per_burst, int burst_every_ms) : thread_([=, this] { run(port, per_burst, burst_every_ms); }) {}
    // The flag must be set before the join, or the loop would run on and the join would wait for
    // ever. The wait can last about one pause between bursts, as the flag is looked at only before
    // each burst.
    ~ConnectFlood()
    {
        stop_ = true;
        thread_.join();
    }
    int sent() const { return sent_; }

private:
    // Runs on the flood's own thread until the flag is set. With 8 attempts every 500 ms it makes
    // about 16 a second.
    void run(int port, int per_burst, int every_ms)
    {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = static_cast<enet_uint16>(port);
        while (!stop_) {
            for (int k = 0; k < per_burst; ++k) {
                // A new client for each attempt gets a new source port from the system, so to the
                // host each one looks like a different machine.
                ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
                // If no client could be made, the attempt is left out and not counted, so `sent()`
                // tells of real attempts only.
                if (!client) continue;
                enet_host_connect(client, &address, 1, 0);
                // Connecting only queues the request, and the flush puts it on the wire. Without
                // it the client would be destroyed with nothing sent.
                enet_host_flush(client);
                enet_host_destroy(client);
                ++sent_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
        }
    }
    // Both values are shared between the flood's thread and the test, hence atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// ENet is set up for this process before the flood's thread uses it, and shut down only after the
// block below has ended that thread.
TEST(Online, AFloodOfConnectionAttemptsLocksNobodyOut)
{
    ASSERT_EQ(enet_initialize(), 0);
    MachineSetup h;
    // Four machines are expected: this host and the three that join during the flood.
    h.args = {"--host", "127.0.0.1:0", "--expect", "4"};
    Machine hm = kivo_test::start_machine("40000 close\n", h);
    const int port = kivo_test::hosting_port(hm);
    std::vector<Machine> joiners;
    std::vector<double> join_seconds;
    {
        // Eight forged connects every half second, about 1 KB/s, for as long
        // as three machines take to join.
        ConnectFlood flood(port, 8, 500);
        while (flood.sent() < 40) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // At least 40 attempts, five bursts of eight, have gone out by now, so the first joiner
        // already meets a host under load. The flood lasts until the end of this block, so it
        // covers all three joins.
        for (int k = 0; k < 3; ++k) {
            MachineSetup j;
            j.args = {"--join", "127.0.0.1:" + std::to_string(port)};
            const auto started = std::chrono::steady_clock::now();
            joiners.push_back(kivo_test::start_machine("40000 close\n", j));
            // Each joiner has 20 s to get in, and the next one starts only after that, so the
            // times measured don't overlap.
            ASSERT_TRUE(kivo_test::wait_for_error_line(joiners.back(), "joined the session", 20000))
                << "machine " << k + 1 << " could not join";
            join_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
    }
    for (Machine& m : joiners) kivo_test::finish(m);
    kivo_test::finish(hm);
    for (size_t k = 0; k < join_seconds.size(); ++k)
        std::printf("machine %zu joined in %.2f s under the flood\n", k + 1, join_seconds[k]);
    // Shows that the attempts reached the host and were noticed; otherwise three quick joins would
    // prove little.
    EXPECT_NE(hm.run.err.find("connection attempts that did not complete"), std::string::npos) << hm.run.err;
    for (const Machine& m : joiners) EXPECT_EQ(m.run.status, 0) << m.run.err;
    enet_deinitialize();
}

// The lead the host last said it follows, and the round trip it said it is
// made for; false while it has said none.
bool last_lead(const Machine& host, int& lead_ms, int& round_trip_ms)
{
    // The host prints a new line whenever it reports its lead, so the search runs from the end to
    // get the latest one.
    const std::string err = read_text(host.dir + "/stderr.txt");
    const size_t at = err.rfind("kivo: lead ");
    if (at == std::string::npos) return false;
    // Both numbers must be read: "kivo: lead 120 ms (95 % of round trips within 80 ms)" gives 120
    // and 80. A line cut off before the second number, as can happen while the host is still
    // writing, counts as none.
    return std::sscanf(err.c_str() + at, "kivo: lead %d ms (95 %% of round trips within %d ms)", &lead_ms, &round_trip_ms) == 2;
}

// Waits up to `timeout_ms` for the host's lead to meet `holds`.
template <typename Holds>
bool lead_comes_to(const Machine& host, int timeout_ms, Holds holds)
{
    // The steady clock keeps the limit right even if the computer's time of day is changed
    // meanwhile.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int lead = 0, round_trip = 0;
    while (std::chrono::steady_clock::now() < give_up) {
        // The condition is asked only when a lead has been read, so `holds` doesn't get to see the
        // starting zeros.
        if (last_lead(host, lead, round_trip) && holds(lead, round_trip)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On a timeout the last values read are printed, to show how far off the host was. Two zeros
    // mean that it had reported nothing.
    std::printf("the host's last lead: %d ms for a round trip of %d ms\n", lead, round_trip);
    return false;
}

TEST(Online, TheLeadFollowsTheLink)
{
    // The host in a window, on the real clock, the joiner behind a lossy,
    // jittery relay that is healed later.
    MachineSetup window;
    window.headless = false;
    window.args = {"--host", "127.0.0.1:0"};
    Machine host = kivo_test::start_machine("60000 close\n", window);
    kivo_test::LossyRelay relay(kivo_test::hosting_port(host), 0.1, 40, 9);
    MachineSetup j;
    j.args = {"--join", "127.0.0.1:" + std::to_string(relay.port())};
    Machine joiner = kivo_test::start_machine("60000 close\n", j);
    ASSERT_TRUE(kivo_test::wait_for_error_line(joiner, "joined the session", 30000)) << joiner.run.err;
    // One frame at 60 per second, about 16.7 ms, is allowed for on top of the round trip.
    const double frame_ms = 1000.0 / 60;
    // The limit is one and a half times the round trip plus a frame: for 80 ms it is 1.5 * (80 +
    // 16.7), about 145 ms. A round trip of zero doesn't count, as the lossy link can't have been
    // measured then.
    EXPECT_TRUE(lead_comes_to(host, 10000, [&](int lead, int round_trip) {
        return round_trip > 0 && lead <= 1.5 * (round_trip + frame_ms);
    })) << "the lead settles within 10 s on what the lossy link's round trips ask for";
    int lossy_lead = 0, lossy_round_trip = 0;
    // The lead has to be noted before the relay is healed, since it is the measure for the fall
    // expected afterwards.
    last_lead(host, lossy_lead, lossy_round_trip);
    relay.heal();
    // What a clean loopback's round trips ask for depends on the machine's
    // load; half the lossy link's lead it is anyway.
    EXPECT_TRUE(lead_comes_to(host, 10000, [&](int lead, int round_trip) {
        // Both conditions must hold for the same report. After a lossy lead of 140 ms the new one
        // may be 70 at most, and 70 in turn needs a round trip of at least 30 ms: 1.5 * (30 +
        // 16.7) = 70.
        return 2 * lead <= lossy_lead && lead <= 1.5 * (round_trip + frame_ms);
    })) << "and comes down within 10 s once the link is clean";
    // The scripts would run on to 60000, so both machines are ended by a signal as soon as the
    // lead has been checked.
    kill(joiner.pid, SIGTERM);
    kivo_test::finish(joiner);
    kill(host.pid, SIGTERM);
    kivo_test::finish(host);
    std::printf("lead on the lossy link %d ms (round trips within %d ms)\n", lossy_lead, lossy_round_trip);
}

// The watcher presses a key that would steer worm 0, a worm nobody steers in this match. The press
// would show in two places if it got through: in the pictures and in the host's record.
TEST(Online, AWatcherSeesTheMatchAndItsKeysReachNoGame)
{
    Script host, player, watcher;
    host.start_match(2);
    steer(player, 1, 14000);
    // A worm key of the match: were it a player's, worm 0 would turn.
    watcher.at(14200).press(worm_keys[0][0], 0).release(worm_keys[0][0], 600);
    for (Script* s : {&host, &player, &watcher}) s->at(17000).shot("a", 0).at(19000).close(0);
    const std::string record = kivo_test::make_temp_dir() + "/host.rec";
    MachineSetup h;
    // The number counts players only, the host and one joiner. The watcher comes on top of it.
    h.args = {"--expect", "2", "--record", record};
    std::vector<Machine> machines = start_session({host.text(), player.text()}, h);
    MachineSetup w;
    w.args = {"--watch", "127.0.0.1:" + std::to_string(kivo_test::hosting_port(machines[0])), "--name", "eve"};
    Machine wm = kivo_test::start_machine(watcher.text(), w);
    for (Machine& m : machines) kivo_test::finish(m);
    kivo_test::finish(wm);
    ASSERT_EQ(wm.run.status, 0) << wm.run.err;
    EXPECT_NE(wm.run.err.find("watching the session"), std::string::npos) << wm.run.err;
    EXPECT_NE(machines[0].run.err.find("the watcher eve watches from"), std::string::npos) << machines[0].run.err;
    expect_same_shots(machines[0], wm, {"a"});
    expect_same_shots(machines[0], machines[1], {"a"});
    // The host and the player have no press of A in their scripts after the match has been set up,
    // so a 1E from 14000 on could only be the watcher's.
    std::istringstream lines(read_text(record));
    for (std::string line; std::getline(lines, line);) {
        // Lines before 14000 are left out because the keys that set up the match may contain the
        // same code. A line that doesn't begin with a number reads as 0 and is left out as well.
        if (std::atol(line.c_str()) < 14000 || line.find(" bytes") == std::string::npos) continue;
        EXPECT_EQ(line.find(" 1E"), std::string::npos) << "the watcher's key reached the host's game: " << line;
    }
}

// A machine frozen for a while (stopped, then continued) is dropped, learns
// it, and comes back by itself as a newcomer that catches up with the
// session: from then on it sees what the others see.
TEST(Online, AMachineFrozenForAWhileComesBackByItself)
{
    // The picture "frozen" tells the test when to stop the process. On the host's real clock the
    // ten seconds that follow reach past 20000, so the series of pictures begins while the machine
    // is away and goes on after its return.
    Script host, frozen, other;
    host.start_match(3);
    steer(host, 0, 14000);
    frozen.at(14000).shot("frozen", 0);
    steer(frozen, 1, 16000);
    steer(other, 2, 14000);
    for (Script* s : {&host, &frozen, &other}) {
        // 21 pictures, one a second. The machine that was away must deliver all of them, also
        // those for the time it missed, which it plays through when it catches up.
        for (int t = 20000; t <= 40000; t += 1000) s->at(t).shot("at" + std::to_string(t), 0);
        s->at(41000).close(0);
    }
    MachineSetup host_setup, headless, named;
    host_setup.headless = false;  // the session on the real clock
    host_setup.args = {"--expect", "3"};
    named.args = {"--name", "bo"};
    std::vector<Machine> machines =
        start_machines({host.text(), frozen.text(), other.text()}, {host_setup, named, headless});
    ASSERT_TRUE(kivo_test::wait_for_shot(machines[1], "frozen"));
    // A stopped process keeps its sockets but sends nothing, so to the host it looks like a broken
    // line. Ten seconds are well over the 2 s of silence after which a machine is dropped.
    kill(machines[1].pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto continued = std::chrono::steady_clock::now();
    kill(machines[1].pid, SIGCONT);
    // The machine can learn that it was dropped only after it runs again, so this line is waited
    // for after SIGCONT.
    ASSERT_TRUE(kivo_test::wait_for_error_line(
        machines[1], "you were dropped from the session: nothing came from you for 2 s", 30000));
    const std::string back = "machine 1 (bo) joined from";
    auto joins = [&] {
        const std::string err = read_text(machines[0].dir + "/stderr.txt");
        // Looks for the second occurrence, as the first is from the start of the session. If there
        // is none at all, the inner search gives the largest value, adding 1 wraps to 0, and the
        // outer search finds nothing either.
        return err.find(back, err.find(back) + 1) != std::string::npos;
    };
    // The host's output is read anew every 20 ms, for at most 60 s. Running out of time isn't a
    // failure yet: the check is made again after the machines have finished.
    while (!joins() && std::chrono::steady_clock::now() - continued < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double back_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count();
    for (Machine& m : machines) kivo_test::finish(m);
    ASSERT_TRUE(joins()) << machines[0].run.err;
    std::printf("the frozen machine was back in the session %.2f s after it went on\n", back_after);
    EXPECT_NE(machines[0].run.err.find("machine 1 (bo) left (nothing came from it for 2 s)"), std::string::npos)
        << machines[0].run.err;
    // A machine that took the silence for the host's departure would have played on alone; it must
    // have come back into the session instead.
    EXPECT_EQ(machines[1].run.err.find("the host left"), std::string::npos) << machines[1].run.err;
    EXPECT_EQ(machines[1].run.status, 0) << machines[1].run.err;
    std::vector<std::string> names;
    for (int t = 20000; t <= 40000; t += 1000) names.push_back("at" + std::to_string(t));
    // The host is compared with both others: the one that came back, and the one that stayed and
    // must not have been disturbed.
    for (size_t k = 1; k < machines.size(); ++k) expect_same_shots(machines[0], machines[k], names);
}

}  // namespace
