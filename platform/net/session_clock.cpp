// SPDX-License-Identifier: GPL-2.0-or-later
// The session's clock as a joiner sees it, and the steering towards it.
#include "platform/net/session_clock.h"

#include <algorithm>

namespace net {
namespace {

constexpr int64_t window_us = 1000000;
// Words of the host come a few hundred times a second; a host that sends
// more keeps no more of them here than this.
constexpr size_t most_gaps = 4096;
// The part of a stretch of real time a clock that is behind may gain on it:
// an eighth, so that a frame lasts at least 14.6 ms.
constexpr int64_t steer_part = 8;

}  // namespace

void SessionClock::heard(int64_t session_us, int64_t real_us, int64_t round_trip_us)
{
    const int64_t gap = real_us - session_us;
    while (!gaps_.empty() && gaps_.back().second >= gap) gaps_.pop_back();
    gaps_.emplace_back(real_us, gap);
    while (gaps_.size() > most_gaps || gaps_.front().first < real_us - window_us) gaps_.pop_front();
    if (round_trip_us > 0) round_trip_us_ = round_trip_us;
}

std::optional<int64_t> SessionClock::at(int64_t real_us) const
{
    if (gaps_.empty()) return std::nullopt;
    return real_us - gaps_.front().second + round_trip_us_ / 2;
}

int64_t steer_us(int64_t behind_us, int64_t elapsed_us)
{
    if (behind_us < 0) return behind_us;
    return std::min(behind_us, std::max<int64_t>(0, elapsed_us) / steer_part);
}

}  // namespace net
