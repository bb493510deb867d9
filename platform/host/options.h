// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's options, as the host reads them.
#pragma once

#include <string>

#include "platform/devices/scaler.h"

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
    scaler::Scaling scaling = scaler::Scaling::fit;  // how the screen fills the window
    std::string config;     // the file that keeps the settings, in any run
    bool defaults = false;  // start from the default settings; keep none
    // Online play: hosting a session, or joining one (the host's address, or
    // "" for the one found on the local network); the lead and the machines
    // the host waits for before its clock starts.
    bool hosting = false;
    std::string host_address;
    bool joining = false;
    std::string join;
    int net_delay_ms = 0;
    int expect = 0;
    std::string watch;  // --watch: the host of the session to watch
    std::string name;   // --name
};

// Fills `opts` from the command line. Returns -1 when the program is to run,
// 0 after --help or --version, 2 after a one-line complaint about the command line.
int parse_options(int argc, char** argv, Options& opts);

}  // namespace host
