#include "host.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio.h"
#include "files.h"
#include "keyboard.h"
#include "options.h"
#include "script.h"
#include "vga.h"
#include "video.h"

namespace host {
namespace {

Options opts;
int64_t virtual_now = 0;
uint64_t real_start = 0;
int64_t midnight_ms = 0;
volatile std::sig_atomic_t signalled = 0;
bool close_wanted = false;
bool closing = false;
void (*close_handler)() = nullptr;

int64_t real_now()
{
    const double ticks = static_cast<double>(SDL_GetPerformanceCounter() - real_start);
    return static_cast<int64_t>(ticks * 1e6 / static_cast<double>(SDL_GetPerformanceFrequency()));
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
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard::release_all();
        video::window_event(e.window);
        break;
    default:
        break;
    }
}

// Everything that happens whenever the program waits.
void serve()
{
    audio::serve(now_us());
    if (video::is_open()) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e);
    }
    script::run_due(now_us());
    if (signalled) request_close();
    if (close_wanted) close_now();
    video::refresh(now_us());
}

void wait_virtual(int64_t t)
{
    for (int64_t next = script::next_time_us(); next <= t; next = script::next_time_us()) {
        virtual_now = std::max(virtual_now, next);
        serve();
    }
    if (script::loaded() && t > script::last_time_us()) request_close();
    virtual_now = std::max(virtual_now, t);
    serve();
}

// Sleeps until `wake` or, with a window, until an input event arrives.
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
    return std::min({t, script::next_time_us(), video::next_refresh_us(real_now())});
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
    files::choose_data_dir(opts.data, argv[0]);
    if (!opts.audio_out.empty() && !audio::start_capture(opts.audio_out)) {
        std::fprintf(stderr, "kivo: cannot write %s\n", opts.audio_out.c_str());
        return 2;
    }
    if (!opts.headless && !video::open(opts)) {
        // The game goes on and finds no display when it checks for one.
        std::fprintf(stderr, "kivo: cannot open a window: %s\n", SDL_GetError());
    }
    std::atexit([] {
        audio::finish_capture();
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
    return opts.headless ? virtual_now : real_now();
}

int64_t midnight_offset_ms()
{
    return midnight_ms;
}

void wait_until(int64_t t)
{
    if (opts.headless) {
        wait_virtual(t);
        return;
    }
    for (;;) {
        serve();
        if (real_now() >= t) return;
        idle_until(next_wake(t));
    }
}

void wait_retraces(int count)
{
    for (int i = 0; i < count; ++i) wait_until(vga::next_retrace(now_us()));
}

void poll_pass()
{
    if (opts.headless) {
        wait_virtual(virtual_now + 1000);
        return;
    }
    serve();
    idle_until(next_wake(real_now() + 20000));
    serve();
}

void set_close_handler(void (*handler)())
{
    close_handler = handler;
}

void request_close()
{
    close_wanted = true;
}

std::FILE* open_data_file(const std::string& name)
{
    return files::open_for_reading(files::data_path(name));
}

}  // namespace host
