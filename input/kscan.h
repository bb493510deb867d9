// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard scanner: its own keyboard interrupt handler keeps a table of
// which of the 256 key codes are held. Key code: the low seven bits of the
// scan code, plus 128 for the keys that send the prefix byte 0xE0.
#pragma once

#include <cstdint>

// Key codes that the game tests by number.
enum KeyCode {
    KEY_ESC = 1,
    KEY_ENTER = 28,
    KEY_SPACE = 57,
    KEY_NUM_LOCK = 69,
    KEY_UP = 200,
    KEY_LEFT = 203,
    KEY_RIGHT = 205,
    KEY_DOWN = 208,
};

extern uint8_t keys[256];
extern uint8_t e0flag;
// Entry k is 1 from ConsumeKey(k) until key k is pressed anew.
extern uint8_t consumed[256];

void handler();
// Puts the game's handler on the keyboard vector; a second call while it is
// there changes nothing.
void InitKScanner();
// Puts back the handler that was there before; nothing when none was saved.
void CloseKScanner();
// 1 while the key is held, unless this press has been consumed.
int IsKeyDown(int keycode);
// The press of a held key has done its work: IsKeyDown reads it as up until
// the key is released and pressed again, so that one press acts only once.
void ConsumeKey(int keycode);
int ReturnKey();
// The key's name as the front end shows it, or null when it has none.
const char* GetAscii(int code);

// The name of the key-name table, whatever the layout.
const char* TableName(int code);
// The letter of the key names, in the font's code page, for a character that
// a keyboard layout prints: '!' to 'z' with letters in capitals, and Ä, Å and
// Ö; 0 for every other character.
unsigned char LayoutLetter(char32_t c);
// Names every key whose character in the player's keyboard layout has a
// letter of the key names by that letter; the others keep the table's name.
// In a headless run every key keeps the table's name.
void NameKeysByLayout();
