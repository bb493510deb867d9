// SPDX-License-Identifier: GPL-2.0-or-later
// A model of a new player at the keyboard.
#include "human_player.h"

#include <cmath>

#include "platform/dos/svgacc.h"
#include "shared/layout.h"
#include "shared/rules.h"
#include "shared/state.h"

namespace kivo_test {
namespace {

// The ways it weighs: straight on, and turns of an eighth, a quarter, three
// eighths and a half each way.
constexpr int ways = 9;
constexpr int way_turns[ways] = {0, 1, -1, 1, -1, 1, -1, 1, -1};
constexpr int way_frames[ways] = {0, 22, 22, 45, 45, 68, 68, 90, 90};
// Frames it looks along a way at most, and how far ahead the way straight
// on must be clear for it not to turn.
constexpr int farthest = 400;
constexpr int clear_ahead = 150;
// Its own head and the trail just behind it do not count as in the way.
constexpr double own_trail = 5.0;

bool free_pixel(int x, int y)
{
    const int c = getpoint(x, y);
    return c == empty_colour || c == gap_colour;
}

bool head_fits_there(int x, int y)
{
    for (const coord_type& o : head_shape)
        if (!free_pixel(x + o.x, y + o.y)) return false;
    return true;
}

// Frames the worm goes along the way before its head would hit something.
int frames_clear(const playertype& p, int turn, int turn_frames)
{
    double x = p.xpos, y = p.ypos, angle = p.angle;
    int px = p.lastx, py = p.lasty;
    for (int t = 0; t < farthest; ++t) {
        if (t < turn_frames) angle = turn > 0 ? turned_left(angle) : turned_right(angle);
        const double r = angle * radians_per_degree;
        step_along(x, y, std::cos(r), std::sin(r), play_vel);
        const int nx = pixel_of(x), ny = pixel_of(y);
        if (nx == px && ny == py) continue;
        px = nx;
        py = ny;
        if (std::hypot(x - p.xpos, y - p.ypos) < own_trail) continue;
        if (nx < play_left || ny < play_top || nx > play_right || ny > play_bottom || !head_fits_there(nx, ny))
            return t;
    }
    return farthest;
}

}  // namespace

void HumanPlayer::start_round(uint64_t seed)
{
    rng_.seed(seed);
    frame_ = 0;
    next_look_ = static_cast<int>(rng_() % look_every);
    coming_.clear();
    way_ = Way{};
    way_since_ = held_ = held_since_ = 0;
}

HumanPlayer::Way HumanPlayer::choose(int worm)
{
    const playertype& p = player[worm];
    Way best;
    double longest = -1;
    for (int i = 0; i < ways; ++i) {
        const double judged = 1.0 + misjudge * (2.0 * static_cast<double>(rng_() >> 11) * 0x1.0p-53 - 1.0);
        const double length = frames_clear(p, way_turns[i], way_frames[i]) * judged;
        // Nothing near ahead: it goes straight on.
        if (i == 0 && length >= clear_ahead) return best;
        if (length > longest) {
            longest = length;
            best = Way{way_turns[i], way_frames[i]};
        }
    }
    return best;
}

int HumanPlayer::steer(int worm)
{
    if (frame_ == next_look_) {
        coming_.push_back(Coming{frame_ + reaction, choose(worm)});
        next_look_ += look_every;
    }
    while (!coming_.empty() && coming_.front().frame <= frame_) {
        way_ = coming_.front().way;
        way_since_ = frame_;
        coming_.pop_front();
    }
    const int wanted = frame_ - way_since_ < way_.frames ? way_.turn : 0;
    if (wanted != held_ && frame_ - held_since_ >= shortest_hold) {
        held_ = wanted;
        held_since_ = frame_;
    }
    ++frame_;
    return held_;
}

}  // namespace kivo_test
