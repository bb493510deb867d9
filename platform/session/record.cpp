// SPDX-License-Identifier: GPL-2.0-or-later
// The recording of a session as a script.
#include "platform/session/record.h"

#include <cstdio>
#include <sstream>

#include "platform/dos/dos.h"
#include "platform/files/output_file.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard_port.h"
#include "platform/session/script.h"
#include "platform/session/shot.h"
#include "platform/net/version.h"

namespace record {
namespace {

files::OutputFile file;
// The bytes given at one program time go on one line, so that a key's
// prefix and its code stay together.
int64_t bytes_time = -1;
std::string bytes_line;
bool closed = false;

// Each line reaches the file as it is written, so that the record of a
// session that is killed keeps everything up to it.
bool put(const std::string& text)
{
    if (file.write(text) && file.flush()) return true;
    files::output_failed(file.complaint());
    return false;
}

void end_bytes_line()
{
    if (bytes_line.empty()) return;
    if (file.is_open()) put(script::format_time(bytes_time) + " bytes" + bytes_line + "\n");
    bytes_line.clear();
}

void line(int64_t time_us, const std::string& action)
{
    end_bytes_line();
    if (file.is_open()) put(script::format_time(time_us) + " " + action + "\n");
}

}  // namespace

bool start(const std::string& path)
{
    if (!file.open(path)) {
        files::output_failed(file.complaint());
        return false;
    }
    keyboard::set_byte_watcher(key_byte);
    dos::set_biostime_watcher(biostime);
    shot::set_watcher(record::shot);
    return put(std::string("# A KIVO session recorded by kivo ") + program::version() +
               "; kivo --script FILE replays it.\n");
}

void settings(const std::string& text)
{
    if (!file.is_open() || closed) return;
    std::istringstream in(text);
    for (std::string text_line; std::getline(in, text_line);) line(0, "settings " + text_line);
}

void key_byte(uint8_t byte)
{
    if (!file.is_open() || closed) return;
    const int64_t now = machine::now_us();
    if (now != bytes_time) end_bytes_line();
    bytes_time = now;
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    bytes_line += hex;
}

void biostime(long ticks)
{
    if (file.is_open() && !closed) line(machine::now_us(), "biostime " + std::to_string(ticks));
}

void shot(const std::string& name)
{
    if (file.is_open() && !closed) line(machine::now_us(), "shot " + name);
}

void close_requested()
{
    if (!file.is_open() || closed) return;
    line(machine::now_us(), "close");
    closed = true;
}

void finish()
{
    if (!file.is_open()) return;
    if (!closed) line(machine::now_us() + 1000, "close");
    end_bytes_line();
    if (file.is_open() && !file.commit()) files::output_failed(file.complaint());
}

}  // namespace record
