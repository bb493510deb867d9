// SPDX-License-Identifier: GPL-2.0-or-later
// The session's clock as a joiner sees it from afar, and how a machine's
// clock is steered towards it.
//
// Every word of how far the host has come carries the host's clock when it
// was sent. It arrives some delay later: the gap between the real time it
// arrives at and the clock it carries is this machine's real clock's offset
// from the host's clock plus that delay. The least gap over the last second
// is the offset plus the shortest delay, which a word held up by jitter or a
// retry does not change; half the least round trip, as the host timed it,
// stands for that shortest delay.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace net {

class SessionClock {
public:
    // The host's clock `session_us` arrived at real time `real_us`; the host
    // timed the least of this machine's latest round trips at
    // `round_trip_us` (0: not timed yet).
    void heard(int64_t session_us, int64_t real_us, int64_t round_trip_us);
    // The host's clock at real time `real_us`, as far as it is known.
    std::optional<int64_t> at(int64_t real_us) const;

private:
    // (real time, gap) of the words of the last second whose gaps no later
    // word's undercuts: the least gap is the first.
    std::deque<std::pair<int64_t, int64_t>> gaps_;
    int64_t round_trip_us_ = 0;
};

// How far a clock `behind_us` behind the session's (ahead when negative) is
// moved on in a stretch of `elapsed_us` of real time, beyond that stretch.
// Behind, never more than a small part of it, so that play speeds up without
// a player seeing it; ahead, the clock waits for the session at once, as it
// would wait at the others' frontiers.
int64_t steer_us(int64_t behind_us, int64_t elapsed_us);

}  // namespace net
