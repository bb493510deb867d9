// SPDX-License-Identifier: GPL-2.0-or-later
// The front-end screen and its menu loop.
#include <cstdlib>

#include "computer/computer.h"
#include "input/kscan.h"
#include "platform/dos/dos.h"
#include "platform/files/dac.h"
#include "shared/layout.h"
#include "title.h"

const char* const front_file = "data.002";

namespace {

constexpr int worm_bytes = slot_width * slot_height + sizeof(RasterBlock);
constexpr int pulse_entry = 10;
// Hands the selected worm to the computer and back.
constexpr int computer_key = 46;  // C
// Raise and lower a computer worm's level: + and - of the main keys (the
// key table's, whatever the layout prints on them, so that every machine of
// a session reads a key alike) and of the keypad.
struct LevelKey {
    int code;
    int step;
};
constexpr LevelKey level_keys[] = {{12, 1}, {78, 1}, {53, -1}, {74, -1}};

// The state of one run of the menu loop.
struct MenuState {
    int new_menu = 1;
    int refresh = 1;
    int lastkey = 0;
    int per = 0;
    int fadedir = 50;
    PaletteData pal1{};
    PaletteData pal2{};
};

void wait_release(int key)
{
    while (IsKeyDown(key)) dos::poll_pass();
}

// The card in the slot `card` of data.002. The computer's two cards stand in
// slots that are always drawn over before the screen is shown.
RasterBlock* cut_worm_picture(int card)
{
    auto* block = static_cast<RasterBlock*>(std::malloc(worm_bytes));
    if (!block) an_error("malloc failed");
    const int x = slot_x(card);
    blkget(x, slot_top, x + slot_width - 1, slot_top + slot_height - 1, block);
    return block;
}

void draw_worm_row_help()
{
    clear_mess_area();
    drwcentx(1, 0, "cursor left, right selects worm", 340);
    drwcentx(1, 0, "press SPACE to enable/disable worm", 370);
    drwcentx(1, 0, "press RETURN to redefine keys", 400);
}

void step_pulse(MenuState& s)
{
    palchgstep(s.pal1, s.pal2, pulse_entry, pulse_entry, s.per);
    s.per += s.fadedir;
    if (s.per >= 256 || s.per <= 0) {
        s.fadedir = -s.fadedir;
        s.per += s.fadedir;
    }
}

// Asks for the worm's keys; a computer worm is handed back to its player
// first.
void redefine_keys()
{
    playertype& worm = player_info[curs_x];
    if (is_computer(curs_x)) toggle_computer(worm, curs_x);
    wait_release(KEY_ENTER);
    centre_mess("Hit key for LEFT");
    worm.keyl = ReturnKey();
    show_worm(curs_x);
    draw_curs();
    centre_mess("Hit key for RIGHT");
    worm.keyr = ReturnKey();
    show_worm(curs_x);
    draw_curs();
}

void worm_row_pass(MenuState& s)
{
    if (s.refresh) {
        draw_curs();
        draw_worm_row_help();
        s.refresh = 0;
    }
    step_pulse(s);
    if (s.lastkey) {
        if (!IsKeyDown(s.lastkey)) s.lastkey = 0;
        return;
    }
    if (IsKeyDown(KEY_LEFT)) {
        if (curs_x > 0) {
            clr_curs();
            --curs_x;
            draw_curs();
        }
        s.lastkey = KEY_LEFT;
    }
    if (IsKeyDown(KEY_RIGHT)) {
        if (curs_x < max_players - 1) {
            clr_curs();
            ++curs_x;
            draw_curs();
        }
        s.lastkey = KEY_RIGHT;
    }
    if (IsKeyDown(KEY_SPACE)) {
        player_info[curs_x].in_game ^= 1;
        show_worm(curs_x);
        draw_curs();
        s.lastkey = KEY_SPACE;
    }
    if (IsKeyDown(computer_key)) {
        toggle_computer(player_info[curs_x], curs_x);
        show_worm(curs_x);
        draw_curs();
        s.lastkey = computer_key;
    }
    for (const LevelKey& k : level_keys) {
        if (!IsKeyDown(k.code) || !is_computer(curs_x)) continue;
        step_computer_level(curs_x, k.step);
        show_worm(curs_x);
        draw_curs();
        s.lastkey = k.code;
    }
    if (IsKeyDown(KEY_ENTER)) {
        redefine_keys();
        s.refresh = 1;
    }
    if (IsKeyDown(KEY_ESC)) {
        // The match this starts must not take the same press as its own Esc.
        ConsumeKey(KEY_ESC);
        quit_menu = 1;
        s.lastkey = KEY_ESC;
    }
    if (IsKeyDown(KEY_DOWN)) {
        ++curs_y;
        s.new_menu = 1;
        show_worm(curs_x);
        s.lastkey = KEY_DOWN;
    }
}

void choose(MenuState& s)
{
    Item& cur_item = cur_menu->items[curs_y - 1];
    switch (cur_item.type) {
    case ItemNormal:
        if (auto func = static_cast<DataNormal*>(cur_item.data)->func) func();
        break;
    case ItemSubMenu:
        cur_menu->cur_item = curs_y;
        cur_menu = static_cast<DataSubMenu*>(cur_item.data)->menu;
        curs_y = cur_menu->cur_item;
        s.new_menu = 1;
        break;
    case ItemChoice: {
        auto* dc = static_cast<DataChoice*>(cur_item.data);
        if (++dc->cur_opt >= dc->num_opt) dc->cur_opt = 0;
        s.new_menu = 1;
        break;
    }
    default:
        break;
    }
}

void menu_row_pass(MenuState& s)
{
    if (s.new_menu) {
        clear_mess_area();
        draw_menu(cur_menu);
        s.new_menu = 0;
    }
    draw_menu_curs();
    // The Down that handed over from the worm row moves one row, not two.
    if (s.lastkey) {
        wait_release(s.lastkey);
        s.lastkey = 0;
    }
    switch (ReturnKey()) {
    case KEY_ESC:
        big_quit = 1;
        quit_menu = 1;
        break;
    case KEY_ENTER:
        choose(s);
        break;
    case KEY_UP:
        clr_menu_curs();
        if (curs_y > 1) --curs_y;
        if (curs_y == 1 && cur_menu == &Main) s.refresh = 1;
        break;
    case KEY_DOWN:
        if (curs_y < cur_menu->num_items) {
            clr_menu_curs();
            ++curs_y;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void menu()
{
    MenuState s;
    s.pal1[pulse_entry] = RGB{63, 0, 0};
    s.pal2[pulse_entry] = RGB{63, 63, 0};
    quit_menu = 0;
    curs_y = 1;
    while (!quit_menu) {
        if (curs_y == 1 && cur_menu == &Main) worm_row_pass(s);
        else menu_row_pass(s);
    }
}

int main_screen(playertype* playerinfo, optionstype* ret_options)
{
    data2_0.menu = &Main;
    player_info = playerinfo;
    // No turn key of a computer worm stays down in the menus.
    release_computer_keys();
    open_font();
    int xsize, ysize, colours;
    PaletteData pal;
    if (pcxgetinfo(front_file, &xsize, &ysize, &colours, pal) == 1) {
        for (RGB& c : pal) c = RGB{dac::narrow(c.r), dac::narrow(c.g), dac::narrow(c.b)};
        palset(pal, 0, 255);
        pcxput(MODE_SET, 0, 0, front_file);
        worm_on = cut_worm_picture(card_awake);
        worm_off = cut_worm_picture(card_asleep);
        worm_cpu_on = cut_worm_picture(card_computer_awake);
        worm_cpu_off = cut_worm_picture(card_computer_asleep);
        for (int w = 0; w < max_players; ++w) show_worm(w);
        videoon();
        menu();
        ret_options->hole_points = data2_1.cur_opt;
        ret_options->speed = data2_2.cur_opt;
        ret_options->hole_spacing = data2_3.cur_opt;
        ret_options->hole_size = data2_4.cur_opt;
        std::free(worm_on);
        std::free(worm_off);
        std::free(worm_cpu_on);
        std::free(worm_cpu_off);
        worm_on = worm_off = worm_cpu_on = worm_cpu_off = nullptr;
    }
    close_font();
    return player_count(playerinfo);
}
