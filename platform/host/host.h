// SPDX-License-Identifier: GPL-2.0-or-later
// The host: the command line, the start of every device and of the session,
// the waits that move the program clock while they serve the window, the
// keys, the script and the session, and the clean way out.
#pragma once

#include <string>
#include <vector>

#include "platform/host/options.h"

namespace host {

// Reads the command line and starts the host side (window, script, signals,
// the session). `data_set` names the data files the game reads, which the
// machines of a session compare. Returns -1 when the game is to run, else the
// status to exit with.
int start(int argc, char** argv, const std::vector<std::string>& data_set);
const Options& options();

// Finishes the output files and gives the status of a run that ends well: 0,
// or 1 when one of its output files could not be written.
int finish_outputs();

// What a close request (the window's close button, SIGINT, SIGTERM, SIGHUP, a
// script line) runs before the program exits with the status of
// finish_outputs.
void set_close_handler(void (*handler)());
// What an end that the program makes itself with dos::exit (a fatal error, a
// start-up check that fails) runs before the output files are finished and
// the program exits with the status it gave. That status stands when an
// output file could not be written too, which its own line tells; only a 0
// becomes 1 then, as at a normal end.
void set_exit_handler(void (*handler)());
void request_close();
// The same close, carried out at once, from wherever the program stands: for
// a display that went away under it. Returns only when the program is
// already closing.
void close_at_once();

}  // namespace host
