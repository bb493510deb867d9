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

void handler();
void InitKScanner();
void CloseKScanner();
int IsKeyDown(int keycode);
int ReturnKey();
const char* GetAscii(int code);
