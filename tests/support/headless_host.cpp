// SPDX-License-Identifier: GPL-2.0-or-later
// The modules under test in this process, on a headless host.
#include "headless_host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kivo_run.h"
#include "platform/files/dac.h"
#include "platform/host/host.h"

namespace kivo_test {

const std::string& headless_shots_dir()
{
    static const std::string dir = make_temp_dir();
    return dir;
}

void start_headless_host()
{
    const std::string script = make_temp_dir() + "/idle.txt";
    std::ofstream(script) << "86400000 close\n";
    std::string args[] = {"kivo-tests", "--headless", "--script", script, "--data", built_data_dir(),
                          "--shots", headless_shots_dir()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), args[7].data()};
    if (host::start(8, argv, {}) != -1) std::abort();
    // A test that waits for ever reaches the day's end, which must fail it
    // rather than close the program as a script's end does.
    host::set_close_handler([] {
        std::fprintf(stderr, "kivo-tests: the program clock reached the end of a day: a test waited for ever\n");
        std::_Exit(1);
    });
}

}  // namespace kivo_test

#include "platform/machine/vga.h"

namespace kivo_test {

Picture current_screen()
{
    const vga::Display& d = vga::display();
    Picture p;
    p.width = d.width;
    p.height = d.height;
    p.pixels.assign(d.mem.begin(), d.mem.begin() + static_cast<std::ptrdiff_t>(d.width) * d.height);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) p.palette[i][k] = dac::widen(d.regs[i][k]);
    return p;
}

}  // namespace kivo_test
