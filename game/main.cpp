// SPDX-License-Identifier: GPL-2.0-or-later
// The program's entry: start-up, the outer loop of matches, and shutdown.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/title.h"
#include "frontend/intro.h"
#include "input/keytest.h"
#include "input/kscan.h"
#include "kivo.h"
#include "platform/dos/dsik.h"
#include "platform/dos/svgacc.h"
#include "platform/host/host.h"
#include "playfield/screen.h"
#include "playfield/segment.h"
#include "sound/noise.h"

namespace {

constexpr int min_cpu = 386;

// Every way out of the program gives the keyboard back and stops the sound
// kit; the normal shutdown and a fatal error's end have done so already, an
// exit from elsewhere has not.
void release_at_exit()
{
    CloseKScanner();
    DSMDone();
}

// A fatal error ends the program where it stands, without the farewell: the
// settings are kept, and the keyboard and the sound kit released before the
// output files are finished, as at the normal shutdown.
void end_on_error()
{
    keep_settings(player);
    release_at_exit();
}

// The settings are kept for the next start before everything stops.
void end_game()
{
    keep_settings(player);
    shutdown();
}

// The data files the game reads, which the machines of a session compare.
std::vector<std::string> data_set()
{
    std::vector<std::string> names = {font_file, front_file, screen_file, intro_file};
    names.insert(names.end(), std::begin(sound_names), std::end(sound_names));
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    const int status = host::start(argc, argv, data_set());
    if (status >= 0) return status;
    NameKeysByLayout();
    if (host::options().keytest) return run_keytest();
    restore_kept_settings(player);

    const int cpu = whichcpu();
    if (cpu < min_cpu) {
        std::printf("HA-HA...only a %d, you need at least a 386 to play\n", cpu);
        return 1;
    }
    std::printf("You've got a %d of some sort, that's ok...\n", cpu);
    std::atexit(release_at_exit);
    host::set_close_handler(end_game);
    host::set_exit_handler(end_on_error);

    init_sound();
    title();
    InitKScanner();
    setup_seg();
    InitGraph();
    while (!big_quit) {
        players = main_screen(player, &game_settings);
        if (players == 0 || big_quit) break;
        keep_settings(player);
        play_match();
    }
    end_game();
    return host::finish_outputs();
}
