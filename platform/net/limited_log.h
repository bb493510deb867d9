// SPDX-License-Identifier: GPL-2.0-or-later
// A log of refusals that a flood cannot flood: a few lines a second, then one
// that says how many were left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace net {

using LogLine = std::function<void(const std::string&)>;

class LimitedLog {
public:
    explicit LimitedLog(LogLine line, int per_second = 10) : line_(std::move(line)), per_second_(per_second) {}

    // Says `text` unless this second has had its lines.
    void say(const std::string& text, int64_t now_us);
    // Says how many lines the last second left out, once it is over.
    void catch_up(int64_t now_us);

private:
    LogLine line_;
    int per_second_;
    int64_t second_from_us_ = 0;
    int said_ = 0;
    int left_out_ = 0;
};

}  // namespace net
