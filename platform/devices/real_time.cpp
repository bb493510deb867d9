// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock and the idle sleep.
#include "platform/devices/real_time.h"

#include <SDL.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#ifdef __EMSCRIPTEN__
#include "platform/devices/page.h"
#endif

namespace real_time {
namespace {

uint64_t started = 0;
bool window_open = false;

// The watcher of a socket: while the program sleeps in a window's event wait,
// it waits for the socket to have something to read and then wakes the
// program with an event of its own.
class SocketWatch {
public:
    ~SocketWatch() { stop(); }

    void watch(int fd)
    {
        stop();
        if (fd < 0) return;
        wake_event_ = SDL_RegisterEvents(1);
        if (wake_event_ == static_cast<Uint32>(-1)) return;
        fd_ = fd;
        quit_ = false;
        thread_ = std::thread([this] { run(); });
    }

    // The program goes to sleep, or wakes again.
    void arm(bool sleeping)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_ = sleeping;
        }
        changed_.notify_one();
    }

    bool watching() const { return thread_.joinable(); }

private:
    void stop()
    {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return armed_ || quit_; });
                if (quit_) return;
            }
            pollfd p{fd_, POLLIN, 0};
            // Short turns, so that a disarm or a stop is seen soon.
            if (poll(&p, 1, 20) <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!armed_) continue;
            armed_ = false;
            SDL_Event e{};
            e.type = wake_event_;
            SDL_PushEvent(&e);
        }
    }

    int fd_ = -1;
    Uint32 wake_event_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool quit_ = false;
};

SocketWatch socket_watch;

}  // namespace

void start()
{
    started = SDL_GetPerformanceCounter();
}

int64_t now_us()
{
    const double ticks = static_cast<double>(SDL_GetPerformanceCounter() - started);
    return static_cast<int64_t>(ticks * 1e6 / static_cast<double>(SDL_GetPerformanceFrequency()));
}

void idle(int64_t us)
{
    if (us <= 0) return;
#ifdef __EMSCRIPTEN__
    // The browser runs its events, the window's keys among them, only while
    // the game sleeps here.
    page::sleep(us);
#else
    if (window_open && us >= 2000) {
        socket_watch.arm(true);
        SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(us / 1000 - 1, 1000)));
        socket_watch.arm(false);
        return;
    }
    const timespec ts{0, static_cast<long>(std::min<int64_t>(us, 1000) * 1000)};
    nanosleep(&ts, nullptr);
#endif
}

void watch_socket(int fd)
{
    socket_watch.watch(fd);
}

void set_window_open(bool open)
{
    window_open = open;
}

}  // namespace real_time
