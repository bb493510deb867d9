// SPDX-License-Identifier: GPL-2.0-or-later
// The menu tables, how a menu is drawn, the row box, and the actions of
// "Go worms!" and "Quit".
#include <cstdio>

#include "platform/dos/dos.h"
#include "title.h"

namespace {

// The most worms "Go worms!" starts a match with.
constexpr int start_limit = max_players;
constexpr int row_box_colour = 8;
// How long "Go worms!" says why it starts nothing.
constexpr unsigned too_few_ms = 1500;

// A word's place in its table is its number in cur_opt, and settings.cpp pairs the same numbers
// with words of its own, so both must keep one order.
const char* opt1[] = {"none", "one"};
const char* opt2[] = {"slow", "normal", "frantic"};
const char* opt3[] = {"close", "normal", "far apart"};
const char* opt4[] = {"small", "normal", "large"};

DataNormal choose_worms{nullptr};
DataNormal go_worms{start_game};
DataSubMenu options_menu{&Options};
DataNormal quit{quit_game};

Item main_i[] = {
    {"Choose worms", ItemNormal, &choose_worms},
    {"Go worms!", ItemNormal, &go_worms},
    {"Options", ItemSubMenu, &options_menu},
    {"Quit", ItemNormal, &quit},
};

Item options_i[] = {
    {"Go back to main menu", ItemSubMenu, &data2_0},
    {"hole points : ", ItemChoice, &data2_1},
    {"speed : ", ItemChoice, &data2_2},
    {"gap spacing : ", ItemChoice, &data2_3},
    {"gap size : ", ItemChoice, &data2_4},
};

void row_box(int mode)
{
    // Rows count from 1: row 1 gives 342, two pixels above the first item's text at 344.
    const int top = 342 + 20 * (curs_y - 1);
    drwbox(mode, row_box_colour, 100, top, 540, top + 18);
    drwbox(mode, row_box_colour, 101, top + 1, 539, top + 17);
}

}  // namespace

DataSubMenu data2_0{nullptr};
// settings.cpp copies these choices during start-up initialisation, whose order across files is
// not fixed; constinit has them ready before that.
constinit DataChoice data2_1{0, 2, opt1};
constinit DataChoice data2_2{1, 3, opt2};
constinit DataChoice data2_3{1, 3, opt3};
constinit DataChoice data2_4{1, 3, opt4};

// The count must match the item table, since draw_menu reads that many entries.
Menu Main{"Main Menu", 4, main_i, 1};
Menu Options{"Options", 5, options_i, 2};
Menu* cur_menu = &Main;
int curs_y = 0;
int quit_menu = 0;

int player_count(const playertype* playerinfo)
{
    int count = 0;
    for (int i = 0; i < max_players; ++i) count += playerinfo[i].in_game != 0;
    return count;
}

void draw_menu(const Menu* m)
{
    drwcentx(1, 0, m->name, 294);
    for (int i = 0; i < m->num_items; ++i) {
        const Item& item = m->items[i];
        char text[100];
        if (item.type == ItemChoice) {
            // The cast relies on the tag alone: an ItemChoice entry must point to a DataChoice.
            const auto* dc = static_cast<const DataChoice*>(item.data);
            std::snprintf(text, sizeof text, "%s%s", item.name, dc->first_opt[dc->cur_opt]);
        } else {
            std::snprintf(text, sizeof text, "%s", item.name);
        }
        drwcentx(1, 0, text, 344 + 20 * i);
    }
}

void start_game()
{
    const int count = player_count(player_info);
    // The count cannot exceed max_players, so only too few worms reach the message below.
    if (count >= 2 && count <= start_limit) {
        quit_menu = 1;
        return;
    }
    // Says why nothing starts, then gives the menu back as it was.
    centre_mess("enable at least two worms");
    dos::delay(too_few_ms);
    // The message at 373 lies across the item rows, and draw_menu erases nothing itself.
    clear_mess_area();
    draw_menu(cur_menu);
}

void quit_game()
{
    quit_menu = 1;
    // Starting a match sets quit_menu too; big_quit is what tells quitting apart.
    big_quit = 1;
}

void draw_menu_curs()
{
    row_box(MODE_SET);
}

void clr_menu_curs()
{
    // XOR with the colour already there gives 0 (8 ^ 8), so curs_y must still be the row that was
    // drawn.
    row_box(MODE_XOR);
}
