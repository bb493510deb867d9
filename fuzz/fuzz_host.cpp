// SPDX-License-Identifier: GPL-2.0-or-later
// The host of the fuzz targets, in place of the real one: no window, no
// script and no signals; a virtual clock that jumps at once to the end of
// every wait, however far off, and never closes the program; the data files
// in the directory that fuzz_input.cpp chooses.
#include <cstdio>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace host {
namespace {

Options headless_options()
{
    Options o;
    o.headless = true;
    return o;
}

const Options opts = headless_options();
int64_t virtual_now = 0;

}  // namespace

const Options& options()
{
    return opts;
}

bool headless()
{
    return true;
}

bool display_available()
{
    return true;
}

int64_t now_us()
{
    return virtual_now;
}

void wait_until(int64_t t_us)
{
    if (t_us > virtual_now) virtual_now = t_us;
    audio::serve(virtual_now);
}

int64_t real_time_us()
{
    return virtual_now;
}

int64_t midnight_offset_ms()
{
    return 0;
}

void wait_retraces(int count)
{
    for (int i = 0; i < count; ++i) wait_until(vga::next_retrace(virtual_now));
}

void poll_pass()
{
    wait_until(virtual_now + 1000);
}

// As in a headless run: the key names are the table's.
char32_t layout_character(int)
{
    return 0;
}

// A script's close line; the script parser's target never carries one out.
void request_close() {}

void close_at_once() {}

// No target writes a file; the writers of the platform layer report here all
// the same.
void output_failed(const std::string& complaint)
{
    std::fprintf(stderr, "kivo fuzz: %s\n", complaint.c_str());
}

handles::File open_data_file(const std::string& name)
{
    return files::open_for_reading(files::data_path(name));
}

}  // namespace host
