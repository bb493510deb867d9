#include "record.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "host.h"
#include "script.h"

#ifndef KIVO_VERSION
#define KIVO_VERSION "0"
#endif

namespace record {
namespace {

std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, std::fclose);
// The bytes given at one program time go on one line, so that a key's
// prefix and its code stay together.
int64_t bytes_time = -1;
std::string bytes_line;
bool closed = false;

void end_bytes_line()
{
    if (bytes_line.empty()) return;
    std::fprintf(file.get(), "%s bytes%s\n", script::format_time(bytes_time).c_str(), bytes_line.c_str());
    bytes_line.clear();
}

void line(int64_t time_us, const std::string& action)
{
    end_bytes_line();
    std::fprintf(file.get(), "%s %s\n", script::format_time(time_us).c_str(), action.c_str());
}

}  // namespace

bool start(const std::string& path)
{
    file.reset(std::fopen(path.c_str(), "w"));
    if (!file) return false;
    // Line by line, so that a session that ends in a crash is kept up to it.
    std::setvbuf(file.get(), nullptr, _IOLBF, 0);
    std::fprintf(file.get(), "# A KIVO session recorded by kivo %s; kivo --script FILE replays it.\n", KIVO_VERSION);
    return true;
}

bool recording()
{
    return file != nullptr;
}

void settings(const std::string& text)
{
    if (!file || closed) return;
    std::istringstream in(text);
    for (std::string text_line; std::getline(in, text_line);) line(0, "settings " + text_line);
}

void key_byte(uint8_t byte)
{
    if (!file || closed) return;
    const int64_t now = host::now_us();
    if (now != bytes_time) end_bytes_line();
    bytes_time = now;
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", byte);
    bytes_line += hex;
}

void biostime(long ticks)
{
    if (file && !closed) line(host::now_us(), "biostime " + std::to_string(ticks));
}

void shot(const std::string& name)
{
    if (file && !closed) line(host::now_us(), "shot " + name);
}

void close_requested()
{
    if (!file || closed) return;
    line(host::now_us(), "close");
    closed = true;
}

void finish()
{
    if (!file) return;
    if (!closed) line(host::now_us() + 1000, "close");
    end_bytes_line();
    file.reset();
}

}  // namespace record
