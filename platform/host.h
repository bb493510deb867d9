// The host side of the port: the command line, the program clock, waits that
// keep the window and the keyboard alive, the script of a replay, the clean
// way out, and where the data files are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

struct Options {
    bool headless = false;
    bool keytest = false;
    bool fullscreen = false;
    int scale = 0;  // 0: the largest whole factor that fits the desktop
    std::string fullscreen_key = "alt+return";
    std::string script;
    std::string shots;
    std::string data;
    std::string audio_out;
};

// Reads the command line and starts the port (window, script, signals).
// Returns -1 when the game is to run, else the status to exit with.
int start(int argc, char** argv);
const Options& options();
bool headless();
// True when the game's pictures can be shown: a window is open, or the run
// is headless.
bool display_available();

// The program clock: microseconds since the program started (virtual in a
// headless run, where every wait passes at once).
int64_t now_us();
// Milliseconds from the last midnight to the start of the program; 0 in a
// headless run, whose clock starts at midnight.
int64_t midnight_offset_ms();

// Waits until the program clock reads t: keys, the window and the script are
// served meanwhile, and the window shows what changed.
void wait_until(int64_t t_us);
// Waits for `count` vertical retraces of the current video mode.
void wait_retraces(int count);
// One pass of a loop that polls the key table: 1 ms on the virtual clock;
// with a window, a short sleep that ends at the next input event.
void poll_pass();

// What a close request (the window's close button, SIGINT, SIGTERM, a script
// line) runs before the program exits with status 0.
void set_close_handler(void (*handler)());
void request_close();

// Opens the data file `name` for reading; null when it cannot be opened or is
// a directory, which no reader can read. A name that differs from the file's
// only in letter case finds the file too.
std::FILE* open_data_file(const std::string& name);

}  // namespace host
