// SPDX-License-Identifier: GPL-2.0-or-later
// The two figures that the preloaded heap counter shares with the soak.
#pragma once

#include <atomic>

namespace soak {

struct HeapCount {
    std::atomic<long long> in_use{0};  // bytes held from malloc now
    std::atomic<long long> peak{0};
};

}  // namespace soak
