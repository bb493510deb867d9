// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated keyboard controller: every byte a keyboard would send is
// latched on the data port (0x60) and raises the keyboard interrupt
// (vector 9).
#pragma once

#include <cstdint>
#include <vector>

namespace keyboard {

using Isr = void (*)();

// The interrupt vector 9 and the data port, as the DOS calls reach them.
Isr vector();
void set_vector(Isr isr);
uint8_t data_port();

// Hands one byte to the keyboard interrupt at once. The byte watcher, when
// set (the recording of a session), sees it first.
void deliver(uint8_t byte);
void set_byte_watcher(void (*watcher)(uint8_t byte));
// A byte that the program makes itself (the computer worms' turn keys): it
// reaches the interrupt like a keyboard's, but no watcher sees it, since a
// replay makes it again.
void deliver_own(uint8_t byte);

// The bytes of one key event (a key of a machine, a script line) that come
// during a wait. The program looks at the key table its handler keeps between
// waits, but not at every wait, so while it is in a loop that looks at the
// keys, a key that has changed since its last look (a press and release
// quicker than its looks) keeps its next change until it has looked: every
// press is seen at least once. The bytes of one event stay together.
void arrive(const std::vector<uint8_t>& bytes);
// The program has looked at its key table: it has seen every change so far.
void look();
// What was kept back for a later wait comes now, in order.
void deliver_kept();
bool keeping();

// The keyboard and its vector as the machine starts: no key held, nothing
// kept back, the BIOS's routine on the vector (each test starts from it).
void reset();

}  // namespace keyboard
