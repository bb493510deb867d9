// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard scanner: the interrupt handler, the key table and the key names.
#include "kscan.h"

#include <array>
#include <cstdio>

#include "platform/devices/local_keys.h"
#include "platform/devices/pad_codes.h"
#include "platform/dos/dos.h"
#include "platform/machine/keyboard_port.h"

uint8_t keys[256];
uint8_t e0flag;
uint8_t consumed[256];

namespace {

constexpr int keyboard_vector = 9;
constexpr uint8_t prefix = 0xE0;
// The prefixed fake left shift that keyboards send around the cursor keys.
constexpr int fake_shift = 170;

dos::Isr oldhandler = nullptr;

struct KeyName {
    int code;
    const char* name;
};

// The keys that have names; three are code page 437 letters above 0x7F, and
// the key left of 1 has an empty name.
constexpr KeyName key_names[] = {
    {1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"},
    {11, "0"}, {12, "+"}, {13, "Apostrophe"}, {14, "Backspace"}, {15, "Tab"}, {16, "Q"}, {17, "W"},
    {18, "E"}, {19, "R"}, {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "\x8F"},
    {27, "?"}, {28, "Enter"}, {29, "Left Ctrl"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"},
    {35, "H"}, {36, "J"}, {37, "K"}, {38, "L"}, {39, "\x99"}, {40, "\x8E"}, {41, ""}, {42, "Left shift"},
    {43, "<"}, {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, ","},
    {52, "."}, {53, "-"}, {54, "Right shift"}, {55, "* (pad)"}, {56, "Alt"}, {57, "Space"},
    {58, "Caps Lock"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"},
    {66, "F8"}, {67, "F9"}, {68, "F10"}, {69, "Num Lock"}, {70, "Scroll Lock"}, {71, "7 (pad)"},
    {72, "8 (pad)"}, {73, "9 (pad)"}, {74, "- (pad)"}, {75, "4 (pad)"}, {76, "5 (pad)"}, {77, "6 (pad)"},
    {78, "+ (pad)"}, {79, "1 (pad)"}, {80, "2 (pad)"}, {81, "3 (pad)"}, {82, "0 (pad)"}, {83, ", (pad)"},
    {84, "SysRq"}, {87, "F11"}, {88, "F12"}, {156, "Enter (pad)"}, {157, "Right Ctrl"}, {181, "/ (pad)"},
    {183, "PrtScr"}, {184, "Alt Gr"}, {199, "Home"}, {200, "Up arrow"}, {201, "Page Up"},
    {203, "Left arrow"}, {205, "Right arrow"}, {207, "End"}, {208, "Down arrow"}, {210, "Insert"},
    {211, "Delete"},
};

// What a pad's names say after its number: the d-pad, the face buttons, the
// shoulder buttons, the triggers and the stick pushed left or right.
constexpr const char* pad_inputs[pads::inputs] = {"D^", "Dv", "D<", "D>", "A",  "B",  "X",
                                                  "Y",  "LB", "RB", "LT", "RT", "S<", "S>"};

// The web page's touch buttons.
constexpr const char* touch_names[pads::touch_buttons] = {"T <", "T >"};

// "1 LB": the pad's number and its input, at most five letters of the font.
using PadName = std::array<char, 6>;
const std::array<std::array<PadName, pads::inputs>, pads::max_pads> pad_names = [] {
    std::array<std::array<PadName, pads::inputs>, pads::max_pads> names{};
    for (int p = 0; p < pads::max_pads; ++p)
        for (int i = 0; i < pads::inputs; ++i)
            std::snprintf(names[p][i].data(), names[p][i].size(), "%d %s", p + 1, pad_inputs[i]);
    return names;
}();

// The names of the table, the keyboard's, the pads' and the touch buttons'.
const std::array<const char*, 256> to_ascii = [] {
    std::array<const char*, 256> table{};
    for (const KeyName& k : key_names) table[k.code] = k.name;
    for (int p = 0; p < pads::max_pads; ++p)
        for (int i = 0; i < pads::inputs; ++i) table[pads::codes[p][i]] = pad_names[p][i].data();
    for (int b = 0; b < pads::touch_buttons; ++b) table[pads::touch_codes[b]] = touch_names[b];
    return table;
}();

// The names the game shows: the table's, or a letter of the player's layout.
std::array<const char*, 256> shown_names = to_ascii;
char layout_names[256][2];

}  // namespace

void handler()
{
    const uint8_t b = dos::inportb(0x60);
    if (b == prefix) {
        e0flag = 0x80;
    } else {
        const int code = (b & 0x7F) + e0flag;
        const uint8_t down = (b & 0x80) ? 0 : 1;
        // Auto-repeat sends the press again while the key is held: not a new press.
        if (down && !keys[code]) consumed[code] = 0;
        keys[code] = down;
        e0flag = 0;
    }
    dos::outportb(0x20, 0x20);
}

void InitKScanner()
{
    // Installed already: saving again would keep the game's own handler as
    // the system's, which could then never be put back.
    if (oldhandler) return;
    oldhandler = dos::getvect(keyboard_vector);
    dos::setvect(keyboard_vector, handler);
}

void CloseKScanner()
{
    // Also the way out of a fatal exit: only a handler that was saved is put back.
    if (!oldhandler) return;
    dos::setvect(keyboard_vector, oldhandler);
    oldhandler = nullptr;
}

namespace {

// Every read of the table is a look, after which the keyboard hands on the
// next change of a key that changed before it.
uint8_t held(int keycode)
{
    keyboard::look();
    return keys[keycode];
}

}  // namespace

int IsKeyDown(int keycode)
{
    return held(keycode) && !consumed[keycode];
}

void ConsumeKey(int keycode)
{
    if (keys[keycode]) consumed[keycode] = 1;
}

int ReturnKey()
{
    for (;;) {
        for (int k = 255; k >= 0; --k) {
            if (!IsKeyDown(k) || k == fake_shift) continue;
            while (held(k) != 0) dos::poll_pass();
            return k;
        }
        dos::poll_pass();
    }
}

const char* GetAscii(int code)
{
    return shown_names[code];
}

const char* TableName(int code)
{
    return to_ascii[code];
}

unsigned char LayoutLetter(char32_t c)
{
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= '!' && c <= 'z') return static_cast<unsigned char>(c);
    switch (c) {
    case U'\u00C4': case U'\u00E4': return 0x8E;  // Ä
    case U'\u00C5': case U'\u00E5': return 0x8F;  // Å
    case U'\u00D6': case U'\u00F6': return 0x99;  // Ö
    default: return 0;
    }
}

void NameKeysByLayout()
{
    for (int code = 0; code < 256; ++code) {
        const unsigned char letter = LayoutLetter(local_keys::layout_character(code));
        layout_names[code][0] = static_cast<char>(letter);
        shown_names[code] = letter ? layout_names[code] : to_ascii[code];
    }
}
