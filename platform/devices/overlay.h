// SPDX-License-Identifier: GPL-2.0-or-later
// Messages over the window's picture, never in the screen memory: a message
// that stands until it is replaced or cleared (a waiting state), and notes
// that go by themselves (a machine joined or left). Without a window nothing
// is shown; the shots and the record never hold them.
#pragma once

#include <cstdint>
#include <string>

namespace overlay {

// Shows `text` until it is replaced or cleared: the game's letters (ASCII
// from space to 'z'; others show as spaces), '\n' between lines; a line too
// wide for the window wraps at its spaces.
void show(const std::string& text);
// Takes the message away; the notes stay until their time is up.
void clear();
// Shows `text` below the message for `seconds` of real time, which runs on
// while the program clock stands still. Notes stand one under another, up
// to three: a fourth pushes the oldest out.
void note(const std::string& text, double seconds);

// For the window: the text shown at `real_us` of the real clock
// (real_time::now_us): the message, then the notes still running, one
// under another; "" when nothing is shown. Forgets the notes that ended.
std::string text_at(int64_t real_us);
// When the next running note ends; INT64_MAX when none runs.
int64_t next_change_us();

}  // namespace overlay
