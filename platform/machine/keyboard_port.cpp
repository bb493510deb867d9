// SPDX-License-Identifier: GPL-2.0-or-later
// The emulated keyboard controller: the data port, vector 9, and the key
// events kept back for the program's next look.
#include "platform/machine/keyboard_port.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>

#include "platform/machine/clock.h"
#include "platform/machine/key_bytes.h"

namespace keyboard {
namespace {

uint8_t port_byte = 0;

// The BIOS's keyboard routine, in place until the game installs its own. It
// takes the byte off the port; nothing reads the BIOS buffer.
void bios_keyboard_isr() {}

Isr keyboard_vector = bios_keyboard_isr;
void (*byte_watcher)(uint8_t) = nullptr;

// The longest the program goes from one look at the keys to the next while it
// is in a loop that looks at them (the winner's palette cycle, three
// retraces). When it has not looked for longer it is busy elsewhere (a
// pause, the wipe), and what comes reaches its table at once, as on a PC.
constexpr int64_t longest_look_gap_us = 100000;

// The key events kept back for a later wait; the keys as the bytes handed to
// the interrupt left them, and the program's look after which each last
// changed (looks counted from 1; 0: not yet); the time of its last look.
std::deque<std::vector<uint8_t>> kept;
uint64_t look_number = 1;
std::array<uint64_t, 256> changed_after{};
std::array<bool, 256> down{};
key_bytes::Reader delivered;
int64_t last_look_us = INT64_MIN / 2;

bool touches(const std::vector<uint8_t>& bytes, int code)
{
    const auto c = key_bytes::changes(bytes);
    return std::any_of(c.begin(), c.end(), [code](const key_bytes::Change& k) { return k.code == code; });
}

// True when the change would hide a change of its key that the program, in
// a loop that looks at the keys, has not looked at yet.
bool hides_unseen(const key_bytes::Change& k)
{
    return down[k.code] != k.press && changed_after[k.code] == look_number &&
           machine::now_us() - last_look_us <= longest_look_gap_us;
}

// True when the event must wait: a key it changes has changed since the
// program's last look, or has an event kept back before it.
bool must_wait(const std::vector<uint8_t>& bytes)
{
    for (const key_bytes::Change& k : key_bytes::changes(bytes)) {
        if (hides_unseen(k)) return true;
        if (std::any_of(kept.begin(), kept.end(), [&](const auto& e) { return touches(e, k.code); })) return true;
    }
    return false;
}

void note_change(uint8_t byte)
{
    const auto change = delivered.read(byte);
    if (!change || down[change->code] == change->press) return;
    down[change->code] = change->press;
    changed_after[change->code] = look_number;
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

void look()
{
    ++look_number;
    last_look_us = machine::now_us();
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
    look_number = 1;
    changed_after.fill(0);
    down.fill(false);
    delivered = key_bytes::Reader{};
    last_look_us = INT64_MIN / 2;
}

}  // namespace keyboard
