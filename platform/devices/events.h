// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's start and stop, and the events of the window and the pads.
#pragma once

namespace events {

// Starts SDL for the program: without SDL's own signal handlers (the host
// has its own) and with the real clock running.
void start();
// Takes the events that came: the window's keys reach the key sink (after
// the fullscreen toggle has taken its own), a lost focus releases every
// held key and pad input, the window's close button runs the quit hook.
void pump();
void set_quit_hook(void (*hook)());
// Closes the window and SDL, unless the X server has gone away, whose dead
// connection cannot be closed.
void stop();

}  // namespace events
