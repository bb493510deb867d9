// SPDX-License-Identifier: GPL-2.0-or-later
// The keys the match steers its worms with.
#include "platform/devices/game_keys.h"

#include <array>

namespace game_keys {
namespace {

std::array<bool, 256> steering{};

}  // namespace

void set(const int* codes, int count)
{
    steering.fill(false);
    for (int i = 0; i < count; ++i)
        if (codes[i] >= 0 && codes[i] < 256) steering[codes[i]] = true;
}

bool in_play(int code)
{
    return code >= 0 && code < 256 && steering[code];
}

}  // namespace game_keys
