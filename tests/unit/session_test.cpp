// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of an online session, with its machines in this process over
// the loopback network: every game gets the same events at the same times,
// late comers catch up, leavers' keys come up, misfits are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine/key_bytes.h"
#include "support/session_bench.h"

namespace {

using kivo_test::BenchMachine;
using kivo_test::Delivered;
using kivo_test::SessionBench;

constexpr int64_t ms = 1000;

// Taps of machine k's own key every `every` from `from` to `until`.
void tap_keys(BenchMachine& m, int code, int64_t from, int64_t until, int64_t every)
{
    for (int64_t t = from; t < until; t += every) {
        m.keys.push_back({t, key_bytes::of(code, true)});
        m.keys.push_back({t + 40 * ms, key_bytes::of(code, false)});
    }
}

bool has_line(const BenchMachine& m, const std::string& part)
{
    return std::any_of(m.lines.begin(), m.lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

size_t events_of(const BenchMachine& m, uint8_t machine)
{
    return static_cast<size_t>(std::count_if(m.got.begin(), m.got.end(), [&](const Delivered& d) { return d.machine == machine; }));
}

class Machines : public testing::TestWithParam<int> {};

TEST_P(Machines, EveryGameGetsTheSameEventsAtTheSameTimes)
{
    const int count = GetParam();
    SessionBench bench(count);
    for (int k = 1; k < count; ++k) bench.join(SessionBench::data());
    for (int k = 0; k < count; ++k) tap_keys(bench.machine(k), 16 + k, (100 + 37 * k) * ms, 2500 * ms, 230 * ms);
    ASSERT_TRUE(bench.play_until(3000 * ms));
    for (int k = 0; k < count; ++k) EXPECT_GT(events_of(bench.host(), static_cast<uint8_t>(k)), 10u) << "machine " << k;
    for (int k = 1; k < count; ++k) EXPECT_EQ(bench.machine(k).got, bench.host().got) << "machine " << k;
    EXPECT_TRUE(std::is_sorted(bench.host().got.begin(), bench.host().got.end(),
                               [](const Delivered& a, const Delivered& b) { return a.time_us < b.time_us; }));
}

INSTANTIATE_TEST_SUITE_P(Session, Machines, testing::Values(2, 6));

TEST(Session, AMachineThatJoinsLateCatchesUpWithEverythingBeforeIt)
{
    SessionBench bench;
    tap_keys(bench.host(), 30, 100 * ms, 4000 * ms, 170 * ms);
    ASSERT_TRUE(bench.play_until(2000 * ms));
    BenchMachine& late = bench.join(SessionBench::data());
    tap_keys(late, 36, 2600 * ms, 4000 * ms, 190 * ms);
    ASSERT_TRUE(bench.play_until(4000 * ms));
    EXPECT_TRUE(has_line(late, "caught up with 2.")) << late.lines.front();
    EXPECT_GT(events_of(late, 0), 10u);
    EXPECT_GT(events_of(late, 1), 5u);
    EXPECT_EQ(late.got, bench.host().got);
}

// A machine holding a key goes away: every other game gets the key's
// release at one time, past the press, and plays on.
TEST(Session, AMachineThatLeavesHasItsKeysReleasedEverywhereAtOneTime)
{
    struct Case {
        const char* how;
        bool says_goodbye;
        const char* host_says;
    };
    const Case cases[] = {
        {"killed", false, "machine 1 left (not heard from for 5 s)"},
        {"closed", true, "machine 1 left (disconnected)"},
    };
    for (const Case& c : cases) {
        SessionBench bench(3);
        BenchMachine& holder = bench.join(SessionBench::data());
        BenchMachine& other = bench.join(SessionBench::data());
        bench.host().pace = 3;  // the others run ahead of it as far as they may
        holder.keys.push_back({500 * ms, key_bytes::of(36, true)});
        ASSERT_TRUE(bench.play_until(1000 * ms)) << c.how;
        const int64_t left_at_ms = bench.test_clock_ms();
        if (c.says_goodbye) bench.leave(holder);
        else bench.kill(holder);
        ASSERT_TRUE(bench.play_until(1500 * ms)) << c.how;
        const int64_t blocked_ms = bench.test_clock_ms() - left_at_ms - 500 * bench.host().pace;
        ASSERT_TRUE(bench.play_until(8000 * ms)) << c.how;
        EXPECT_TRUE(has_line(bench.host(), c.host_says)) << c.how;
        const Delivered release{0, 1, key_bytes::of(36, false)};
        const auto at = std::find_if(bench.host().got.begin(), bench.host().got.end(), [&](const Delivered& d) {
            return d.machine == release.machine && d.bytes == release.bytes;
        });
        ASSERT_NE(at, bench.host().got.end()) << c.how;
        EXPECT_GT(at->time_us, 500 * ms) << c.how;
        EXPECT_EQ(other.got, bench.host().got) << c.how;
        if (c.says_goodbye) {
            EXPECT_LT(blocked_ms, 100) << "nobody waits for the silence of a machine that said goodbye";
        } else {
            EXPECT_GT(blocked_ms, 4000) << "a silent machine is waited for until it is given up, 5 s after its last word";
        }
    }
}

TEST(Session, AMachineThatWouldGoAnotherWayIsRefused)
{
    auto changed = SessionBench::data();
    changed[1].hash ^= 1;
    auto missing = SessionBench::data();
    missing.pop_back();
    struct Case {
        std::vector<net::FileDigest> files;
        std::string version;
        std::string sound;
        std::string why;
    };
    const Case cases[] = {
        {changed, "1.0.0", "", "data files differ: data.003"},
        {missing, "1.0.0", "", "data files differ: data.003 (missing on the joining machine)"},
        {SessionBench::data(), "1.1.0", "", "it runs version 1.1.0, the host version 1.0.0"},
        {SessionBench::data(), "1.0.0", "no SOUND.CFG read", "its sound start-up differs (no SOUND.CFG read"},
    };
    for (const Case& c : cases) {
        SessionBench bench;
        BenchMachine& misfit = bench.join(c.files, c.version, c.sound);
        bench.play_until(500 * ms);
        EXPECT_TRUE(misfit.turned_down) << c.why;
        EXPECT_TRUE(has_line(bench.host(), "refused the machine at")) << c.why;
        EXPECT_NE(misfit.joiner->refusal().find(c.why), std::string::npos) << misfit.joiner->refusal();
        EXPECT_GE(bench.host().now_us, 500 * ms) << "the host plays on";
    }
}

TEST(Session, ASeventhMachineIsRefused)
{
    SessionBench bench(6);
    for (int k = 1; k < 6; ++k) bench.join(SessionBench::data());
    ASSERT_TRUE(bench.play_until(200 * ms));
    BenchMachine& seventh = bench.join(SessionBench::data());
    bench.play_until(400 * ms);
    EXPECT_TRUE(seventh.turned_down);
    EXPECT_EQ(seventh.joiner->refusal(), "the session already has six machines");
}

// A watcher sees what the players see, holds none of them back, takes none
// of their six places, and its keys reach no game.
TEST(Session, AWatcherSeesEverythingAndChangesNothing)
{
    SessionBench bench(6);
    for (int k = 1; k < 6; ++k) bench.join(SessionBench::data());
    BenchMachine& watcher = bench.watch();
    for (int k = 0; k < 6; ++k) tap_keys(bench.machine(k), 16 + k, 200 * ms, 1500 * ms, 190 * ms);
    tap_keys(watcher, 50, 300 * ms, 1500 * ms, 100 * ms);
    ASSERT_TRUE(bench.play_until(1500 * ms));
    EXPECT_TRUE(has_line(watcher, "watching the session")) << watcher.lines.front();
    EXPECT_EQ(watcher.got, bench.host().got);
    EXPECT_EQ(events_of(bench.host(), net::watcher_number), 0u) << "its keys reach no game";
    for (const Delivered& d : bench.host().got) EXPECT_NE(d.bytes, key_bytes::of(50, true));

    const int64_t stopped_ms = bench.test_clock_ms();
    bench.kill(watcher);
    ASSERT_TRUE(bench.play_until(2000 * ms));
    EXPECT_LT(bench.test_clock_ms() - stopped_ms, 600) << "nobody waits for a watcher";
}

// Machines on real time whose clocks fell apart (one was stalled, the
// words of how far they had come were lost for a while, a joiner's catch-up
// ended where the host's word let it) come together again: the joiner's
// clock follows the host's. The games still get the same events at the same
// times.
TEST(Session, TheClocksOfMachinesOnRealTimeComeTogether)
{
    const struct {
        const char* what;
        std::function<void(SessionBench&, BenchMachine& joiner)> upset;
    } cases[] = {
        {"nothing but the join", [](SessionBench&, BenchMachine&) {}},
        {"the joiner stalled for 60 ms", [](SessionBench&, BenchMachine& joiner) { joiner.lost_us += 60 * ms; }},
        {"the host stalled for 60 ms", [](SessionBench& bench, BenchMachine&) { bench.host().lost_us += 60 * ms; }},
        {"the joiner ran 15 ms ahead", [](SessionBench&, BenchMachine& joiner) { joiner.lost_us -= 15 * ms; }},
        {"the words of how far they came were lost for 150 ms", [](SessionBench& bench, BenchMachine&) {
             bench.lose_unreliable(true);
             bench.play_for_ms(150);
             bench.lose_unreliable(false);
         }},
    };
    for (const auto& c : cases) {
        SessionBench bench;
        bench.host().real_time = true;
        BenchMachine& joiner = bench.join(SessionBench::data());
        joiner.real_time = true;
        tap_keys(bench.host(), 30, 100 * ms, 4000 * ms, 170 * ms);
        tap_keys(joiner, 36, 300 * ms, 4000 * ms, 190 * ms);
        ASSERT_TRUE(bench.play_until(1000 * ms)) << c.what;
        c.upset(bench, joiner);
        ASSERT_TRUE(bench.play_until(4000 * ms)) << c.what;
        // Their clocks at one real time: the real time less what each lost.
        EXPECT_LE(std::abs(joiner.lost_us - bench.host().lost_us), 2 * ms) << c.what;
        EXPECT_EQ(joiner.got, bench.host().got) << c.what;
        EXPECT_GT(events_of(joiner, 0), 10u) << c.what;
    }
}

// In a room every machine's clock follows the room's, which runs on real
// time: a machine that stalled makes up what it lost.
TEST(Session, TheClocksOfMachinesInARoomComeTogether)
{
    for (const size_t stalled : {1u, 2u}) {
        net::HostSettings room;
        room.room = "kitchen";
        SessionBench bench(room);
        BenchMachine& first = bench.join(SessionBench::data());
        BenchMachine& second = bench.join(SessionBench::data());
        first.real_time = second.real_time = true;
        tap_keys(first, 16, 100 * ms, 4000 * ms, 170 * ms);
        tap_keys(second, 17, 150 * ms, 4000 * ms, 210 * ms);
        ASSERT_TRUE(bench.play_until(1000 * ms));
        bench.machine(stalled).lost_us += 60 * ms;
        ASSERT_TRUE(bench.play_until(4000 * ms));
        EXPECT_LE(std::abs(first.lost_us - second.lost_us), 2 * ms) << "machine " << stalled << " stalled";
        EXPECT_EQ(first.got, second.got);
    }
}

// A room of a session server is a host without a game: its first machine is
// machine 0, and every player gets the same events at the same times, late
// comers and leavers included.
TEST(Session, ARoomPlaysAsAHostWithoutAGame)
{
    net::HostSettings room;
    room.room = "kitchen";
    SessionBench bench(room);
    BenchMachine& first = bench.join(SessionBench::data());
    BenchMachine& second = bench.join(SessionBench::data());
    tap_keys(first, 16, 100 * ms, 3000 * ms, 170 * ms);
    second.keys.push_back({120 * ms, key_bytes::of(36, true)});
    tap_keys(second, 17, 150 * ms, 3000 * ms, 210 * ms);
    ASSERT_TRUE(bench.play_until(1500 * ms));
    BenchMachine& late = bench.join(SessionBench::data());
    tap_keys(late, 18, 2000 * ms, 3000 * ms, 190 * ms);
    ASSERT_TRUE(bench.play_until(2600 * ms));
    EXPECT_NE(late.role->title().find("online as machine 2 of 3 in http://host/#kitchen"), std::string::npos)
        << late.role->title() << ": the room is nobody's machine";
    bench.leave(second);
    ASSERT_TRUE(bench.play_until(3500 * ms));
    EXPECT_EQ(first.lockstep.self(), 0);
    EXPECT_EQ(late.lockstep.self(), 2);
    for (uint8_t k = 0; k < 3; ++k) EXPECT_GT(events_of(first, k), 3u) << "machine " << int(k);
    EXPECT_TRUE(std::any_of(first.got.begin(), first.got.end(), [](const Delivered& d) {
        return d.machine == 1 && d.bytes == key_bytes::of(36, false);
    })) << "the leaver's held key comes up";
    EXPECT_EQ(late.got, first.got);
    EXPECT_TRUE(bench.host().got.empty()) << "the room plays no game";
}

// The room's first machine sets what the others must agree with; a machine
// that takes a room for a machine's session, or the other way round, is
// told so.
TEST(Session, ARoomTurnsDownWhatItsFirstMachineWouldNotAgreeWith)
{
    net::HostSettings room;
    room.room = "kitchen";
    {
        SessionBench bench(room);
        bench.join(SessionBench::data(), "1.1.0");
        ASSERT_TRUE(bench.play_until(200 * ms));
        BenchMachine& misfit = bench.join(SessionBench::data(), "1.0.0");
        bench.play_until(400 * ms);
        EXPECT_TRUE(misfit.turned_down);
        EXPECT_EQ(misfit.joiner->refusal(), "it runs version 1.0.0, the room version 1.1.0");
    }
    SessionBench room_bench(room);
    BenchMachine& not_for_rooms = room_bench.join_the_other_kind();
    room_bench.play_until(200 * ms);
    EXPECT_EQ(not_for_rooms.joiner->refusal(),
              "this is a session server: join one of its rooms with --join SERVER/ROOM");
    SessionBench plain;
    BenchMachine& for_a_room = plain.join_the_other_kind();
    plain.play_until(200 * ms);
    EXPECT_EQ(for_a_room.joiner->refusal(),
              "this is the session of a machine, not a server of rooms: join it with --join HOST");
}

}  // namespace
