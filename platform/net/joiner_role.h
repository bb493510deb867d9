// SPDX-License-Identifier: GPL-2.0-or-later
// A machine that joins a session: it introduces itself to the host, takes
// its place and the session so far, replays that at once to catch up, then
// plays in step. When the host goes, it plays on alone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/net/role.h"
#include "platform/net/session_clock.h"

namespace net {

class JoinerRole : public Role {
public:
    JoinerRole(Transport& transport, Lockstep& lockstep, Identity identity, Say say, PeerId host,
               std::string host_address);

    // The handshake, before the program starts: the host checks the version
    // and the data, times a few round trips and sends the session so far.
    // Each step waits up to `timeout_ms` for the host's next word.
    enum class Handshake { going, welcomed, turned_down };
    Handshake handshake_step(Clock at, int timeout_ms);
    bool connected() const { return hello_sent_; }
    // What the host's welcome said: the settings the session started from
    // and its clock origin.
    const std::string& session_settings() const { return settings_; }
    // The room of a session server it joined; "" for a machine's session.
    const std::string& room() const { return room_; }
    int64_t midnight_ms() const { return midnight_ms_; }

    void serve(Clock at) override;
    void wait_for_others(Clock at, int timeout_ms) override;
    void share(Event e, Clock at) override;
    std::string title() const override;
    std::string waiting_for() const override;
    bool in_session() const override { return host_ != 0; }

    // A machine that comes back after it was dropped makes again, as it
    // replays the session, the events it had made before: those are in the
    // session already, and are not shared again.
    void coming_back() { coming_back_ = true; }

    // While it replays the session so far, its clock jumps over waits.
    bool catching_up() const { return catching_; }
    // The host turned this machine down: why; "" while it has not.
    const std::string& refusal() const { return refusal_; }
    // The session went on without this machine, which was frozen or cut off
    // for a while: it may come back as a newcomer.
    bool dropped() const { return dropped_; }
    // The host's clock at real time `real_us` as this machine estimates it;
    // none before the host has told it, nor once the host is gone.
    std::optional<int64_t> session_clock(int64_t real_us) const;

private:
    std::vector<PeerId> peers() const override;
    void handle(const TransportEvent& event, Clock at) override;
    bool receive(const Message& m, Clock at);
    bool take_handshake(const Message& m, Clock at);
    void become_live(int64_t from, Clock at);
    void caught_up(Clock at);
    void lose_host(const std::string& why, Clock at);
    void tell_frontier(bool promptly, Clock at);

    PeerId host_;
    std::string host_address_;
    bool hello_sent_ = false;
    bool welcomed_ = false;
    bool log_ended_ = false;
    bool turned_down_ = false;
    bool dropped_ = false;
    bool coming_back_ = false;
    bool catching_ = true;
    bool sound_told_ = false;
    int64_t catch_up_started_real_ = 0;
    std::string settings_;
    std::string room_;
    int64_t midnight_ms_ = 0;
    std::string refusal_;
    std::vector<Event> not_yet_stamped_;
    std::map<uint8_t, std::string> names_;  // of the players, by machine number
    SessionClock host_clock_;
    // A word taken while waiting came at some moment of the wait: it tells
    // nothing of the host's clock.
    bool waiting_ = false;
};

}  // namespace net
