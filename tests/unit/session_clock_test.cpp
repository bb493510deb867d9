// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of a joiner's estimate of the host's clock and of the steering towards it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

#include "platform/net/session_clock.h"

namespace {

constexpr int64_t ms = 1000;
// The joiner's real clock runs this far ahead of the host's clock.
constexpr int64_t offset_us = 250 * ms;

// The host tells its clock every 4 ms for 2 s; each word reaches the joiner
// `delay(sent)` later, or never (a delay below 0), and the host says the
// least round trip it timed.
TEST(SessionClock, TheEstimateStandsThroughJitterLossAndRetries)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> jitter(0, 40 * ms);
    std::bernoulli_distribution lost(0.1);
    const struct {
        const char* what;
        std::function<int64_t(int64_t sent)> delay;
        int64_t round_trip_us;
        int64_t within_us;
    } cases[] = {
        {"5 ms each way", [](int64_t) { return 5 * ms; }, 10 * ms, 0},
        {"2 ms each way and up to 40 ms more", [&](int64_t) { return 2 * ms + jitter(random); }, 4 * ms, 1 * ms},
        {"a tenth lost, the others up to 40 ms late",
         [&](int64_t) { return lost(random) ? -1 : 2 * ms + jitter(random); }, 4 * ms, 1 * ms},
        {"one word in fifty held up 464 ms by a retry",
         [&](int64_t) { return random() % 50 == 0 ? 464 * ms : 3 * ms; }, 6 * ms, 0},
    };
    for (const auto& c : cases) {
        net::SessionClock clock;
        EXPECT_FALSE(clock.at(0)) << c.what << ": nothing told yet";
        std::vector<std::pair<int64_t, int64_t>> arrivals;  // (real time it arrives at, the host's clock it carries)
        for (int64_t sent = 0; sent < 2000 * ms; sent += 4 * ms)
            if (const int64_t d = c.delay(sent); d >= 0) arrivals.push_back({sent + d, sent - offset_us});
        std::sort(arrivals.begin(), arrivals.end());
        int64_t last = 0;
        for (const auto& [real, host] : arrivals)
            if (real < 2000 * ms) clock.heard(host, last = real, c.round_trip_us);
        const std::optional<int64_t> host_now = clock.at(last);
        ASSERT_TRUE(host_now) << c.what;
        EXPECT_LE(std::abs(*host_now - (last - offset_us)), c.within_us) << c.what;
    }
}

// The host's clock fell behind (it waited for another machine): within a
// second the estimate follows it.
TEST(SessionClock, AHostClockThatFellBehindIsFollowedWithinASecond)
{
    net::SessionClock clock;
    for (int64_t real = 0; real < 3000 * ms; real += 4 * ms) {
        const int64_t host = real - offset_us - (real >= 1500 * ms ? 30 * ms : 0);
        clock.heard(host, real + 5 * ms, 10 * ms);
        if (real >= 2500 * ms) {
            EXPECT_EQ(clock.at(real + 5 * ms), host + 5 * ms) << real;
        }
    }
}

TEST(SessionClock, ABehindClockGainsASmallPartOfTheTimeThatPassedAndAnAheadOneWaits)
{
    const struct {
        int64_t behind_us, elapsed_us, steer_us;
    } cases[] = {
        {10 * ms, 16 * ms, 2 * ms},   // behind: the clock gains an eighth
        {-10 * ms, 16 * ms, -10 * ms},  // ahead: it waits for the session at once
        {-10 * ms, 0, -10 * ms},
        {1 * ms, 16 * ms, 1 * ms},    // no more than it is behind
        {0, 16 * ms, 0},
        {10 * ms, 0, 0},              // no time passed
        {10 * ms, -5 * ms, 0},        // nor any when the real clock seems to go back
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::steer_us(c.behind_us, c.elapsed_us), c.steer_us) << c.behind_us << " behind in " << c.elapsed_us;
}

}  // namespace
