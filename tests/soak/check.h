// SPDX-License-Identifier: GPL-2.0-or-later
// What the soak checks in a match's pictures of the screen, by the rules of
// a match with hole points "none".
#pragma once

#include <array>
#include <string>
#include <vector>

#include "plan.h"
#include "support/kivo_run.h"

namespace soak {

enum class Ending { Won, Esc, Broken };

struct MatchShots {
    kivo_test::Picture start, end, final, win1, win2;
};

struct Verdict {
    Ending ending = Ending::Broken;
    int winner = -1;
    std::array<int, worms> final_scores{};
    std::vector<std::string> faults;  // empty when the match went by the rules
};

Verdict check_match(const MatchPlan& plan, const MatchShots& shots);

}  // namespace soak
