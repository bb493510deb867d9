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

Options opts;
// The program clock. Only waits move it, in a window run as in a headless
// one; a window run keeps it in step with the real clock.
int64_t program_now = 0;
uint64_t real_start = 0;
int64_t real_lost_us = 0;  // real time given up by a window run that fell behind
int64_t midnight_ms = 0;
volatile std::sig_atomic_t signalled = 0;
bool close_wanted = false;
bool closing = false;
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

void install_signal_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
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
    std::exit(0);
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

// Everything that happens at the program time a wait has reached: the
// window's events reach the game at that time, then the script's lines that
// are due, the way out, and the window shows what changed.
void serve()
{
    audio::serve(program_now);
    if (video::is_open() || pads::started()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e);
    }
    script::run_due(program_now);
    if (signalled) request_close();
    if (close_wanted) close_now();
    video::refresh(program_now);
}

// Carries out the script's lines up to `t`, each at its own time.
void serve_script_until(int64_t t)
{
    for (int64_t next = script::next_time_us(); next <= t; next = script::next_time_us()) {
        program_now = std::max(program_now, next);
        serve();
    }
}

void wait_virtual(int64_t t)
{
    serve_script_until(t);
    program_now = std::max(program_now, t);
    if (script::loaded() && t > script::last_time_us()) request_close();
    serve();
}

// Sleeps until the real clock reaches `wake` or, with a window, until an
// input event arrives.
void idle_until(int64_t wake)
{
    const int64_t remain = wake - real_now();
    if (remain <= 0) return;
    if (video::is_open() && remain >= 2000) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(remain / 1000 - 1, 1000)));
        return;
    }
    const timespec ts{0, static_cast<long>(std::min<int64_t>(remain, 1000) * 1000)};
    nanosleep(&ts, nullptr);
}

int64_t next_wake(int64_t t)
{
    return std::min({t, script::next_time_us(), video::next_refresh_us(program_now)});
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
        serve_script_until(at);
        program_now = std::max(program_now, at);
        serve();
        if (program_now >= t) return;
        idle_until(next_wake(t));
    }
}

// A wait that ends before it begins: nothing may reach the game in it, as
// nothing could in a replay of it.
void wait_nothing()
{
    audio::serve(program_now);
    video::refresh(program_now);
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

    if (!opts.record.empty() && !record::start(opts.record)) {
        std::fprintf(stderr, "kivo: cannot write %s\n", opts.record.c_str());
        return 2;
    }
    if (!opts.script.empty()) {
        const std::string error = script::load(opts.script);
        if (!error.empty()) {
            std::fprintf(stderr, "kivo: %s\n", error.c_str());
            return 2;
        }
    }
    config::start(opts);
    files::choose_data_dir(opts.data, argv[0]);
    if (!opts.audio_out.empty() && !audio::start_capture(opts.audio_out)) {
        std::fprintf(stderr, "kivo: cannot write %s\n", opts.audio_out.c_str());
        return 2;
    }
    if (!opts.headless && !video::open(opts)) {
        // The game goes on and finds no display when it checks for one.
        std::fprintf(stderr, "kivo: cannot open a window: %s\n", SDL_GetError());
    }
    if (video::is_open()) pads::start();
    std::atexit([] {
        record::finish();
        audio::finish_capture();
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
    if (t <= program_now) wait_nothing();
    else if (opts.headless) wait_virtual(t);
    else wait_real(t, program_now + 1);
}

void wait_retraces(int count)
{
    for (int i = 0; i < count; ++i) wait_until(vga::next_retrace(now_us()));
}

void poll_pass()
{
    const int64_t start = program_now;
    if (opts.headless) {
        wait_virtual(start + 1000);
        return;
    }
    // Until an input event or a script line comes nothing can change the key
    // table, so the 1 ms passes until then are slept through at once; the
    // pass ends with the millisecond in which something came, as a replay's
    // passes do.
    idle_until(next_wake(start + longest_poll_sleep_us));
    const int64_t came = std::min({real_now(), script::next_time_us(), start + longest_poll_sleep_us});
    const int64_t passes = std::max<int64_t>(1, (came - start + 999) / 1000);
    wait_real(start + passes * 1000, start + (passes - 1) * 1000 + 1);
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

std::FILE* open_data_file(const std::string& name)
{
    return files::open_for_reading(files::data_path(name));
}

}  // namespace host
