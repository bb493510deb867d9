// SPDX-License-Identifier: GPL-2.0-or-later
// The PCX reader behind pcxgetinfo and pcxput: the header, the palette at
// the end of the file and the run-length coded rows, drawn at the origin as
// the game draws its pictures, and again clipped at the far corner of the
// screen.
#include "fuzz_input.h"
#include "platform/dos/svgacc.h"
#include "platform/machine/vga.h"

namespace {

constexpr const char* name = "picture.pcx";

bool known_info_result(int r)
{
    return r == 1 || r == 0 || r == -1 || r == -2 || r == -3;
}

bool known_put_result(int r)
{
    return r == 1 || r == 0 || r == -1 || r == -2;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vga::set_mode(VMODE_640);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_data_file(name, data, size);
    int width = 0, height = 0, colours = 0;
    PaletteData palette;
    fuzz::expect(known_info_result(pcxgetinfo(name, &width, &height, &colours, palette)),
                 "pcxgetinfo gives 1, 0, -1, -2 or -3");
    fuzz::expect(known_put_result(pcxput(MODE_SET, 0, 0, name)), "pcxput gives 1, 0, -1 or -2");
    fuzz::expect(known_put_result(pcxput(MODE_XOR, 630, 470, name)), "pcxput gives 1, 0, -1 or -2");
    return 0;
}
