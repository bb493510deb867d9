// Start-up, the match loop and shutdown.
#include "kivo.h"

#include <cstdio>
#include <cstdlib>

#include "input/kscan.h"
#include "platform/svgacc.h"
#include "sound/noise.h"

namespace {

constexpr int min_video_kb = 512;

}  // namespace

void error(const char* str)
{
    std::fprintf(stderr, "%s\n", str);
}

void InitGraph()
{
    vmode = videomodeget();
    if (whichvga() == 0 || whichmem() < min_video_kb) std::exit(1);
    res640();
}

void CloseGraph()
{
    videomodeset(vmode);
}

void shutdown()
{
    CloseKScanner();
    CloseGraph();
    close_sound();
    std::printf("Thanks for playing KIVO\n\n");
    std::printf("Six worms, one keyboard, no mercy.\n");
    std::printf("Steer clear of the trails and mind the gaps!\n");
}
