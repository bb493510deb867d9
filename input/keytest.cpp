// SPDX-License-Identifier: GPL-2.0-or-later
// kivo --keytest: every key byte the handler sees, on the screen.
#include "keytest.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kscan.h"
#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace {

std::string quoted(const char* name)
{
    return name ? "\"" + std::string(name) + "\"" : "(no name)";
}

bool same_name(const char* a, const char* b)
{
    return a && b ? std::strcmp(a, b) == 0 : a == b;
}

// Sits in front of the game's handler on the keyboard vector.
void report_byte()
{
    const uint8_t b = dos::inportb(0x60);
    if (b == 0xE0) {
        std::printf("byte E0: prefix\n");
    } else {
        const int code = (b & 0x7F) + e0flag;
        const char* name = GetAscii(code);
        const char* table = TableName(code);
        std::printf("byte %02X: key %d %s %s", b, code, (b & 0x80) ? "release" : "press", quoted(name).c_str());
        if (!same_name(name, table)) std::printf(", in the table %s", quoted(table).c_str());
        std::printf("\n");
    }
    handler();
}

void close_keytest()
{
    CloseKScanner();
}

}  // namespace

int run_keytest()
{
    std::printf("Press keys to see their codes; close the window to stop.\n");
    InitKScanner();
    dos::setvect(9, report_byte);
    host::set_close_handler(close_keytest);
    for (;;) dos::poll_pass();
}
