// SPDX-License-Identifier: GPL-2.0-or-later
// The start of every unit test of the game's modules: what they share, as the program loads it.
#include "fresh_game.h"

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "computer/computer.h"
#include "frontend/intro.h"
#include "frontend/title.h"
#include "input/kscan.h"
#include "kivo_run.h"
#include "platform/devices/pads.h"
#include "platform/dos/dos.h"
#include "platform/dos/dsik.h"
#include "platform/files/files.h"
#include "platform/machine/keyboard_port.h"
#include "platform/session/script.h"
#include "playfield/screen.h"
#include "playfield/segment.h"
#include "sound/noise.h"

namespace kivo_test {
namespace {

// A global and a copy of the value it had when this was made.
template <typename T>
class AtLoad {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit AtLoad(T& global) : global_(global) { std::memcpy(&value_, &global, sizeof(T)); }
    void restore() const { std::memcpy(&global_, &value_, sizeof(T)); }

private:
    T& global_;
    T value_;
};

// Taken before main: every one of these globals is initialized with constants,
// so it holds its first value before any code runs.
const std::tuple at_load{
    // The game state.
    AtLoad(player), AtLoad(game_settings), AtLoad(players), AtLoad(players_left), AtLoad(play_vel),
    AtLoad(hcount), AtLoad(lcount), AtLoad(inhole), AtLoad(hole_size_cycle), AtLoad(speed_hole_count),
    AtLoad(get_count), AtLoad(someone_won), AtLoad(winner), AtLoad(quit), AtLoad(round_over), AtLoad(big_quit),
    AtLoad(shapes_cut), AtLoad(vmode), AtLoad(computer_slot),
    // The front end: the menus' rows and choices, the worm row's cursor.
    AtLoad(Main), AtLoad(Options), AtLoad(data2_1), AtLoad(data2_2), AtLoad(data2_3), AtLoad(data2_4),
    AtLoad(cur_menu), AtLoad(curs_y), AtLoad(quit_menu), AtLoad(curs_x), AtLoad(player_info), AtLoad(err),
    // The key table, the playfield picture and digits, the sound effects.
    AtLoad(keys), AtLoad(consumed), AtLoad(e0flag), AtLoad(pcx_pal), AtLoad(pcx_cols), AtLoad(pcx_xsize),
    AtLoad(pcx_ysize), AtLoad(digit), AtLoad(chan), AtLoad(Card), AtLoad(DSMStatus),
};

}  // namespace

void reset_game()
{
    CloseKScanner();
    keyboard::reset();
    script::drop_keys_and_shots();
    pads::stop();
    close_sound();
    dos::nosound();
    close_font();
    FreeShapes();
    videomodeset(0x03);
    files::choose_data_dir(built_data_dir(), "");
    // The C library's numbers as before any srand.
    dos::srand(1);
    // The kept settings' lines of a newer version that a test read.
    playertype scratch[max_players] = {};
    std::string why;
    restore_settings("kivo-settings 1\n", scratch, why);
    std::apply([](const auto&... global) { (global.restore(), ...); }, at_load);
}

}  // namespace kivo_test
