// SPDX-License-Identifier: GPL-2.0-or-later
// A log of refusals that a flood cannot flood.
#include "platform/net/limited_log.h"

namespace net {

void LimitedLog::say(const std::string& text, int64_t now_us)
{
    catch_up(now_us);
    if (said_ >= per_second_) {
        ++left_out_;
        return;
    }
    if (said_++ == 0) second_from_us_ = now_us;
    if (line_) line_(text);
}

void LimitedLog::catch_up(int64_t now_us)
{
    if (said_ == 0 || now_us - second_from_us_ < 1000000) return;
    if (left_out_ > 0 && line_)
        line_("... and " + std::to_string(left_out_) + " more like " + (left_out_ == 1 ? "it" : "them") +
              " within a second");
    said_ = 0;
    left_out_ = 0;
}

}  // namespace net
