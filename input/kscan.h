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
void InitKScanner();
void CloseKScanner();
// 1 while the key is held, unless this press has been consumed.
int IsKeyDown(int keycode);
// The press of a held key has done its work: IsKeyDown reads it as up until
// the key is released and pressed again, so that one press acts only once.
void ConsumeKey(int keycode);
int ReturnKey();
const char* GetAscii(int code);
