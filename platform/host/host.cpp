// SPDX-License-Identifier: GPL-2.0-or-later
// The host: the command line, the program clock, waits, scripts and the close.
#include "platform/host/host.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/devices/audio.h"
#include "platform/devices/events.h"
#include "platform/devices/local_keys.h"
#include "platform/devices/overlay.h"
#include "platform/devices/pads.h"
#include "platform/devices/real_time.h"
#include "platform/devices/video.h"
#include "platform/dos/dos.h"
#include "platform/files/config.h"
#include "platform/files/files.h"
#include "platform/files/output_file.h"
#include "platform/host/options.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard_port.h"
#include "platform/machine/vga.h"
#include "platform/net/net_message.h"
#include "platform/net/session_clock.h"
#include "platform/session/net.h"
#include "platform/session/record.h"
#include "platform/session/script.h"
#include "platform/session/shot.h"

namespace host {
namespace {

// A window run that falls further behind than this (the machine was busy,
// the program was stopped) gives up the time it lost instead of racing
// through the frames it missed.
constexpr int64_t most_behind_us = 100000;
// The longest stretch of key-table polling slept through at once.
constexpr int64_t longest_poll_sleep_us = 100000;
// How long one wait for another machine of a session may block before the
// window and the close path are served again.
constexpr int window_wait_for_others_ms = 2;
constexpr int headless_wait_for_others_ms = 50;

Options opts;
int64_t real_lost_us = 0;  // real time given up by a window run that fell behind
int64_t steered_real_us = 0;  // when the clock was last steered towards the session's
volatile std::sig_atomic_t signalled = 0;
bool close_wanted = false;
char** program_argv = nullptr;
// Set in the program started again to come back to its session.
constexpr const char* coming_back_variable = "KIVO_COMING_BACK";
// The room a machine that opened a new one comes back to.
constexpr const char* room_variable = "KIVO_COMING_BACK_ROOM";
bool came_back = false;
std::string room_to_come_back_to;
bool closing = false;
bool replaying = false;  // catching up with an online session
void (*close_handler)() = nullptr;
void (*exit_handler)() = nullptr;

int64_t real_now()
{
    return real_time::now_us() - real_lost_us;
}

// The program clock. Only waits move it, in a window run as in a headless
// one; a window run keeps it in step with the real clock.
int64_t now()
{
    return machine::now_us();
}

void move_clock_to(int64_t t)
{
    machine::set_now(t);
}

void on_signal(int)
{
    signalled = 1;
}

// SIGINT, SIGTERM and SIGHUP close the program as its window's close button
// does. A closed pipe and a file grown past its size limit are write errors
// of their own output, not reasons to die.
void install_signal_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (const int closing_signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(closing_signal, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int64_t local_midnight_offset_ms()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000LL;
}

// The one way out of a close and of an end that the program makes itself:
// the game's handler, the output files finished, and `status`; a 0 becomes 1
// when an output file could not be written.
[[noreturn]] void leave(void (*handler)(), int status)
{
    closing = true;
    if (handler) handler();
    const int outputs = finish_outputs();
    std::exit(status != 0 ? status : outputs);
}

void close_now()
{
    if (closing) return;
    leave(close_handler, 0);
}

// The session went on without this machine (it was frozen or cut off for a
// while): the program starts again, as a newcomer that catches up with the
// session, its output files first finished and its window closed.
void come_back()
{
    if (!net::room().empty()) setenv(room_variable, net::room().c_str(), 1);
    net::leave();
    finish_outputs();
    events::stop();
    setenv(coming_back_variable, "1", 1);
    execv("/proc/self/exe", program_argv);
    std::fprintf(stderr, "kivo: cannot start again to come back to the session: %s\n", std::strerror(errno));
    std::_Exit(1);
}

// dos::exit. An end that comes while the program closes already only
// finishes the files.
void exit_now(int status)
{
    leave(closing ? nullptr : exit_handler, status);
}

// The clock jumps over waits: in a headless run, and while a machine that
// joined a session replays what was played before it came.
bool virtual_clock()
{
    return opts.headless || net::catching_up();
}

// Everything that happens at the program time a wait has reached: the
// network's traffic, the window's events reach the game at that time, then
// the session's events and the script's lines that are due, the way out, and
// the window shows what changed.
void serve()
{
    keyboard::deliver_kept();
    audio::serve(now());
    net::serve(now());
    events::pump();
    net::run_due(now());
    script::run_due(now());
    if (signalled) request_close();
    if (close_wanted) close_now();
    if (!net::catching_up()) video::refresh(now(), real_now());
}

// When the next script line or session event is due.
int64_t next_scheduled_us()
{
    return std::min(script::next_time_us(), net::next_event_us());
}

// Carries out the script's lines and the session's events up to `t`, each
// at its own time.
void serve_scheduled_until(int64_t t)
{
    for (int64_t next = next_scheduled_us(); next <= t; next = next_scheduled_us()) {
        move_clock_to(std::max(now(), next));
        serve();
    }
}

// Once a window run that joined a session has replayed what came before
// it, the real clock takes up the program clock where the replay left it.
void follow_catching_up()
{
    if (!replaying || net::catching_up()) return;
    replaying = false;
    if (opts.headless) return;
    real_lost_us += real_now() - now();
    video::redraw();
}

// Blocks until the other machines of a session let the clock go further;
// a window run gives up the real time it spent so.
void wait_for_others()
{
    const int64_t before = real_now();
    net::wait_for_others(video::is_open() ? window_wait_for_others_ms : headless_wait_for_others_ms);
    if (!replaying && !opts.headless) real_lost_us += real_now() - before;
    follow_catching_up();
}

// Moves the clock as far towards `t` as the session allows; true when it
// got there.
bool advance_to(int64_t t)
{
    const int64_t reach = std::min(t, net::allowed_until());
    serve_scheduled_until(reach);
    move_clock_to(std::max(now(), reach));
    return now() >= t;
}

void wait_real(int64_t t, int64_t first);

void wait_virtual(int64_t t)
{
    while (!advance_to(t)) {
        serve();
        follow_catching_up();
        if (net::allowed_until() > now()) continue;
        wait_for_others();
        if (!virtual_clock()) {
            wait_real(t, now() + 1);
            return;
        }
    }
    if (opts.headless && script::loaded() && t > script::last_time_us()) request_close();
    serve();
}

// Sleeps until the real clock reaches `wake` or, with a window, until an
// input event arrives.
void idle_until(int64_t wake)
{
    const int64_t remain = wake - real_now();
    if (remain <= 0) return;
    if (net::joining()) {
        net::wait_for_traffic(1);
        return;
    }
    real_time::idle(remain);
}

int64_t next_wake(int64_t t)
{
    return std::min({t, next_scheduled_us(), video::next_refresh_us(now())});
}

void keep_up_with_real_time()
{
    const int64_t behind = real_now() - now();
    if (behind > most_behind_us) real_lost_us += behind - most_behind_us;
}

// A window run that joined a session steers its clock towards the session's:
// behind, the real time that passed since the last look is shortened a
// little, until the two agree; ahead, it waits for the session. Time lost
// waiting for the others is so made up, and a clock left ahead where a
// catch-up ended waits.
void follow_session_clock()
{
    const int64_t real = real_time::now_us();
    // A long stretch without a wait (the game was busy) is steered as a
    // short one, so that the clock never jumps ahead.
    const int64_t elapsed = std::min(real - steered_real_us, most_behind_us);
    steered_real_us = real;
    if (replaying || opts.headless) return;
    if (const std::optional<int64_t> session = net::session_clock_now())
        real_lost_us -= net::steer_us(*session - real_now(), elapsed);
}

// A wait of a window run from the program time it starts at to `t`. What the
// window's events bring reaches the game at the real time it was taken,
// held between `first` and `t`; so a replay, whose clock jumps over the same
// wait, gives it to the game within the same wait.
void wait_real(int64_t t, int64_t first)
{
    keep_up_with_real_time();
    for (;;) {
        follow_session_clock();
        const int64_t at = std::clamp(real_now(), first, t);
        const bool there = advance_to(at);
        serve();
        if (now() >= t) return;
        const int64_t allowed = net::allowed_until();
        if (!there && allowed <= now()) wait_for_others();
        else idle_until(std::min(next_wake(t), allowed + (allowed < t ? 1 : 0)));
    }
}

// A wait that ends before it begins: nothing may reach the game in it, as
// nothing could in a replay of it.
void wait_nothing()
{
    audio::serve(now());
    video::refresh(now(), real_now());
}

net::Settings net_settings()
{
    net::Settings s;
    s.hosting = opts.hosting;
    s.host = opts.host_address;
    s.joining = opts.joining || !opts.watch.empty();
    s.join = opts.watch.empty() ? opts.join : opts.watch;
    s.watching = !opts.watch.empty();
    s.name = opts.name;
    s.coming_back = came_back;
    s.room = room_to_come_back_to;
    s.lead_ms = opts.net_delay_ms;
    s.expect = std::max(1, opts.expect);
    return s;
}

void wait_until(int64_t t)
{
    if (t <= now()) wait_nothing();
    else if (virtual_clock()) wait_virtual(t);
    else wait_real(t, now() + 1);
}

void poll_pass()
{
    const int64_t start = now();
    if (virtual_clock()) {
        wait_virtual(start + 1000);
        return;
    }
    // Until an input event or a script line comes nothing can change the key
    // table, so the 1 ms passes until then are slept through at once; the
    // pass ends with the millisecond in which something came, as a replay's
    // passes do. A key event kept back for this pass comes at once.
    if (!keyboard::keeping()) idle_until(next_wake(start + longest_poll_sleep_us));
    // Only the passes through which nothing more can come from the other
    // machines of a session are skipped.
    const int64_t allowed = net::allowed_until();
    const int64_t known_quiet = allowed < start + longest_poll_sleep_us ? allowed + 1 : start + longest_poll_sleep_us;
    const int64_t came = std::min({real_now(), next_scheduled_us(), known_quiet});
    const int64_t passes = std::max<int64_t>(1, (came - start + 999) / 1000);
    wait_real(start + passes * 1000, start + (passes - 1) * 1000 + 1);
}

// The Esc key's make code: it gives up a join.
constexpr uint8_t esc_pressed = 0x01;
bool gave_up_joining = false;

void watch_for_esc(const std::vector<uint8_t>& bytes)
{
    if (!bytes.empty() && bytes[0] == esc_pressed) gave_up_joining = true;
}

// While a window run looks for its host and joins, before the game starts:
// the window shows how it goes, its events are served, and Esc or a close
// gives the join up.
bool serve_window_while_joining(const std::string& text)
{
    local_keys::set_sink(watch_for_esc);
    overlay::show(text);
    events::pump();
    video::refresh(real_now(), real_now());
    return !gave_up_joining && !close_wanted && !signalled;
}

// Where this run keeps the settings; "" when it keeps none: headless runs,
// script runs and runs with --defaults keep none, unless --config names a
// file.
std::string kept_settings_path()
{
    if (opts.defaults) return "";
    if (!opts.config.empty()) return opts.config;
    if (opts.headless || !opts.script.empty()) return "";
    const std::string own = files::user_file("kivo.cfg");
    if (own.empty())
        std::fprintf(stderr, "kivo: the settings are not kept: neither HOME nor an absolute XDG_CONFIG_HOME is set\n");
    return own;
}

video::Settings window_settings()
{
    video::Settings w;
    w.fullscreen = opts.fullscreen;
    w.scale = opts.scale;
    w.fullscreen_key = opts.fullscreen_key;
    w.scaling = opts.scaling;
    return w;
}

void open_window()
{
    const std::string why = video::open(window_settings());
    // The game goes on and finds no display when it checks for one.
    if (!why.empty()) std::fprintf(stderr, "kivo: cannot open a window: %s\n", why.c_str());
}

}  // namespace

int start(int argc, char** argv, const std::vector<std::string>& data_set)
{
    const int parsed = parse_options(argc, argv, opts);
    if (parsed >= 0) return parsed;

    setvbuf(stdout, nullptr, _IONBF, 0);
    program_argv = argv;
    came_back = std::getenv(coming_back_variable) != nullptr;
    if (const char* room = std::getenv(room_variable); came_back && room && net::valid_room(room))
        room_to_come_back_to = room;
    unsetenv(coming_back_variable);
    unsetenv(room_variable);
    events::start();
    install_signal_handlers();
    machine::set_waits({wait_until, poll_pass});
    machine::set_midnight_offset_ms(opts.headless ? 0 : local_midnight_offset_ms());
    local_keys::set_sink(net::local_key);
    events::set_quit_hook(request_close);
    video::set_lost_hook(close_at_once);
    dos::set_exit_hook(exit_now);
    net::set_come_back_hook(come_back);
    script::set_close_hook(request_close);
    shot::set_directory(opts.shots);

    if (!opts.script.empty()) {
        const std::string error = script::load(opts.script);
        if (!error.empty()) {
            std::fprintf(stderr, "kivo: %s\n", error.c_str());
            return 2;
        }
    }
    config::start(kept_settings_path(), script::settings_text(), opts.script);
    files::choose_data_dir(opts.data, argv[0]);
    // A window that joins a session opens at once and shows how the join
    // goes, which may take a while.
    const bool joining = opts.joining || !opts.watch.empty();
    if (joining && !opts.headless) {
        open_window();
        net::set_joining_hook(serve_window_while_joining);
    }
    const int status = net::start(net_settings(), data_set);
    net::set_joining_hook(nullptr);
    local_keys::set_sink(net::local_key);
    if (status >= 0) return status;
    if (opts.joining || !opts.watch.empty()) machine::set_midnight_offset_ms(net::midnight_ms());
    replaying = net::catching_up();
    // The output files only now, when nothing before the session can refuse
    // it. A record begun here is discarded, never put in place, when the
    // sound copy cannot start.
    if (!opts.record.empty() && !record::start(opts.record)) return 2;
    record::settings(config::restored());
    if (!opts.audio_out.empty() && !audio::start_capture(opts.audio_out)) return 2;
    if (!opts.headless && !video::is_open()) open_window();
    vga::set_adapter_present(opts.headless || video::is_open());
    audio::open_output(opts.headless);
    if (video::is_open()) pads::start();
    std::atexit([] {
        net::leave();
        finish_outputs();
        events::stop();
    });
    return -1;
}

const Options& options()
{
    return opts;
}

int finish_outputs()
{
    record::finish();
    audio::finish_capture();
    return files::any_output_failed() ? 1 : 0;
}

void set_close_handler(void (*handler)())
{
    close_handler = handler;
}

void set_exit_handler(void (*handler)())
{
    exit_handler = handler;
}

void request_close()
{
    if (!close_wanted) record::close_requested();
    close_wanted = true;
}

void close_at_once()
{
    request_close();
    close_now();
}

}  // namespace host
