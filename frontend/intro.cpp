// SPDX-License-Identifier: GPL-2.0-or-later
// INTRO: the title animation at start-up.
#include "intro.h"

#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/fli.h"

namespace {

constexpr int mode_13h = 0x13;
constexpr unsigned last_frame_seconds = 2;

}  // namespace

int err = 0;

const char* const intro_file = "data.004";

int play_fli(const char* fn)
{
    err = fli_once(fn);
    return err >= 0 ? -1 : 0;
}

void title()
{
    const int ivmode = dos_get_vmode();
    dos_set_vmode(mode_13h);
    if (dos_get_vmode() != mode_13h) {
        std::puts("Not a vga/mcga display");
        return;
    }
    play_fli(intro_file);
    if (err < 0) {
        // Back in the old mode first, so that the message is seen on the text screen.
        dos_set_vmode(ivmode);
        std::puts(fli_error_message(err));
        return;
    }
    dos::sleep(last_frame_seconds);
    dos_set_vmode(ivmode);
}
