// SPDX-License-Identifier: GPL-2.0-or-later
// The host: the command line, the program clock, waits, scripts and the close.
#include "host.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio.h"
#include "config.h"
#include "files.h"
#include "keyboard.h"
#include "net.h"
#include "options.h"
#include "pads.h"
#include "record.h"
#include "script.h"
#include "vga.h"
#include "video.h"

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
// The program clock. Only waits move it, in a window run as in a headless
// one; a window run keeps it in step with the real clock.
int64_t program_now = 0;
uint64_t real_start = 0;
int64_t real_lost_us = 0;  // real time given up by a window run that fell behind
int64_t midnight_ms = 0;
volatile std::sig_atomic_t signalled = 0;
bool output_lost = false;
bool close_wanted = false;
bool closing = false;
bool replaying = false;  // catching up with an online session
void (*close_handler)() = nullptr;

int64_t real_now()
{
    const double ticks = static_cast<double>(SDL_GetPerformanceCounter() - real_start);
    return static_cast<int64_t>(ticks * 1e6 / static_cast<double>(SDL_GetPerformanceFrequency())) - real_lost_us;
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

void close_now()
{
    if (closing) return;
    closing = true;
    if (close_handler) close_handler();
    std::exit(finish_outputs());
}

void handle_event(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_QUIT:
        request_close();
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (!video::fullscreen_toggle(e.key)) keyboard::sdl_key(e.key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            keyboard::release_all();
            pads::release_all();
        }
        video::window_event(e.window);
        break;
    default:
        pads::event(e);
        break;
    }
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
    audio::serve(program_now);
    net::serve(program_now);
    if (video::is_open() || pads::started()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e);
    }
    net::run_due(program_now);
    script::run_due(program_now);
    if (signalled) request_close();
    if (close_wanted) close_now();
    if (!net::catching_up()) video::refresh(program_now);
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
        program_now = std::max(program_now, next);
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
    real_lost_us += real_now() - program_now;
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
    program_now = std::max(program_now, reach);
    return program_now >= t;
}

void wait_real(int64_t t, int64_t first);

void wait_virtual(int64_t t)
{
    while (!advance_to(t)) {
        serve();
        follow_catching_up();
        if (net::allowed_until() > program_now) continue;
        wait_for_others();
        if (!virtual_clock()) {
            wait_real(t, program_now + 1);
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
    if (video::is_open() && remain >= 2000) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(remain / 1000 - 1, 1000)));
        return;
    }
    const timespec ts{0, static_cast<long>(std::min<int64_t>(remain, 1000) * 1000)};
    nanosleep(&ts, nullptr);
}

int64_t next_wake(int64_t t)
{
    return std::min({t, next_scheduled_us(), video::next_refresh_us(program_now)});
}

void keep_up_with_real_time()
{
    const int64_t behind = real_now() - program_now;
    if (behind > most_behind_us) real_lost_us += behind - most_behind_us;
}

// A wait of a window run from the program time it starts at to `t`. What the
// window's events bring reaches the game at the real time it was taken,
// held between `first` and `t`; so a replay, whose clock jumps over the same
// wait, gives it to the game within the same wait.
void wait_real(int64_t t, int64_t first)
{
    keep_up_with_real_time();
    for (;;) {
        const int64_t at = std::clamp(real_now(), first, t);
        const bool there = advance_to(at);
        serve();
        if (program_now >= t) return;
        const int64_t allowed = net::allowed_until();
        if (!there && allowed <= program_now) wait_for_others();
        else idle_until(std::min(next_wake(t), allowed + (allowed < t ? 1 : 0)));
    }
}

// A wait that ends before it begins: nothing may reach the game in it, as
// nothing could in a replay of it.
void wait_nothing()
{
    audio::serve(program_now);
    video::refresh(program_now);
}

net::Settings net_settings()
{
    net::Settings s;
    s.hosting = opts.hosting;
    s.host = opts.host_address;
    s.join = opts.join;
    s.lead_ms = opts.net_delay_ms;
    s.expect = std::max(1, opts.expect);
    return s;
}

}  // namespace

int start(int argc, char** argv)
{
    const int parsed = parse_options(argc, argv, opts);
    if (parsed >= 0) return parsed;

    setvbuf(stdout, nullptr, _IONBF, 0);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    install_signal_handlers();
    real_start = SDL_GetPerformanceCounter();
    midnight_ms = opts.headless ? 0 : local_midnight_offset_ms();

    if (!opts.script.empty()) {
        const std::string error = script::load(opts.script);
        if (!error.empty()) {
            std::fprintf(stderr, "kivo: %s\n", error.c_str());
            return 2;
        }
    }
    config::start(opts);
    files::choose_data_dir(opts.data, argv[0]);
    if (const int status = net::start(net_settings()); status >= 0) return status;
    if (!opts.join.empty()) midnight_ms = net::midnight_ms();
    replaying = net::catching_up();
    // The output files only now, when nothing before the session can refuse
    // it. A record begun here is discarded, never put in place, when the
    // sound copy cannot start.
    if (!opts.record.empty() && !record::start(opts.record)) return 2;
    record::settings(config::restored());
    if (!opts.audio_out.empty() && !audio::start_capture(opts.audio_out)) return 2;
    if (!opts.headless && !video::open(opts)) {
        // The game goes on and finds no display when it checks for one.
        std::fprintf(stderr, "kivo: cannot open a window: %s\n", SDL_GetError());
    }
    audio::open_output();
    if (video::is_open()) pads::start();
    std::atexit([] {
        net::leave();
        finish_outputs();
        if (video::display_lost()) return;  // the connection to it cannot be closed
        video::close();
        SDL_Quit();
    });
    return -1;
}

const Options& options()
{
    return opts;
}

bool headless()
{
    return opts.headless;
}

bool display_available()
{
    return opts.headless || video::is_open();
}

int64_t now_us()
{
    return program_now;
}

int64_t real_time_us()
{
    return opts.headless ? program_now : real_now();
}

int64_t midnight_offset_ms()
{
    return midnight_ms;
}

void wait_until(int64_t t)
{
    keyboard::wait_starts();
    if (t <= program_now) wait_nothing();
    else if (virtual_clock()) wait_virtual(t);
    else wait_real(t, program_now + 1);
}

void wait_retraces(int count)
{
    for (int i = 0; i < count; ++i) wait_until(vga::next_retrace(now_us()));
}

void poll_pass()
{
    const int64_t start = program_now;
    keyboard::wait_starts();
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

void output_failed(const std::string& complaint)
{
    std::fprintf(stderr, "kivo: %s\n", complaint.c_str());
    output_lost = true;
}

int finish_outputs()
{
    record::finish();
    audio::finish_capture();
    return output_lost ? 1 : 0;
}

char32_t layout_character(int code)
{
    return video::is_open() ? keyboard::layout_character(code) : 0;
}

void set_close_handler(void (*handler)())
{
    close_handler = handler;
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

handles::File open_data_file(const std::string& name)
{
    return files::open_for_reading(files::data_path(name));
}

}  // namespace host
