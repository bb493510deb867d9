// SPDX-License-Identifier: GPL-2.0-or-later
// Online play: the keyboards of several machines as one shared keyboard.
// This machine's side of a session, as the host's waits meet it: its key
// events stamped and shared, the session's events given to the game at
// their times, and how far the clock may go. The rules themselves are in
// lockstep.h, the roles in host_role.h and joiner_role.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/address.h"
#include "platform/net/lockstep.h"

namespace net {

struct Settings {
    bool hosting = false;
    std::string host;   // --host [[ADDR:]PORT]: "" for every interface and the default port
    bool joining = false;
    std::string join;   // --join [HOST[:PORT][/ROOM]]: "" to look for a host on the local network
    int lead_ms = 0;    // --net-delay; 0: chosen from the round trips
    int expect = 1;     // --expect: machines in all before the clock starts
    bool watching = false;  // --watch: join to watch, not to play
    bool coming_back = false;  // this program was started again after it was dropped
    std::string room;   // the room it comes back to, when it opened a new one
    std::string name;   // --name; "" for the user's login name
};

// Whether `name` may be a player's name: up to 12 printable characters.
bool valid_name(const std::string& name);

// Opens or joins the session, whose machines compare the data files of
// `data_set`; a refused or failed join has printed why. Returns -1 when the
// program is to run, else the status to exit with.
int start(const Settings& settings, const std::vector<std::string>& data_set);
// Leaves the session: called once on the way out.
void leave();
// What a machine that the session went on without does to come back: the
// host starts the program again, as a newcomer.
void set_come_back_hook(void (*come_back)());
// What a window shows while this machine looks for its host and joins: the
// hook shows `text` on the picture and serves the window; it gives false
// once the player gave up (Esc, the window closed).
void set_joining_hook(bool (*shown)(const std::string& text));

bool online();
// The room of a session server this machine is in; "" for none.
std::string room();
// While a newcomer replays the session so far, its clock jumps over waits
// as a headless run's does.
bool catching_up();
// The session's clock as this machine estimates it now, for its own clock
// to follow; none for the host, whose clock is the session's, and offline.
std::optional<int64_t> session_clock_now();
// The session's clock origin: milliseconds from midnight to program time 0.
int64_t midnight_ms();

// A key event of this machine: stamped and shared.
void local_key(const std::vector<uint8_t>& bytes);
// A reading of the BIOS tick count that this machine's script sets.
void local_biostime(long ticks);

// Network traffic at the program time `now`: what came in, and this
// machine's promise that nothing more of it comes before now + lead.
void serve(int64_t now_us);
// The furthest program time the clock may reach with what is known.
int64_t allowed_until();
int64_t next_event_us();  // no_limit when none is queued
// Gives the game the events due at `now`, in time order, machine by machine.
void run_due(int64_t now_us);
// Waits up to `timeout_ms` for traffic that lets the clock go on.
void wait_for_others(int timeout_ms);
// True while the host times the round trips of a machine that joins: it then
// answers the network at once rather than once a frame.
bool joining();
void wait_for_traffic(int timeout_ms);

}  // namespace net
