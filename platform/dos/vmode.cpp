// SPDX-License-Identifier: GPL-2.0-or-later
// The video BIOS services 0Fh (get mode) and 00h (set mode).
#include "platform/dos/fli.h"
#include "platform/machine/vga.h"

int dos_get_vmode()
{
    return vga::display().mode & 0xFF;
}

void dos_set_vmode(int mode)
{
    vga::set_mode(mode & 0x7F);
}
