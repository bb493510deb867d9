// SPDX-License-Identifier: GPL-2.0-or-later
// Online play: this machine's side of a session over ENet.
#include "platform/session/net.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/devices/overlay.h"
#include "platform/devices/real_time.h"
#include "platform/devices/video.h"
#include "platform/dos/dos.h"
#include "platform/dos/dsik.h"
#include "platform/files/config.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard_port.h"
#include "platform/net/connect.h"
#include "platform/net/data_digest.h"
#include "platform/net/discovery.h"
#include "platform/net/host_role.h"
#include "platform/net/joiner_role.h"
#include "platform/net/version.h"

namespace net {
namespace {

constexpr int connect_timeout_ms = 10000;
constexpr int handshake_timeout_ms = 30000;
// The longest single wait during a join; between two of them the window is served and the player
// can give up.
constexpr int service_slice_ms = 50;
// A wait shorter than this for another machine is not worth a word in the
// window title.
constexpr int64_t title_wait_us = 250000;
constexpr double note_seconds = 3;
// How long a window says that a join failed before the program ends.
constexpr int64_t failure_shown_us = 3000000;

// The role refers to the transport and the lockstep, so both must outlive it. The order of these
// declarations ensures that at program end, and leave follows the same order.
std::unique_ptr<Transport> transport;
Lockstep lockstep;
std::unique_ptr<Role> role;
// This and joining_role point at the object that `role` owns, for calls that only one kind of role
// has. leave clears them along with it.
HostRole* hosting_role = nullptr;
JoinerRole* joining_role = nullptr;
int64_t midnight = 0;
void (*come_back_hook)() = nullptr;
bool (*joining_hook)(const std::string&) = nullptr;
int64_t session_started_us = 0;
std::string shown_title;
std::string shown_waiting;
// Real time at which the current wait for others began, -1 when there is none. It runs on across
// several calls of wait_for_others.
int64_t blocked_since = -1;
bool waited_since_serve = false;

int64_t real_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock clock_now()
{
    // Program time and real time go together: events are stamped in the first, while round trips
    // and timeouts need the second, which runs on while the program waits.
    return Clock{machine::now_us(), real_us()};
}

void say(const std::string& line)
{
    std::fprintf(stderr, "kivo: %s\n", line.c_str());
}

void show_title(const std::string& title)
{
    if (title.empty() || title == shown_title) return;
    shown_title = title;
    video::set_title(title);
}

// Who joined or left, on the picture for a few seconds.
void show_note(const std::string& text)
{
    overlay::note(text, note_seconds);
}

// What the session waits for, on the picture itself, so that a player in
// fullscreen sees it; "" takes it away.
void show_waiting(const std::string& text)
{
    if (text == shown_waiting) return;
    shown_waiting = text;
    if (text.empty()) overlay::clear();
    else overlay::show(text);
}

void show_session_title()
{
    // Without a session the plain title comes back, for instance after the session has ended.
    show_title(role && role->in_session() ? role->title() : "KIVO");
}

// The user's login name as a player's name: printable, cut short.
std::string login_name()
{
    const char* user = std::getenv("USER");
    // An unset or empty USER falls back to the password entry of the effective user, and with no
    // entry the name is empty.
    if (!user || !*user) {
        const passwd* pw = getpwuid(geteuid());
        user = pw ? pw->pw_name : "";
    }
    std::string name;
    // Characters outside printable ASCII are skipped, not replaced, and do not count towards the
    // length, so the result passes valid_name.
    for (const char* c = user; *c && name.size() < max_name; ++c)
        if (*c >= 0x20 && *c < 0x7F) name += *c;
    return name;
}

Identity own_identity(const Settings& s, const std::vector<std::string>& data_set)
{
    Identity id;
    id.name = s.name.empty() ? login_name() : s.name;
    id.watching = s.watching;
    id.version = program::version();
    id.files = data_digests(data_set);
    id.sound_outcome = dsik::startup_outcome;
    id.settings = config::restored();
    id.midnight_ms = machine::midnight_offset_ms();
    return id;
}

void deliver(const Event& e)
{
    if (e.kind == Event::Kind::Keys) keyboard::arrive(e.bytes);
    else dos::replay_biostime(static_cast<long>(e.ticks));
}

// A machine turned down in the middle of its session stops, through the
// program's own way out.
void stop_if_turned_down()
{
    // Called after each exchange with the session. A refusal ends the program with status 1; a
    // connection that was dropped goes to the come-back hook, if there is one.
    if (joining_role && !joining_role->refusal().empty()) dos::exit(1);
    if (joining_role && joining_role->dropped() && come_back_hook) come_back_hook();
}

// Returns -1 when the program should go on, otherwise the status it should end with; start_joining
// and handshake do the same.
int start_hosting(const Settings& s, const std::vector<std::string>& data_set)
{
    Address where;
    parse_address(s.host, false, where);
    const std::string& name = where.host;
    // Port 0 asks for a free one; listening then puts the one taken here, which the message below
    // reports.
    int port = where.port;
    Opened opened = Opened::ok;
    Identity identity = own_identity(s, data_set);
    transport = listen_for_sessions(name, port, discovery::answer_searches(identity.name, lockstep), opened);
    if (opened == Opened::no_such_address) {
        say("cannot host on " + s.host + ": no such address");
        return 1;
    }
    if (!transport) {
        say("cannot host on " + (name.empty() ? "port " + std::to_string(port) : s.host) +
            ": the port is taken or the address is not this machine's");
        return 1;
    }
    HostSettings settings;
    // Multiplied in 64 bits, so that a long lead in milliseconds cannot overflow an int.
    settings.lead_us = s.lead_ms * int64_t{1000};
    settings.expect = s.expect;
    auto host = std::make_unique<HostRole>(*transport, lockstep, std::move(identity), say, settings);
    // Taken before the move into `role`, which leaves `host` empty.
    hosting_role = host.get();
    host->set_note(show_note);
    role = std::move(host);
    say("hosting on " + (name.empty() ? std::string("every interface") : name) + ", port " + std::to_string(port) +
        "; lead " + ms_text(lockstep.lead_us()));
    return -1;
}

// The joiner's handshake, before its program starts.
// Whether the player waits on while the join goes on, with `text` on the
// picture: false once the player gave up (Esc, the window closed).
bool wait_on(const std::string& text, int64_t since_us)
{
    const std::string seconds = std::to_string((real_us() - since_us) / 1000000) + " s";
    // Without a hook there is no window to ask, and the join simply goes on until its time limit.
    return !joining_hook || joining_hook(text + "... " + seconds);
}

// After a join that failed, the window says so for a while.
void show_failure(const std::string& text)
{
    if (!joining_hook) return;
    // The loop ends early when the hook returns false, so the player can close the message.
    const int64_t until = real_us() + failure_shown_us;
    while (real_us() < until && joining_hook(text)) std::this_thread::sleep_for(std::chrono::milliseconds(service_slice_ms));
}

int give_up(const std::string& line)
{
    say(line);
    show_failure(line);
    return 1;
}

int handshake(JoinerRole& joiner, const std::string& address)
{
    const int64_t started = real_us();
    const std::string looking = "looking for a KIVO host at " + address;
    // This limit counts slices, not real time: 200 steps of 50 ms make the 10 s. The handshake
    // after it is limited by the real clock.
    for (int waited = 0; !joiner.connected() && waited < connect_timeout_ms; waited += service_slice_ms) {
        if (!wait_on(looking, started)) return give_up("gave up looking for a KIVO host at " + address);
        joiner.handshake_step(clock_now(), service_slice_ms);
    }
    if (!joiner.connected()) return give_up("cannot reach a KIVO host at " + address);
    JoinerRole::Handshake step = JoinerRole::Handshake::going;
    for (const int64_t limit = real_us() + handshake_timeout_ms * int64_t{1000};
         step == JoinerRole::Handshake::going && real_us() < limit;) {
        if (!wait_on("joining the session at " + address, started))
            return give_up("gave up joining the session at " + address);
        step = joiner.handshake_step(clock_now(), service_slice_ms);
    }
    if (step == JoinerRole::Handshake::welcomed) {
        // The host's settings and midnight replace this machine's own before the program starts,
        // so that both sides start from the same values.
        config::follow_session(joiner.session_settings());
        midnight = joiner.midnight_ms();
        if (joining_hook) overlay::clear();
        return -1;
    }
    // A refusal has said why.
    if (!joiner.refusal().empty()) {
        show_failure(joiner.refusal());
        return 1;
    }
    return give_up("the host at " + address + " did not let this machine join");
}

int start_joining(const Settings& s, const std::vector<std::string>& data_set)
{
    // With no address given the player chooses a host; a status of 0 or more from there ends the
    // start.
    std::string chosen = s.join;
    if (chosen.empty())
        if (const int status = discovery::choose_host(default_port, say, chosen); status >= 0) return status;
    Address where;
    parse_address(chosen, true, where);
    // A room named in the address wins over the one in the settings.
    if (where.to_room && where.room.empty()) where.room = s.room;
    const std::string address = host_and_port(where);
    Opened opened = Opened::ok;
    PeerId host = 0;
    // The waiting function is given milliseconds, and idle takes microseconds.
    transport = connect_to_session(where, [](int ms) { real_time::idle(int64_t{ms} * 1000); }, host, opened);
    if (opened == Opened::no_such_address) {
        say("cannot find the host " + where.host);
        return 1;
    }
    if (!transport) {
        say("cannot open a network connection");
        return 1;
    }
    Identity identity = own_identity(s, data_set);
    identity.to_room = where.to_room;
    identity.room = where.room;
    identity.lead_us = static_cast<uint32_t>(s.lead_ms) * 1000;
    identity.expect = static_cast<uint8_t>(s.expect);
    auto joiner = std::make_unique<JoinerRole>(*transport, lockstep, std::move(identity), say, host, address);
    joining_role = joiner.get();
    joiner->set_note(show_note);
    // Must be told before the handshake below, which is where the joiner talks to the host.
    if (s.coming_back) joiner->coming_back();
    // `role` owns the joiner even if the handshake then fails, and leave takes it down.
    role = std::move(joiner);
    const int status = handshake(*joining_role, address);
    if (status < 0 && where.to_room && where.room.empty()) say("opened the room " + room_link(address, joining_role->room()));
    return status;
}

}  // namespace

// An empty name is valid here; own_identity then uses the login name.
bool valid_name(const std::string& name)
{
    return name.size() <= max_name &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

int start(const Settings& settings, const std::vector<std::string>& data_set)
{
    // With neither hosting nor joining asked for, nothing is set up and the program goes on alone.
    if (!settings.hosting && !settings.joining) return -1;
    session_started_us = real_us();
    dos::set_past_check(catching_up);
    const int status = settings.joining ? start_joining(settings, data_set) : start_hosting(settings, data_set);
    // A window that sleeps until its next event wakes for the session's
    // traffic too, so that another machine's key is not held up by a sleep.
    if (transport) real_time::watch_socket(transport->socket_fd());
    show_session_title();
    return status;
}

void leave()
{
    // Does nothing without a transport, so a second call has no effect.
    if (!transport) return;
    char line[160];
    const double seconds = static_cast<double>(real_us() - session_started_us) / 1e6;
    std::snprintf(line, sizeof line, "left the session after %.1f s: sent %llu bytes (%.0f a second), received %llu",
                  seconds, static_cast<unsigned long long>(transport->bytes_sent()),
                  static_cast<double>(transport->bytes_sent()) / std::max(seconds, 0.001),
                  static_cast<unsigned long long>(transport->bytes_received()));
    say(line);
    // The window must stop watching the socket before the transport that owns it goes.
    real_time::watch_socket(-1);
    // The role says goodbye while the transport still exists, and is destroyed before it.
    if (role) role->leave();
    role.reset();
    hosting_role = nullptr;
    joining_role = nullptr;
    transport.reset();
}

void set_come_back_hook(void (*come_back)())
{
    come_back_hook = come_back;
}

void set_joining_hook(bool (*shown)(const std::string& text))
{
    joining_hook = shown;
}

bool online()
{
    return role && role->in_session();
}

std::string room()
{
    return joining_role ? joining_role->room() : "";
}

bool catching_up()
{
    return joining_role && joining_role->catching_up();
}

std::optional<int64_t> session_clock_now()
{
    // The host gets no value: only a joiner has a session clock to follow.
    if (!online() || !joining_role) return std::nullopt;
    return joining_role->session_clock(real_us());
}

int64_t midnight_ms()
{
    return midnight;
}

void local_key(const std::vector<uint8_t>& bytes)
{
    // Alone, a key goes straight to the keyboard. In a session it becomes a stamped event and
    // reaches this machine's own game through run_due, like everyone else's keys.
    if (!online()) {
        keyboard::arrive(bytes);
        return;
    }
    // A script's line may hold more bytes than an event: its events of one
    // time and machine reach every game one after the other all the same.
    for (size_t at = 0; at < bytes.size(); at += max_event_bytes) {
        // Long input is cut up: with a limit of 8 bytes, 20 bytes make events of 8, 8 and 4.
        Event e;
        e.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + max_event_bytes)));
        role->share(std::move(e), clock_now());
    }
}

