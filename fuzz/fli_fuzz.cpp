// SPDX-License-Identifier: GPL-2.0-or-later
// The FLI player: every frame of the file played once in mode 13h.
#include "fuzz_input.h"
#include "platform/dos/fli.h"
#include "platform/dos/svgacc.h"
#include "platform/machine/vga.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this once, before the first input, so the mode is not set again for each
    // run.
    vga::set_mode(VMODE_13H);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_data_file("title.fli", data, size);
    const int r = fli_once("title.fli");
    // The limit itself is still allowed: a file of exactly fli_max_file_bytes takes the second
    // branch, where -2 would break the promise.
    if (size > fli_max_file_bytes)
        fuzz::expect(r == -2, "a file over the size limit gives -2");
    else
        fuzz::expect(r == 0 || r == -5 || r == -6 || r == -7 || r == -8,
                     "an existing file plays or gives -5, -6, -7 or -8");
    fuzz::expect(fli_error_message(r) != nullptr, "every result has its text");
    return 0;
}
