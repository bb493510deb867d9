// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated keyboard controller: the data port, vector 9, and the key
// events kept back for a later wait.
#include "platform/machine/keyboard_port.h"

#include <algorithm>
#include <array>
#include <deque>

#include "platform/machine/key_bytes.h"

namespace keyboard {
namespace {

uint8_t port_byte = 0;

// The BIOS's keyboard routine, in place until the game installs its own. It
// takes the byte off the port; nothing reads the BIOS buffer.
void bios_keyboard_isr() {}

Isr keyboard_vector = bios_keyboard_isr;
void (*byte_watcher)(uint8_t) = nullptr;

// The key events kept back for a later wait; the keys as the bytes handed to
// the interrupt left them, and the wait in which each last changed (waits
// counted from 1; 0: not yet).
std::deque<std::vector<uint8_t>> kept;
uint64_t wait_number = 1;
std::array<uint64_t, 256> changed_in{};
std::array<bool, 256> down{};
key_bytes::Reader delivered;

bool touches(const std::vector<uint8_t>& bytes, int code)
{
    const auto c = key_bytes::changes(bytes);
    return std::any_of(c.begin(), c.end(), [code](const key_bytes::Change& k) { return k.code == code; });
}

// True when the event must wait: a key it changes has changed in this wait
// already, or has an event kept back before it.
bool must_wait(const std::vector<uint8_t>& bytes)
{
    for (const key_bytes::Change& k : key_bytes::changes(bytes)) {
        if (down[k.code] != k.press && changed_in[k.code] == wait_number) return true;
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return touches(e, k.code); })) return true;
    }
    return false;
}

void note_change(uint8_t byte)
{
    const auto change = delivered.read(byte);
    if (!change || down[change->code] == change->press) return;
    down[change->code] = change->press;
    changed_in[change->code] = wait_number;
}

}  // namespace

Isr vector()
{
    return keyboard_vector;
}

void set_vector(Isr isr)
{
    if (isr) keyboard_vector = isr;
}

uint8_t data_port()
{
    return port_byte;
}

void deliver(uint8_t byte)
{
    if (byte_watcher) byte_watcher(byte);
    note_change(byte);
    deliver_own(byte);
}

void set_byte_watcher(void (*watcher)(uint8_t))
{
    byte_watcher = watcher;
}

void deliver_own(uint8_t byte)
{
    port_byte = byte;
    keyboard_vector();
}

void arrive(const std::vector<uint8_t>& bytes)
{
    if (must_wait(bytes)) {
        kept.push_back(bytes);
        return;
    }
    for (uint8_t b : bytes) deliver(b);
}

void wait_starts()
{
    ++wait_number;
}

void deliver_kept()
{
    if (kept.empty()) return;
    std::deque<std::vector<uint8_t>> waiting;
    waiting.swap(kept);
    for (const auto& bytes : waiting) arrive(bytes);
}

bool keeping()
{
    return !kept.empty();
}

void reset()
{
    port_byte = 0;
    keyboard_vector = bios_keyboard_isr;
    kept.clear();
    wait_number = 1;
    changed_in.fill(0);
    down.fill(false);
    delivered = key_bytes::Reader{};
}

}  // namespace keyboard
