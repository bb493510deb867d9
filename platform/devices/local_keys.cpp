// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keys as scan codes, and the key sink.
#include "platform/devices/local_keys.h"

#include <algorithm>
#include <array>

#include "platform/devices/sdl_events.h"
#include "platform/devices/video.h"
#include "platform/machine/key_bytes.h"

namespace local_keys {
namespace {

// Make codes of scan code set 1; 0xE0nn for the keys that send the prefix.
struct KeyCode {
    SDL_Scancode key;
    uint16_t make;
};

// The table is searched from the top in both directions. Backslash and the non-US hash key share
// 0x2B; going back from a make code finds the first entry, so 0x2B is looked up in the layout as
// the backslash key. No entry has make code 0, which make_code uses for "not found". Print Screen
// and Pause have no entry because scan_bytes writes out their sequences itself.
constexpr KeyCode key_codes[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_SYSREQ, 0x54}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68}, {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A}, {SDL_SCANCODE_F20, 0x6B}, {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D}, {SDL_SCANCODE_F23, 0x6E}, {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73}, {SDL_SCANCODE_F24, 0x76}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_AUDIOPREV, 0xE010}, {SDL_SCANCODE_AUDIONEXT, 0xE019}, {SDL_SCANCODE_KP_ENTER, 0xE01C},
    {SDL_SCANCODE_RCTRL, 0xE01D}, {SDL_SCANCODE_MUTE, 0xE020}, {SDL_SCANCODE_CALCULATOR, 0xE021},
    {SDL_SCANCODE_AUDIOPLAY, 0xE022}, {SDL_SCANCODE_AUDIOSTOP, 0xE024}, {SDL_SCANCODE_VOLUMEDOWN, 0xE02E},
    {SDL_SCANCODE_VOLUMEUP, 0xE030}, {SDL_SCANCODE_AC_HOME, 0xE032}, {SDL_SCANCODE_KP_DIVIDE, 0xE035},
    {SDL_SCANCODE_RALT, 0xE038}, {SDL_SCANCODE_HOME, 0xE047}, {SDL_SCANCODE_UP, 0xE048},
    {SDL_SCANCODE_PAGEUP, 0xE049}, {SDL_SCANCODE_LEFT, 0xE04B}, {SDL_SCANCODE_RIGHT, 0xE04D},
    {SDL_SCANCODE_END, 0xE04F}, {SDL_SCANCODE_DOWN, 0xE050}, {SDL_SCANCODE_PAGEDOWN, 0xE051},
    {SDL_SCANCODE_INSERT, 0xE052}, {SDL_SCANCODE_DELETE, 0xE053}, {SDL_SCANCODE_LGUI, 0xE05B},
    {SDL_SCANCODE_RGUI, 0xE05C}, {SDL_SCANCODE_APPLICATION, 0xE05D}, {SDL_SCANCODE_POWER, 0xE05E},
    {SDL_SCANCODE_SLEEP, 0xE05F}, {SDL_SCANCODE_AC_SEARCH, 0xE065}, {SDL_SCANCODE_AC_BOOKMARKS, 0xE066},
    {SDL_SCANCODE_AC_REFRESH, 0xE067}, {SDL_SCANCODE_AC_STOP, 0xE068}, {SDL_SCANCODE_AC_FORWARD, 0xE069},
    {SDL_SCANCODE_AC_BACK, 0xE06A}, {SDL_SCANCODE_COMPUTER, 0xE06B}, {SDL_SCANCODE_MAIL, 0xE06C},
    {SDL_SCANCODE_MEDIASELECT, 0xE06D},
};

Sink sink = nullptr;
// Indexed by SDL scan code: the keys whose press came through sdl_key and whose release has not
// been handled yet. The pads keep their own record and do not appear here.
std::array<bool, SDL_NUM_SCANCODES> held{};

// Gives 0 for a key that the table lacks; callers test for that before they use the result.
uint16_t make_code(SDL_Scancode key)
{
    const auto* it = std::find_if(std::begin(key_codes), std::end(key_codes),
                                  [key](const KeyCode& k) { return k.key == key; });
    return it == std::end(key_codes) ? 0 : it->make;
}

// The key code of a make code: its low seven bits, plus 128 after the prefix.
int code_of_make(uint16_t make)
{
    // For example, Up is 0xE048: 0x48 is 72, and the prefix adds 128, which gives 200. The A key,
    // 0x1E, has no prefix and stays 30.
    return (make & 0x7F) + (make & 0xE000 ? 128 : 0);
}

