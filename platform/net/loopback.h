// SPDX-License-Identifier: GPL-2.0-or-later
// An in-process network for the session's transports: endpoints in one
// program, on a clock of their own, that the tests drive step by step. What
// one endpoint sends is in the other's queue at once; nothing is waited for.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/net/transport.h"

namespace net {

class LoopbackEndpoint;

class LoopbackNetwork {
public:
    // An endpoint that others reach by `name`.
    std::unique_ptr<Transport> listen(const std::string& name);
    // An endpoint connected to the one listening at `name`; `host` is the
    // peer that stands for it. Both ends see Connected first; null when
    // nobody listens there.
    std::unique_ptr<Transport> connect(const std::string& name, PeerId& host);

    // The network's clock, which says how long a peer has been quiet.
    int64_t now_ms() const { return now_ms_; }
    void advance_ms(int64_t ms) { now_ms_ += ms; }
    // Unreliable messages are lost from now on, or again delivered.
    void lose_unreliable(bool lose) { lose_unreliable_ = lose; }
    bool losing_unreliable() const { return lose_unreliable_; }

private:
    friend class LoopbackEndpoint;
    std::map<std::string, LoopbackEndpoint*> listening_;
    int64_t now_ms_ = 0;
    bool lose_unreliable_ = false;
};

}  // namespace net
