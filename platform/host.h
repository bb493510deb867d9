// SPDX-License-Identifier: GPL-2.0-or-later
// The host side of the program: the command line, the program clock, waits that
// keep the window and the keyboard alive, the script of a replay, the clean
// way out, and where the data files are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "handles.h"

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
    std::string record;
    bool integer_scaling = false;  // the window shows the screen at whole multiples only
    std::string config;            // the file that keeps the settings, in any run
    bool defaults = false;         // start from the default settings; keep none
    // Online play: hosting a session, or the host to join; the lead and the
    // machines the host waits for before its clock starts.
    bool hosting = false;
    std::string host_address;
    std::string join;
    int net_delay_ms = 0;
    int expect = 0;
};

// The program's version, as --version prints it.
const char* version();

// Reads the command line and starts the host side (window, script, signals).
// Returns -1 when the game is to run, else the status to exit with.
int start(int argc, char** argv);
const Options& options();
bool headless();
// True when the game's pictures can be shown: a window is open, or the run
// is headless.
bool display_available();

// The program clock: microseconds since the program started. Only waits move
// it: a headless run jumps over them, a window run waits for the real clock
// to come up to their end. Either way a session given the same key bytes
// in the same waits goes the same way.
int64_t now_us();
// The real clock on the program clock's scale (the program clock in a
// headless run).
int64_t real_time_us();
// Milliseconds from the last midnight to the start of the program; 0 in a
// headless run, whose clock starts at midnight.
int64_t midnight_offset_ms();

// Waits until the program clock reads t: keys, the window and the script are
// served meanwhile, and the window shows what changed.
void wait_until(int64_t t_us);
// Waits for `count` vertical retraces of the current video mode.
void wait_retraces(int count);
// One pass of a loop that polls the key table: 1 ms of the program clock.
// With a window, the passes in which nothing can come are slept through at
// once, until an input event arrives.
void poll_pass();

// The character that the player's keyboard layout prints on the key with
// key code `code`, as a Unicode code point (letters in lower case); 0 for a
// key that prints none or that of the keypad, and in a run without a window.
char32_t layout_character(int code);

// Says on the standard error stream why an output file (the record, the
// sound copy, a picture of the screen) cannot be written; that output stops,
// and a run that goes on ends with status 1.
void output_failed(const std::string& complaint);
// Finishes the output files and gives the status of a run that ends well: 0,
// or 1 when one of its output files could not be written.
int finish_outputs();

// What a close request (the window's close button, SIGINT, SIGTERM, SIGHUP, a
// script line) runs before the program exits with the status of
// finish_outputs.
void set_close_handler(void (*handler)());
void request_close();
// The same close, carried out at once, from wherever the program stands: for
// a display that went away under it. Returns only when the program is
// already closing.
void close_at_once();

// Opens the data file `name` for reading; null when it cannot be opened or
// is not a regular file (see files::open_for_reading). A name that differs
// from the file's only in letter case finds the file too.
handles::File open_data_file(const std::string& name);

}  // namespace host