// The inverse of code_of_make for the table's keys: 30 gives 0x1E again, and 200 gives 0xE000 |
// 72, which is 0xE048. A code that belongs to no key yields a make code that the table search does
// not find.
uint16_t make_of_code(int code)
{
    return code < 128 ? static_cast<uint16_t>(code) : static_cast<uint16_t>(0xE000 | (code - 128));
}

bool on_keypad(SDL_Scancode key)
{
    // SDL's keypad scan codes do not form one run: the main block goes from divide to the period,
    // the equals sign and the comma stand apart, and the rarer keys from 00 to hexadecimal form a
    // block of their own. Num Lock lies just before the first block and does not count as keypad.
    return (key >= SDL_SCANCODE_KP_DIVIDE && key <= SDL_SCANCODE_KP_PERIOD) || key == SDL_SCANCODE_KP_EQUALS ||
           key == SDL_SCANCODE_KP_COMMA || (key >= SDL_SCANCODE_KP_00 && key <= SDL_SCANCODE_KP_HEXADECIMAL);
}

}  // namespace

void set_sink(Sink s)
{
    sink = s;
}

void send(const std::vector<uint8_t>& bytes)
{
    // Keys and pads both pass through here. A key without a sequence gives empty bytes, which stop
    // here, so the sink is never called with nothing and callers need not check.
    if (sink && !bytes.empty()) sink(bytes);
}

int key_code(SDL_Scancode key)
{
    const uint16_t make = make_code(key);
    // -1 rather than 0 marks a key without a code. Print Screen and Pause get -1 too, although
    // scan_bytes has sequences for them.
    return make == 0 ? -1 : code_of_make(make);
}

std::vector<uint8_t> scan_bytes(SDL_Scancode key, bool press)
{
    // Print Screen sends a fake left shift around its own code, and Pause a
    // fixed sequence on press and nothing on release.
    if (key == SDL_SCANCODE_PRINTSCREEN)
        return press ? std::vector<uint8_t>{0xE0, 0x2A, 0xE0, 0x37} : std::vector<uint8_t>{0xE0, 0xB7, 0xE0, 0xAA};
    if (key == SDL_SCANCODE_PAUSE)
        return press ? std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5} : std::vector<uint8_t>{};
    const uint16_t make = make_code(key);
    // A key unknown to the table gives no bytes for press or release, and send then passes nothing
    // on.
    if (make == 0) return {};
    return key_bytes::of(code_of_make(make), press);
}

char32_t layout_character(int code)
{
    // The layout is asked of SDL only while the window is open.
    if (!video::is_open()) return 0;
    const uint16_t make = make_of_code(code);
    const auto* it = std::find_if(std::begin(key_codes), std::end(key_codes),
                                  [make](const KeyCode& k) { return k.make == make; });
    // The search also fails for codes that no key in the table has, such as those of the pads, so
    // they give 0.
    if (it == std::end(key_codes) || on_keypad(it->key)) return 0;
    const SDL_Keycode key = SDL_GetKeyFromScancode(it->key);
    // SDL sets this mask bit in the keycodes of keys that stand for no character, such as the
    // arrows; without the test they would come out as huge character values. Otherwise the keycode
    // is the character itself: the key that prints A gives 'a', 97.
    return key & SDLK_SCANCODE_MASK ? 0 : static_cast<char32_t>(key);
}

void sdl_key(const SDL_KeyboardEvent& event)
{
    // The scan code names the key's place on the keyboard, so the bytes sent do not depend on the
    // layout.
    const SDL_Scancode key = event.keysym.scancode;
    const bool press = event.state == SDL_PRESSED;
    // The scan code indexes held below, so one outside the array is dropped first.
    if (key < 0 || key >= SDL_NUM_SCANCODES) return;
    // A release counts only after a press that came through here. This drops the real release of a
    // key that release_all has already let go, which would otherwise be sent twice. Presses are
    // not filtered: SDL's repeats of a held key send the press bytes again, as a PC keyboard does.
    if (!press && !held[key]) return;
    held[key] = press;
    send(scan_bytes(key, press));
}

void release_all()
{
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        if (!held[k]) continue;
        // Cleared before sending, so the key's real release, if it still comes, is ignored by
        // sdl_key.
        held[k] = false;
        // Keys go in order of scan code, not in the order they were pressed. Pause gives no bytes
        // on release, so for it only the mark is cleared.
        send(scan_bytes(static_cast<SDL_Scancode>(k), false));
    }
}

}  // namespace local_keys
