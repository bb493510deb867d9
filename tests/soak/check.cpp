// SPDX-License-Identifier: GPL-2.0-or-later
// What the soak checks in a match's pictures of the screen.
#include "check.h"

#include <algorithm>

#include "support/score_panel.h"
#include "support/screen_text.h"

namespace soak {
namespace {

using kivo_test::Picture;
using Scores = std::array<int, worms>;

std::string list(const Scores& s)
{
    std::string text;
    for (int v : s) text += (text.empty() ? "" : " ") + std::to_string(v);
    return text;
}

// The panel as shown, or false when it is not the playfield's panel of these worms.
bool read_panel(const Picture& p, const WormSet& in, Scores& scores)
{
    for (int w = 0; w < worms; ++w) {
        scores[w] = kivo_test::shown_score(p, w);
        if (in[w] ? scores[w] < 0 : scores[w] != -1) return false;
    }
    return true;
}

// The scores the first step of a match can leave. Each worm's first head is
// tested against the heads drawn before it in index order, so a worm placed
// on an earlier one's start crashes before anyone has moved: after k such
// crashes the worms that crashed show 0 to k - 1 in index order and the
// others k. The match's first worm meets nothing and never crashes.
bool possible_start(const WormSet& in, const Scores& scores)
{
    const int first = static_cast<int>(std::find(in.begin(), in.end(), true) - in.begin());
    if (first == worms) return false;
    const int crashes = scores[first];
    int crashed = 0;
    for (int w = first + 1; w < worms; ++w) {
        if (!in[w] || scores[w] == crashes) continue;
        if (scores[w] != crashed) return false;
        ++crashed;
    }
    return crashed == crashes;
}

bool shows_worm_row(const Picture& p)
{
    return p.width == 640 && kivo_test::shows_centred(p, "cursor left, right selects worm", 340);
}

// Every crash gives a point to each worm still alive: with n worms, a whole
// round gives n(n-1)/2 points and a round cut short by Esc after k crashes
// (k < n - 1) gives (n-1) + (n-2) + ... + (n-k).
bool possible_total(int total, int n)
{
    const int round = n * (n - 1) / 2;
    int part = 0;
    for (int k = 0; k < n - 1; part += n - 1 - k, ++k)
        if (total % round == part) return true;
    return false;
}

int target(int n)
{
    return 10 * (n - 1);
}

// The worm whose band cycles between the two pictures, -1 when none or several do.
int cycling_band(const Picture& a, const Picture& b)
{
    int found = -1;
    for (int w = 0; w < worms; ++w) {
        if (!kivo_test::band_differs(a, b, w)) continue;
        if (found >= 0) return -1;
        found = w;
    }
    return found;
}

void check_won(const MatchPlan& plan, const MatchShots& shots, Verdict& v)
{
    const int n = plan.worm_count;
    Scores shown{};
    if (!read_panel(shots.win1, plan.in, shown) || shown != v.final_scores)
        v.faults.push_back("the winner sequence shows other scores than the end of the match: " + list(shown));
    v.winner = cycling_band(shots.win1, shots.win2);
    if (v.winner < 0 || !plan.in[v.winner]) {
        v.faults.push_back("no single worm of the match has its colours cycling");
        return;
    }
    if (v.final_scores[v.winner] < target(n))
        v.faults.push_back("worm " + std::to_string(v.winner) + " won below the target " + std::to_string(target(n)));
    for (int w = 0; w < worms; ++w)
        if (v.final_scores[w] > target(n) + n - 2)
            v.faults.push_back("worm " + std::to_string(w) + " has more than one round past the target");
}

void check_esc(const MatchPlan& plan, Verdict& v)
{
    const int best = *std::max_element(v.final_scores.begin(), v.final_scores.end());
    if (best >= target(plan.worm_count))
        v.faults.push_back("the target was reached but there was no winner sequence");
}

}  // namespace

Verdict check_match(const MatchPlan& plan, const MatchShots& shots)
{
    Verdict v;
    Scores start{}, end{};
    const bool start_shown = read_panel(shots.start, plan.in, start);
    if (!start_shown || !possible_start(plan.in, start)) {
        v.faults.push_back("the match does not start with the scores of its first step and the others dark: " +
                           list(start));
        return v;
    }
    if (!read_panel(shots.end, plan.in, end)) {
        v.faults.push_back("the match was over before Esc without a winner sequence: " + list(end));
        return v;
    }
    if (!read_panel(shots.final, plan.in, v.final_scores)) {
        v.faults.push_back("no scores after Esc: " + list(v.final_scores));
        return v;
    }
    for (int w = 0; w < worms; ++w)
        if (v.final_scores[w] < end[w])
            v.faults.push_back("a score went down: " + list(end) + " to " + list(v.final_scores));
    int total = 0;
    for (int w = 0; w < worms; ++w) total += plan.in[w] ? v.final_scores[w] : 0;
    if (!possible_total(total, plan.worm_count))
        v.faults.push_back("the scores " + list(v.final_scores) + " are no whole rounds and part of one");

    Scores shown{};
    if (shows_worm_row(shots.win1)) {
        v.ending = Ending::Esc;
        check_esc(plan, v);
    } else if (read_panel(shots.win1, plan.in, shown)) {
        v.ending = Ending::Won;
        check_won(plan, shots, v);
    } else {
        v.faults.push_back("after Esc neither the winner sequence nor the worm row");
    }
    return v;
}

}  // namespace soak
