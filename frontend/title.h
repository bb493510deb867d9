// SPDX-License-Identifier: GPL-2.0-or-later
// The front end: the front-end screen and its menu loop, the worm slots and
// the cursor frame, the bitmap font and the message area, and the menus.
#pragma once

#include <string>

#include "shared/state.h"
#include "platform/dos/svgacc.h"

// The front-end screen: the menu before every match.
int main_screen(playertype* playerinfo, optionstype* ret_options);
void menu();

// The worm slots and the cursor frame.
extern playertype* player_info;
extern int curs_x;
extern RasterBlock* worm_on;
extern RasterBlock* worm_off;
// The computer's worm, awake and asleep.
extern RasterBlock* worm_cpu_on;
extern RasterBlock* worm_cpu_off;
void show_worm(int worm);
RasterBlock* conv_cols(const RasterBlock* src, const unsigned char* table);
void draw_curs();
void clr_curs();
[[noreturn]] void an_error(const char* mess);

// The font and the message area.
// The data files of the front end: the font sheet and the front-end picture.
extern const char* const font_file;
extern const char* const front_file;

extern RasterBlock* letblk[256];
void open_font();
void close_font();
void drawchar(char c, int x, int y);
void drawstr(int mode, int fg, int bg, const char* s, int x, int y);
void drwcentx(int fg, int bg, const char* s, int y);
void clear_mess_area();
void centre_mess(const char* mess);

// The menus.
enum ItemType { ItemNormal = 0, ItemSubMenu = 1, ItemChoice = 2 };

struct Item {
    const char* name;
    int type;
    void* data;
};

struct Menu {
    const char* name;
    int num_items;
    Item* items;
    int cur_item;
};

struct DataNormal {
    void (*func)();
};

struct DataSubMenu {
    Menu* menu;
};

struct DataChoice {
    int cur_opt;
    int num_opt;
    const char** first_opt;
};

extern Menu Main;
extern Menu Options;
extern DataSubMenu data2_0;
extern DataChoice data2_1, data2_2, data2_3, data2_4;
extern Menu* cur_menu;
extern int curs_y;
extern int quit_menu;

int player_count(const playertype* playerinfo);
void draw_menu(const Menu* menu);
void start_game();
void quit_game();
void draw_menu_curs();
void clr_menu_curs();

// The kept settings: the worms' slots (on or off, and their keys) and the
// four options as a short text.
std::string settings_text(const playertype* worms);
// Sets the worms' slots and the options from a text of settings_text, and
// keeps the lines of a newer version that this one does not know for the
// next settings_text. A setting that the text has no line for takes its
// default; a line that cannot be trusted (a key code that does not exist, a
// choice the setting does not have, a worm that does not exist, a setting
// named twice) is not used, and `why` lists such lines ("" when there are
// none). Returns 0; or 1, changing nothing, when the text is not kivo's
// settings, and `why` says so.
int restore_settings(const std::string& text, playertype* worms, std::string& why);
// The same with the settings kept from the last run, if any; a text that
// cannot be used is refused, and unused lines are reported.
void restore_kept_settings(playertype* worms);
// Keeps the settings for the next start.
void keep_settings(const playertype* worms);
