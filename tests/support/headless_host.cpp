#include "headless_host.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "kivo_run.h"
#include "platform/host.h"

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
    if (host::start(8, argv) != -1) std::abort();
}

}  // namespace kivo_test