void local_biostime(long ticks)
{
    if (!online()) {
        dos::replay_biostime(ticks);
        return;
    }
    Event e;
    e.kind = Event::Kind::Biostime;
    e.ticks = static_cast<uint32_t>(ticks);
    role->share(std::move(e), clock_now());
}

void serve(int64_t now)
{
    if (!online()) return;
    // A wait counts as over only when no wait_for_others came between two calls of serve. Short
    // steps forward between waits thus do not restart the count of seconds or make the message
    // flicker.
    if (blocked_since >= 0 && !waited_since_serve) {
        blocked_since = -1;
        show_waiting("");
    }
    waited_since_serve = false;
    role->serve(Clock{now, real_us()});
    stop_if_turned_down();
    // While a wait lasts, its title stays; if the role's work has just ended the session, the
    // plain title is shown in any case.
    if (blocked_since < 0 || !online()) show_session_title();
}

int64_t allowed_until()
{
    // Outside a session nothing holds the program clock back.
    return online() ? role->allowed_until() : no_limit;
}

bool joining()
{
    return online() && hosting_role && hosting_role->joining();
}

void wait_for_traffic(int timeout_ms)
{
    // Only the host has this wait; for a joiner or outside a session the call returns at once.
    if (hosting_role) hosting_role->wait_for_traffic(clock_now(), timeout_ms);
}

int64_t next_event_us()
{
    return lockstep.next_event_us();
}

// Delivers the events that are due by `now` one at a time, in the order the lockstep gives them.
void run_due(int64_t now)
{
    while (const std::optional<Event> e = lockstep.take_due(now)) deliver(*e);
}

void wait_for_others(int timeout_ms)
{
    if (!online()) return;
    const Clock at = clock_now();
    waited_since_serve = true;
    if (blocked_since < 0) blocked_since = at.real;
    role->wait_for_others(at, timeout_ms);
    stop_if_turned_down();
    // The wait itself can end the session; then the title and the message on the picture must go,
    // since serve returns early from now on.
    if (!online()) {
        show_session_title();
        show_waiting("");
        return;
    }
    const std::string what = role->waiting_for();
    // Waits of up to a quarter of a second pass without a word. The time was read before the wait,
    // so this call's own wait is not yet included.
    if (at.real - blocked_since <= title_wait_us || what.empty()) return;
    show_title("KIVO - waiting for " + what);
    show_waiting("waiting for " + what + " (" + std::to_string((at.real - blocked_since) / 1000000) + " s)");
}

}  // namespace net
