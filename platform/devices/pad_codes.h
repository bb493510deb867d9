// SPDX-License-Identifier: GPL-2.0-or-later
// The key codes of the gamepads: up to four pads of fourteen inputs each,
// and the web page's two touch buttons, every one a code after the 0xE0
// prefix that no key of the PC keyboard sends.
#pragma once

#include <cstdint>

namespace pads {

constexpr int max_pads = 4;

// The inputs of one pad. A joystick without a game controller mapping gives
// its hat as the d-pad, its first eight buttons as A to RT and its first
// axis as the stick.
enum Input {
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right,
    button_a,
    button_b,
    button_x,
    button_y,
    shoulder_left,
    shoulder_right,
    trigger_left,
    trigger_right,
    stick_left,
    stick_right,
    inputs
};

constexpr uint8_t codes[max_pads][inputs] = {
    {128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141},
    {142, 143, 145, 146, 147, 148, 149, 150, 151, 152, 154, 155, 158, 159},
    {163, 165, 166, 167, 168, 169, 171, 172, 173, 185, 186, 187, 188, 189},
    {190, 191, 192, 193, 194, 195, 196, 197, 212, 213, 214, 215, 216, 217},
};

// The touch buttons at the bottom corners of the web page, a pad's left and
// right.
enum TouchButton { touch_left, touch_right, touch_buttons };
constexpr uint8_t touch_codes[touch_buttons] = {202, 206};

}  // namespace pads
