// The program's entry: start-up, the outer loop of matches, and shutdown.
#include <cstdio>
#include <cstdlib>

#include "frontend/intro.h"
#include "input/keytest.h"
#include "input/kscan.h"
#include "kivo.h"
#include "platform/host.h"
#include "platform/svgacc.h"

namespace {

constexpr int min_cpu = 386;

// Every way out of the program gives the keyboard back; the normal shutdown
// has done so already, a fatal exit has not.
void release_at_exit()
{
    CloseKScanner();
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = host::start(argc, argv);
    if (status >= 0) return status;
    if (host::options().keytest) return run_keytest();

    const int cpu = whichcpu();
    if (cpu < min_cpu) {
        std::printf("HA-HA...only a %d, you need at least a 386 to play\n", cpu);
        return 1;
    }
    std::printf("You've got a %d of some sort, that's ok...\n", cpu);
    std::atexit(release_at_exit);
    host::set_close_handler(shutdown);

    title();
    InitKScanner();
    InitGraph();
    shutdown();
    return 0;
}
