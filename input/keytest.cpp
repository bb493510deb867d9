#include "keytest.h"

#include <cstdio>

#include "kscan.h"
#include "platform/dos.h"
#include "platform/host.h"

namespace {

// Sits in front of the game's handler on the keyboard vector.
void report_byte()
{
    const uint8_t b = dos::inportb(0x60);
    if (b == 0xE0) {
        std::printf("byte E0: prefix\n");
    } else {
        const int code = (b & 0x7F) + e0flag;
        const char* name = GetAscii(code);
        std::printf("byte %02X: key %d %s %s%s%s\n", b, code, (b & 0x80) ? "release" : "press",
                    name ? "\"" : "(no name)", name ? name : "", name ? "\"" : "");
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
